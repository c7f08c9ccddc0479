/*
 * Finds the scanner profile text with the highest version and keeps a copy of it. The constructor
 * gathers up to four candidates: the text handed in, a library resource and an .spf file from a
 * registry-named folder, and a resource of this module. The common files folder is searched only
 * when the first folder yields nothing. The candidates are then compared in a fixed order in which
 * a later one must be strictly newer, so a tie goes to the earlier source.
 */
#include "profile/scanner_profile.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

#include "profile/profile_name.h"
#include "profile/spf_src.h"
#include "profile/vendor_names.h"
#include "tracelog/Log.h"
#include "win/modules.h"
#include "win/registry.h"

namespace {

constexpr DWORD kPathChars = 260;  // registry folders: at most 259 characters

// Any address inside this module names the imaging driver.
const char g_cModuleAnchor = 0;

// The size passed in is one less than the buffer, so the last byte stays zero even if the stored
// value has no terminator. A longer value makes the query fail and counts as missing.
std::optional<std::string> ReadString(HKEY hKey, const char* pszValue) {
  char szValue[kPathChars + 1] = {};  // room for a NUL the value may lack
  DWORD cbValue = kPathChars;
  DWORD dwType = 0;
  if (RegQueryValueExA(hKey, pszValue, nullptr, &dwType, reinterpret_cast<BYTE*>(szValue), &cbValue) != ERROR_SUCCESS ||
      (dwType != REG_SZ && dwType != REG_EXPAND_SZ)) {
    return std::nullopt;
  }
  // Built from the pointer alone, so the string ends at the first NUL and the stored terminator is
  // not part of it.
  return std::string(szValue);
}

// The folder of a registry key's string value; none when either is missing.
std::optional<std::string> ReadFolder(const char* pszKey, const char* pszValue, const char* pszFallbackValue,
                                      CLog* pLog, const char* pszOpenedLine) {
  HKEY hKey = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, pszKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS) return std::nullopt;
  // Logged only once the key is open; a missing key returns before this without a message.
  if (pszOpenedLine) pLog->WriteLineAt(0x40, pszOpenedLine);
  auto folder = ReadString(hKey, pszValue);
  // The second name is read from the same key, which therefore stays open until both have been
  // tried.
  if (!folder && pszFallbackValue) folder = ReadString(hKey, pszFallbackValue);
  RegCloseKey(hKey);
  return folder;
}

// Loads the file and the library below one base path; true when the file
// could be opened or the library's resource exists.
bool LoadFolder(const std::string& basePath, const char* pszName, CSPFSrc& file, CSPFSrc& library, CLog* pLog) {
  // Both sources are always tried, since the newer one is picked later. A library that loads sets
  // this back to true after a failed file.
  bool found = true;
  if (!file.LoadFile((basePath + ".spf").c_str())) {
    pLog->PrintfAt(0x40, "SPF: Cannot Load %s.spf", basePath.c_str());
    found = false;
  }
  if (library.LoadLibraryResource((basePath + ".dll").c_str(), pszName)) {
    found = true;
  } else {
    pLog->PrintfAt(0x40, "SPF: Cannot Load %s.dll", basePath.c_str());
  }
  return found;
}

void LoadOwnResource(const char* pszName, CSPFSrc& own, CLog* pLog) {
  SetErrorMode(SEM_FAILCRITICALERRORS);
  HMODULE hKernel = LoadLibraryA("kernel32.dll");
  if (!hKernel) return;
  using GetModuleHandleExAFn = BOOL (*)(DWORD, LPCSTR, HMODULE*);
  // Looked up at run time, so a system without this export merely skips the internal resource; a
  // static import would keep the whole module from loading there.
  if (auto pfn = reinterpret_cast<GetModuleHandleExAFn>(GetProcAddress(hKernel, "GetModuleHandleExA"))) {
    HMODULE hDriver = nullptr;
    // With the address flag the second argument is a location, not a name, so the module finds
    // itself even if its file is renamed. The reference count is left alone, so hDriver must not
    // be freed.
    if (pfn(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, &g_cModuleAnchor,
            &hDriver) &&
        !own.LoadModuleResource(hDriver, pszName)) {
      pLog->Printf("SPF: Cannot load from internal resource \"%s\"", pszName);
    }
  }
  FreeLibrary(hKernel);
}

}  // namespace

std::string FormatProfileVersion(double version) {
  // The version comes from a profile's text: one beyond int's range prints
  // at the range's end, and one that is no number as 0.
  if (std::isnan(version)) version = 0;
  // NaN has to be gone by now, as clamp would pass it through and converting it to int is
  // undefined. Both limits are exact as doubles, so the cast below stays in range: 3e9 becomes
  // 2147483647.
  version = std::clamp(version, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX));
  const int whole = static_cast<int>(version);
  const int fraction = static_cast<int>((version - whole) * 1000.0);
  char sz[32];
  std::snprintf(sz, sizeof(sz), "%d.%04d", whole, fraction);
  return sz;
}

CScannerProfile::CScannerProfile(const char* pszName, const char* pszText, DWORD cbLength)
    : m_pLog(std::make_unique<CLog>()) {
  m_pLog->WriteLineAt(0x02, "CScannerProfile::CScannerProfile Constructor entry");
  // These must live until the end of the constructor, because pChosen points at one of them.
  CSPFSrc handed, library, file, own;

  if (pszText) {
    handed.LoadText(pszText, cbLength);
  } else {
    m_pLog->Printf("SPF: ISPF interface not available");
  }

  std::string basePath;
  // A rejected name is never joined to a folder path, but the module's own resource is still
  // looked up by it.
  if (!IsSafeProfileFileName(pszName)) {
    m_pLog->Printf("SPF: \"%s\" is no file name; profile folders not searched", pszName);
  } else {
    bool found = false;
    if (auto folder = ReadFolder("Software\\Orvane\\Vistrel", "QLPPath", nullptr, m_pLog.get(), nullptr)) {
      basePath = *folder + "\\" + pszName;
      found = LoadFolder(basePath, pszName, file, library, m_pLog.get());
    }
    if (!found) {
      auto commonFiles =
          ReadFolder("Software\\Microsoft\\Windows\\CurrentVersion", "CommonFilesDir (x86)", "CommonFilesDir",
                     m_pLog.get(), "SPF: Failed to find QOR data directory, trying common files location");
      // Without a common files folder there is nowhere to look.
      if (commonFiles) {
        basePath = *commonFiles + "\\" + VendorName() + "\\" + CommonDataFolderName() + "\\" + pszName;
        LoadFolder(basePath, pszName, file, library, m_pLog.get());
      }
    }
  }

  LoadOwnResource(pszName, own, m_pLog.get());

  const CSPFSrc* pChosen = nullptr;
  // Starts below zero so that a text of version 0 still qualifies when nothing came before it.
  double best = -1.0;
  // Takes a source if it has any text and, where mustBeat is set, a higher version than the best
  // so far. With handed 1.2, library 1.5, file 1.5 and own 1.4, the library wins: the file only
  // ties and the own resource is older. Each takeover is logged, so the last such line names the
  // final choice.
  auto consider = [&](const CSPFSrc& source, bool mustBeat, auto&& logChoice) {
    if (source.GetSize() == 0) return;
    double version = source.GetVersion();
    if (mustBeat && !(best < version)) return;
    pChosen = &source;
    best = version;
    logChoice(FormatProfileVersion(version).c_str(), static_cast<int>(source.GetSize()));
  };
  consider(handed, false,
           [&](const char* v, int size) { m_pLog->Printf("SPF: Using ISPF data, version %s, size %d", v, size); });
  consider(library, true, [&](const char* v, int size) {
    m_pLog->Printf("SPF: Using %s.DLL data, version %s, size %d", basePath.c_str(), v, size);
  });
  consider(file, true, [&](const char* v, int size) {
    m_pLog->Printf("SPF: Using %s.SPF data, version %s, size %d", basePath.c_str(), v, size);
  });
  consider(own, true, [&](const char* v, int size) {
    m_pLog->Printf("SPF: Using internal resource \"%s\" data, version %s, size %d", pszName, v, size);
  });

  if (pChosen) {
    // A failed allocation leaves the profile without text instead of throwing out of the
    // constructor.
    m_pszText.reset(new (std::nothrow) char[pChosen->GetSize()]());
    if (m_pszText) pChosen->Copy(m_pszText.get());
  }
}

CScannerProfile::~CScannerProfile() = default;
