/*
 * Formats trace lines and appends them to a log file, with settings read from the registry when
 * the trace object is constructed. Print applies the mask and goes through PrintIndented, which
 * adds the current depth in tabs, to Output; PrintRaw goes to Output directly, and PrintBlock
 * moves the depth. The single object is held in an atomic pointer that is changed under a lock and
 * created on first use if no attach came before.
 */
#include "ZEM_Debug.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "lumora/clock.h"
#include "win/crt.h"
#include "win/debug.h"
#include "win/errors.h"
#include "win/files.h"
#include "win/modules.h"
#include "win/registry.h"

namespace {

// Size of each formatting buffer, terminator included: longer text is cut, and its closing newline
// is lost with it.
constexpr int kLineChars = 1024;

// One line at a time reaches the file and the debugger, whichever thread writes it.
std::mutex& LineLock() {
  static std::mutex lock;
  return lock;
}

// Leaves *pdwValue untouched when the value is missing or not a REG_DWORD, so the caller's default
// stands.
BOOL ReadDword(HKEY hKey, const char* pszName, DWORD* pdwValue) {
  DWORD dwType = 0, dwSize = sizeof(DWORD), dwValue = 0;
  if (RegQueryValueExA(hKey, pszName, nullptr, &dwType, reinterpret_cast<BYTE*>(&dwValue), &dwSize) != ERROR_SUCCESS ||
      dwType != REG_DWORD)
    return FALSE;
  *pdwValue = dwValue;
  return TRUE;
}

}  // namespace

CZEM_Debug::CZEM_Debug() {
  HKEY hKey = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\_ZEM", 0, KEY_ALL_ACCESS, &hKey) != ERROR_SUCCESS) return;
  DWORD dwValue = 0;
  m_bEnable = ReadDword(hKey, "DebugIsEnable", &dwValue) && dwValue != 0;
  if (!m_bEnable) {
    RegCloseKey(hKey);
    return;
  }
  if (ReadDword(hKey, "DebugMode", &dwValue)) m_dwMode = dwValue;
  // The mask 3 covers ZEM_CHIP and ZEM_CTRL, so both severities of those pass and USB lines (0x14,
  // 0x24) are dropped.
  if (ReadDword(hKey, "DebugMask", &dwValue)) m_dwMask = dwValue == 0 ? 3 : dwValue;

  char szFolder[1024] = {};
  // One byte is held back because a registry string may lack its terminator; the zeroed last byte
  // then ends it.
  DWORD dwType = 0, dwSize = sizeof szFolder - 1;
  if (RegQueryValueExA(hKey, "SaveFilePath", nullptr, &dwType, reinterpret_cast<BYTE*>(szFolder), &dwSize) !=
          ERROR_SUCCESS ||
      dwType != REG_SZ)
    szFolder[0] = 0;
  RegCloseKey(hKey);

  SYSTEMTIME st{};
  GetLocalTime(&st);
  char szStamp[32];
  std::snprintf(szStamp, sizeof szStamp, "%02d%02d_%02d%02d%02d", st.wMonth, st.wDay, st.wHour, st.wMinute,
                st.wSecond);

  // The folder and the stamp are joined as they are, so SaveFilePath must end in a backslash. This
  // branch does not create the folder.
  if (szFolder[0]) {
    if (std::snprintf(m_szFileName, sizeof m_szFileName, "%s%s.log", szFolder, szStamp) >= int(sizeof m_szFileName))
      m_szFileName[0] = 0;  // a name cut short would name another file
    return;
  }
  // A null module gives the path of the process's executable. A failed or cut path is emptied,
  // which makes the Log folder relative to the current directory.
  DWORD n = GetModuleFileNameA(nullptr, m_szModuleDir, sizeof m_szModuleDir);
  if (n == 0 || n >= sizeof m_szModuleDir) m_szModuleDir[0] = 0;
  if (char* pSlash = std::strrchr(m_szModuleDir, '\\')) pSlash[1] = 0;
  char szSearch[1100];
  if (std::snprintf(szSearch, sizeof szSearch, "%sLog\\*.*", m_szModuleDir) < 0) return;
  WIN32_FIND_DATAA fd;
  HANDLE hFind = FindFirstFileA(szSearch, &fd);
  if (hFind != INVALID_HANDLE_VALUE) {
    FindClose(hFind);
  } else if (GetLastError() == ERROR_PATH_NOT_FOUND) {
    if (std::snprintf(szSearch, sizeof szSearch, "%sLog\\", m_szModuleDir) < 0) return;
    CreateDirectoryA(szSearch, nullptr);
  }
  if (std::snprintf(m_szFileName, sizeof m_szFileName, "%sLog\\%s.log", m_szModuleDir, szStamp) >= int(sizeof m_szFileName))
    m_szFileName[0] = 0;
}

CZEM_Debug::~CZEM_Debug() = default;

// Mode 2 writes to the file and mode 3 to the debugger as well; the default 0 writes nothing even
// when the trace is enabled. Closing the file after each line flushes it.
void CZEM_Debug::Output(const char* pszLine) {
  if (m_dwMode != 2 && m_dwMode != 3) return;
  std::lock_guard guard(LineLock());
  if (m_dwMode == 3) OutputDebugStringA(pszLine);
  FILE* pFile = win_fopen(m_szFileName, "a");
  if (!pFile) {
    OutputDebugStringA("Open file failed");
    return;
  }
  std::fputs(pszLine, pFile);
  std::fclose(pFile);
}

void CZEM_Debug::PrintIndented(const char* pszText) {
  if (!m_bEnable) return;
  char szLine[kLineChars];
  int nUsed = 0;
  const std::size_t cchIndent = std::strlen(m_szIndent);
  // The bound keeps nUsed at 1022 or less, so at least two bytes remain for the text and its
  // terminator.
  for (int i = 0; i < m_nDepth && nUsed + static_cast<int>(cchIndent) < kLineChars - 1; ++i) {
    std::memcpy(szLine + nUsed, m_szIndent, cchIndent);
    nUsed += static_cast<int>(cchIndent);
  }
  std::snprintf(szLine + nUsed, sizeof szLine - nUsed, "%s", pszText);
  Output(szLine);
}

void CZEM_Debug::Print(DWORD dwLevel, const char* pszFormat, ...) {
  // The mask is tested first: a line that is dropped costs no formatting.
  if (!m_bEnable || (dwLevel & m_dwMask) == 0) return;
  char szText[kLineChars];
  va_list args;
  va_start(args, pszFormat);
  std::vsnprintf(szText, sizeof szText, pszFormat, args);
  va_end(args);
  PrintIndented(szText);
}

void CZEM_Debug::PrintRaw(const char* pszFormat, ...) {
  if (!m_bEnable) return;
  char szText[kLineChars];
  va_list args;
  va_start(args, pszFormat);
  std::vsnprintf(szText, sizeof szText, pszFormat, args);
  va_end(args);
  Output(szText);
}

void CZEM_Debug::PrintBlock(int nDelta, const char* pszFormat, ...) {
  if (!m_bEnable) return;
  char szText[kLineChars];
  va_list args;
  va_start(args, pszFormat);
  std::vsnprintf(szText, sizeof szText, pszFormat, args);
  va_end(args);
  // A closing line and its brace are printed before the depth drops, an opening pair after it
  // rises, so both pairs of a block share one indent.
  if (nDelta < 0) {
    PrintIndented(szText);
    PrintIndented(m_szBlockClose);
    m_nDepth += nDelta;
  } else {
    m_nDepth += nDelta;
    PrintIndented(szText);
    PrintIndented(m_szBlockOpen);
  }
  if (m_nDepth < 0) m_nDepth = 0;
}

namespace {

// The module's trace object: made at load, so its settings and file name are
// those of that moment, and freed at unload.
std::mutex g_objectLock;
std::atomic<CZEM_Debug*> g_pDebug{nullptr};

}  // namespace

void ZEMDebugAttach() {
  std::lock_guard guard(g_objectLock);
  if (!g_pDebug.load()) g_pDebug.store(new CZEM_Debug);
}

void ZEMDebugDetach() {
  std::lock_guard guard(g_objectLock);
  // The pointer is cleared before the delete, but references already handed out die here, so
  // tracing must have stopped.
  delete g_pDebug.exchange(nullptr);
}

CZEM_Debug& ZEMDebug() {
  if (CZEM_Debug* p = g_pDebug.load(std::memory_order_acquire)) return *p;
  ZEMDebugAttach();  // a host that links the layer without the module's attach
  return *g_pDebug.load();
}
