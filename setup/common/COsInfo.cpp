/*
 * Asks Windows for its version, packs it into one number and answers the version questions by
 * comparing that number. The 9x and NT lines have a field each, and the field of the other line
 * stays 0, so a test for one line cannot match a system of the other. The constructor runs Init,
 * which makes a new object ready for use. IsAdmin alone asks the system again at each call.
 */
#include "COsInfo.h"

#include <cstring>

#include "windows.h"
#include "win/winsvc.h"

namespace {

// Major x 100 + minor.
constexpr LONG kWin98 = 410;
constexpr LONG kWinMe = 490;
constexpr LONG kWin2000 = 500;
constexpr LONG kWinXP = 501;
// Windows Server 2003 reports 5.2 as well, so this number covers it too.
constexpr LONG kXP64 = 502;
constexpr LONG kVista = 600;

}  // namespace

COsInfo::COsInfo() : m_szCSDVersion{}, m_dwNTVersion(0), m_dw9xVersion(0), m_bHasWow64(0) { Init(); }

void COsInfo::Init() {
  OSVERSIONINFOEXA info{};
  info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);
  // The call checks the size field to learn which structure it got. A system that does not know
  // the longer one refuses it, so the shorter is tried next.
  if (!GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&info))) {
    info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
    GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&info));
  }
  // 4.10 gives 410 and 5.1 gives 501. 10.0 gives 1000, which still sorts above Vista's 600.
  const LONG code = static_cast<LONG>(info.dwMajorVersion * 100 + info.dwMinorVersion);
  if (info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
    m_dw9xVersion = code;
    // At most 63 characters are taken, so the NUL written at index n stays inside the 64-byte
    // array.
    const size_t n = strnlen(info.szCSDVersion, sizeof m_szCSDVersion - 1);
    std::memcpy(m_szCSDVersion, info.szCSDVersion, n);
    m_szCSDVersion[n] = '\0';
  } else if (info.dwPlatformId == VER_PLATFORM_WIN32_NT) {
    m_dwNTVersion = code;
  }
  // Only looked up: the flag says whether the system offers the call.
  m_bHasWow64 = GetProcAddress(GetModuleHandleA("kernel32"), "IsWow64Process") != nullptr ? 1 : 0;
}

// " A " with its NUL: a text that only begins with it is not 98 SE.
bool COsInfo::IsWin98() const { return m_dw9xVersion == kWin98 && std::memcmp(m_szCSDVersion, " A ", 4) != 0; }
bool COsInfo::IsWin98SE() const { return m_dw9xVersion == kWin98 && std::memcmp(m_szCSDVersion, " A ", 4) == 0; }
bool COsInfo::IsWin98Any() const { return IsWin98() || IsWin98SE(); }
bool COsInfo::IsWinMe() const { return m_dw9xVersion == kWinMe; }
bool COsInfo::IsWin2000() const { return m_dwNTVersion == kWin2000; }
bool COsInfo::IsWinXP() const { return m_dwNTVersion == kWinXP; }
bool COsInfo::IsXP64() const { return m_dwNTVersion == kXP64; }
bool COsInfo::IsVista() const { return m_dwNTVersion == kVista; }
bool COsInfo::IsLaterThanVista() const { return m_dwNTVersion > kVista; }
bool COsInfo::HasWow64() const { return m_bHasWow64 != 0; }
bool COsInfo::IsXPWithWow64() const { return m_dwNTVersion == kWinXP && HasWow64(); }
bool COsInfo::IsXPWithoutWow64() const { return m_dwNTVersion == kWinXP && !HasWow64(); }
bool COsInfo::IsXP64WithWow64() const { return m_dwNTVersion == kXP64 && HasWow64(); }
bool COsInfo::IsXP64WithoutWow64() const { return m_dwNTVersion == kXP64 && !HasWow64(); }
bool COsInfo::IsVistaOrLaterWithWow64() const { return m_dwNTVersion >= kVista && HasWow64(); }
bool COsInfo::IsVistaOrLaterWithoutWow64() const { return m_dwNTVersion >= kVista && !HasWow64(); }

// Windows 9x has no rights to check; elsewhere only an administrator may open
// the service manager for writing.
bool COsInfo::IsAdmin() const {
  if (IsWinMe() || IsWin98() || IsWin98SE()) return true;
  SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE);
  // A refusal for whatever reason counts as no administrator.
  if (!scm) return false;
  CloseServiceHandle(scm);
  return true;
}
