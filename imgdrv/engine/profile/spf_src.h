// One source of the scanner profile text: the text the scanner object hands
// over, a packed ".spf" file, or a packed RCDATA resource of a resource
// library or of the imaging driver itself.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "win/types.h"

class CHuff;
class CLog;

class CSPFSrc {
 public:
  CSPFSrc();
  virtual ~CSPFSrc();
  CSPFSrc(const CSPFSrc&) = delete;
  CSPFSrc& operator=(const CSPFSrc&) = delete;

  // The handed-over plain text, cbLength bytes; true when a text was given.
  bool LoadText(const char* pszText, DWORD cbLength);
  // A packed file; true when it could be opened, whatever its contents.
  bool LoadFile(const char* pszPath);
  // The RCDATA resource of a resource library, read as data; true when the
  // resource exists.
  bool LoadLibraryResource(const char* pszLibraryPath, const char* pszResourceName);
  // The RCDATA resource of a loaded module; true when it exists.
  bool LoadModuleResource(HMODULE hModule, const char* pszResourceName);

  // The text's length plus its NUL; 0 without a text.
  DWORD GetSize() const;
  // The text's "VERSION"; 0.0 without one.
  double GetVersion() const;
  // The text with its NUL; false without a text or a buffer.
  bool Copy(char* pBuffer) const;
  const char* GetText() const { return m_text ? m_text->c_str() : nullptr; }

 private:
  void TakeDecoded(const CHuff& huff);
  bool Unpack(const void* pData, DWORD cbData);
  bool LoadResourceOf(HMODULE hModule, const char* pszResourceName);

  std::optional<std::string> m_text;
  std::unique_ptr<CLog> m_pLog;
};
