// INF files as SetupAPI opens them, the decorated install section and the
// self-registration of the modules a section names.
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "device_set.h"
#include "lumora/sysroot.h"
#include "win/files.h"
#include "win/modules.h"
#include "win/profile.h"

namespace lumora::setupapi {
namespace {

// Holds nothing but the path: no parsed contents are kept, so each later call on the handle reads
// the file again through the profile functions.
class InfFile : public KernelObject {
 public:
  std::string path;
};

// Sets the last error itself, so callers just return FALSE on null. The shared pointer keeps the
// object alive for the length of the call.
std::shared_ptr<InfFile> LookupInf(HINF inf) {
  auto found = LookupHandleAs<InfFile>(inf);
  if (!found) SetLastError(ERROR_INVALID_HANDLE);
  return found;
}

// A null section name makes the profile call list the section names, each ended by a NUL and the
// list by one more. The compare ignores case, as INF section names do.
bool HasSection(const std::string& path, const std::string& section) {
  std::string names(64 * 1024, '\0');
  const DWORD n = GetPrivateProfileStringA(nullptr, nullptr, "", names.data(), static_cast<DWORD>(names.size()),
                                           path.c_str());
  // For "Version" and "KQ5130" the offset goes 0, 8, 15 and stops there on the closing NUL.
  for (size_t at = 0; at < n && names[at];) {
    const char* name = names.c_str() + at;
    if (strcasecmp(name, section.c_str()) == 0) return true;
    at += std::strlen(name) + 1;
  }
  return false;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  // Blank text must leave here, since substr would throw on npos.
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The folder of an INF directory id, as far as self-registration uses them.
std::string DirectoryOf(unsigned dirid) {
  switch (dirid) {
    case 10: return "C:\\Windows";
    case 11: return "C:\\Windows\\system32";
    // An empty folder makes the caller pass over the line without an error.
    default: return {};
  }
}

// Loads the module and runs its DllRegisterServer; the Win32 error, or 0.
DWORD RegisterModule(const std::string& path) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (!module) return GetLastError();
  using RegisterProc = HRESULT (*)();
  auto proc = reinterpret_cast<RegisterProc>(GetProcAddress(module, "DllRegisterServer"));
  DWORD error = ERROR_SUCCESS;
  if (!proc) {
    error = ERROR_PROC_NOT_FOUND;
  } else if (HRESULT hr = proc(); FAILED(hr)) {
    // A failing HRESULT is handed on whole, so GetLastError may later give a value such as
    // 0x80004005.
    error = static_cast<DWORD>(hr);
  }
  FreeLibrary(module);
  return error;
}

}  // namespace
}  // namespace lumora::setupapi

using namespace lumora::setupapi;

HINF SetupOpenInfFileA(PCSTR fileName, PCSTR, DWORD, UINT* errorLine) {
  if (errorLine) *errorLine = 0;
  if (!fileName || !*fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string path = fileName;
  // A bare name is taken from the INF folder: "oem3.inf" becomes C:\Windows\inf\oem3.inf. A name
  // with a backslash or colon is used as given.
  if (path.find_first_of("\\:") == std::string::npos) path = "C:\\Windows\\inf\\" + path;
  // A missing file has to be caught here, because the profile reads would only fall back to their
  // defaults.
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto inf = std::make_shared<InfFile>();
  inf->path = path;
  return lumora::InsertHandle(std::move(inf));
}

void SetupCloseInfFile(HINF inf) {
  // The typed lookup keeps a handle of another kind from being removed.
  if (lumora::LookupHandleAs<InfFile>(inf)) lumora::RemoveHandle(inf);
}

BOOL SetupDiGetActualSectionToInstallA(HINF handle, PCSTR section, PSTR decorated, DWORD size, PDWORD required,
                                       PSTR* extension) {
  auto inf = LookupInf(handle);
  if (!inf) return FALSE;
  if (!section) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string base = section;
  const char* platformSuffix = lumora::ProcessBitness() == 64 ? ".NTamd64" : ".NTx86";
  std::string chosen;
  // The most specific name comes first and the first hit wins: in a 64-bit process KQ5130.NTamd64,
  // then KQ5130.NT, then KQ5130.
  for (const std::string& candidate : {base + platformSuffix, base + ".NT", base}) {
    if (HasSection(inf->path, candidate)) {
      chosen = candidate;
      break;
    }
  }
  if (chosen.empty()) {
    SetLastError(ERROR_SECTION_NOT_FOUND);
    return FALSE;
  }
  const DWORD needed = static_cast<DWORD>(chosen.size() + 1);
  // The size is stored before the buffer is looked at, so a call with a null buffer works as a
  // size query.
  if (required) *required = needed;
  if (!decorated) return TRUE;
  if (size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(decorated, chosen.c_str(), needed);
  // Points into the caller's own buffer: for KQ5130.NT it is decorated + 6, ".NT". An undecorated
  // match gives null.
  if (extension) *extension = chosen.size() > base.size() ? decorated + base.size() : nullptr;
  return TRUE;
}

BOOL SetupInstallFromInfSectionA(HWND, HINF handle, PCSTR section, UINT flags, HKEY, PCSTR, UINT,
                                 PSP_FILE_CALLBACK_A, PVOID, HDEVINFO, PSP_DEVINFO_DATA) {
  auto inf = LookupInf(handle);
  if (!inf) return FALSE;
  if (!section) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Without this flag the call succeeds and the INF is not read.
  if (!(flags & SPINST_REGSVR)) return TRUE;

  char lists[MAX_INF_STRING_LENGTH];
  GetPrivateProfileStringA(section, "RegisterDlls", "", lists, sizeof lists, inf->path.c_str());
  DWORD firstError = ERROR_SUCCESS;
  std::stringstream sections(lists);
  for (std::string name; std::getline(sections, name, ',');) {
    name = Trimmed(name);
    if (name.empty()) continue;
    std::string lines(MAX_INF_STRING_LENGTH, '\0');
    const DWORD n = GetPrivateProfileSectionA(name.c_str(), lines.data(), static_cast<DWORD>(lines.size()),
                                              inf->path.c_str());
    for (size_t at = 0; at < n && lines[at];) {
      const std::string line = lines.c_str() + at;
      at += line.size() + 1;
      // dirid,subdir,file,flags: flag 1 asks for DllRegisterServer.
      std::vector<std::string> fields;
      std::stringstream parts(line);
      // Empty fields are kept so that positions hold: "11,,regsvrtest.dll,1" gives four fields,
      // the second one empty.
      for (std::string field; std::getline(parts, field, ',');) fields.push_back(Trimmed(field));
      // Base 0 also takes hex flags, and only bit 0 counts: 1 and 3 register, 2 does not.
      if (fields.size() < 4 || !(std::strtoul(fields[3].c_str(), nullptr, 0) & 1)) continue;
      std::string folder = DirectoryOf(static_cast<unsigned>(std::strtoul(fields[0].c_str(), nullptr, 10)));
      if (folder.empty()) continue;
      if (!fields[1].empty()) folder += "\\" + fields[1];
      const DWORD error = RegisterModule(folder + "\\" + fields[2]);
      // A failure does not stop the loop; the remaining modules are still registered and the first
      // error is the one reported.
      if (firstError == ERROR_SUCCESS) firstError = error;
    }
  }
  if (firstError != ERROR_SUCCESS) {
    SetLastError(firstError);
    return FALSE;
  }
  return TRUE;
}
