// The device layer's own diagnostic trace: off unless the registry switches
// it on, then plain lines to a log file (and the debugger), filtered by a
// component and level mask.
#pragma once

#include <atomic>

#include "win/types.h"

// Trace levels: one component bit and one severity bit.
inline constexpr DWORD ZEM_CHIP = 0x01;
inline constexpr DWORD ZEM_CTRL = 0x02;
inline constexpr DWORD ZEM_USB = 0x04;
inline constexpr DWORD ZEM_INFO = 0x10;
inline constexpr DWORD ZEM_ERROR = 0x20;
inline constexpr DWORD ZEM_CHIP_INFO = ZEM_CHIP | ZEM_INFO;
inline constexpr DWORD ZEM_CHIP_ERR = ZEM_CHIP | ZEM_ERROR;
inline constexpr DWORD ZEM_CTRL_INFO = ZEM_CTRL | ZEM_INFO;
inline constexpr DWORD ZEM_CTRL_ERR = ZEM_CTRL | ZEM_ERROR;
inline constexpr DWORD ZEM_USB_INFO = ZEM_USB | ZEM_INFO;
inline constexpr DWORD ZEM_USB_ERR = ZEM_USB | ZEM_ERROR;

class CZEM_Debug {
 public:
  // Reads HKLM "SOFTWARE\_ZEM" once and names the log file after this moment.
  CZEM_Debug();
  virtual ~CZEM_Debug();
  CZEM_Debug(const CZEM_Debug&) = delete;
  CZEM_Debug& operator=(const CZEM_Debug&) = delete;

  // Filtered: written, indented, when the trace is on and level AND mask is not 0.
  void Print(DWORD dwLevel, const char* pszFormat, ...) __attribute__((format(printf, 3, 4)));
  // Unfiltered: depth times the indentation unit, then the text.
  void PrintIndented(const char* pszText);
  // Unfiltered and unindented.
  void PrintRaw(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
  // Unfiltered; a negative delta closes a block after the line, any other opens one before it.
  void PrintBlock(int nDelta, const char* pszFormat, ...) __attribute__((format(printf, 3, 4)));

  BOOL IsEnabled() const { return m_bEnable; }
  DWORD Mode() const { return m_dwMode; }
  DWORD Mask() const { return m_dwMask; }
  int Depth() const { return m_nDepth; }
  const char* FileName() const { return m_szFileName; }

 private:
  void Output(const char* pszLine);

  BOOL m_bEnable = FALSE;
  DWORD m_dwMask = 3;
  std::atomic<int> m_nDepth{0};
  DWORD m_dwMode = 0;
  char m_szIndent[4] = "\t";
  char m_szBlockOpen[8] = "{ \n";
  char m_szBlockClose[8] = "} \n";
  char m_szFileName[1024] = {};
  char m_szModuleDir[1024] = {};
};

// The process-wide trace. The module makes it when it is loaded (Attach) and
// frees it when it is unloaded (Detach); a host that links the layer directly
// gets it made on first use. Attach keeps an object that exists.
void ZEMDebugAttach();
void ZEMDebugDetach();
CZEM_Debug& ZEMDebug();

#define ZEM_TRACE(level, ...) ZEMDebug().Print((level), __VA_ARGS__)
