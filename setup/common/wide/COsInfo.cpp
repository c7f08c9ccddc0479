/*
 * Reads the Windows version once, at construction, and keeps it as one number that the version
 * tests compare.
 */
#include "COsInfo.h"

#include "windows.h"

namespace {
constexpr LONG kVista = 600;
}  // namespace

COsInfo::COsInfo() : m_dwNTVersion(0), m_dw9xVersion(0), m_bHasWow64(0) {
  m_szCSDVersion[0] = u'\0';
  Init();
}

void COsInfo::Init() {
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);
  // A system that does not know the extended structure rejects its size, so the call is repeated
  // with the size of the shorter one, whose fields lead the longer.
  if (!GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&info))) {
    info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
    GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&info));
  }
  // Version 6.0 becomes 600, 6.1 becomes 601 and 10.0 becomes 1000.
  const LONG code = static_cast<LONG>(info.dwMajorVersion * 100 + info.dwMinorVersion);
  if (info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
    m_dw9xVersion = code;
    // Bounded copy: the last place always holds the NUL.
    size_t i = 0;
    for (; i + 1 < 64 && info.szCSDVersion[i]; ++i) m_szCSDVersion[i] = info.szCSDVersion[i];
    m_szCSDVersion[i] = u'\0';
  } else if (info.dwPlatformId == VER_PLATFORM_WIN32_NT) {
    m_dwNTVersion = code;
  }
  m_bHasWow64 = GetProcAddress(GetModuleHandleW(u"kernel32"), "IsWow64Process") != nullptr ? 1 : 0;
}

// On the 9x platform m_dwNTVersion stays 0, so both tests are false there.
bool COsInfo::IsVista() const { return m_dwNTVersion == kVista; }
bool COsInfo::IsLaterThanVista() const { return m_dwNTVersion > kVista; }
