/*
 * Finds the model for a class index and derives the driver names from it, all within the
 * constructor. Initialize gets the model first, because the file name, the scan description and
 * both VRS checks are built from it. The ISIS file alone decides whether the object counts as
 * initialized; the VRS result is kept separately. VRS is looked up through its COM object, and
 * through the registry only when that object cannot be created or run. Texts not found stay empty.
 */
#include "CNuvaroISISDriverInfo.h"

#include <algorithm>

#include "DriverInfoLog.h"
#include "vrs/IVRSInfo.h"
#include "win/strings.h"

using devcatalog::Log;

namespace {

constexpr const char* kDescriptionPrefix = "KQ Lumora ";
// "KQ%s.pxn" has room for 31 characters.
constexpr std::size_t kMaxFileModel = 25;

// The model goes into a file name: letters and digits only, so no path
// step or wildcard reaches the search.
bool FileNameSafe(const std::string& model) {
  // An empty model would search for "KQ.pxn", so it is refused too. At the limit, 2 + 25 + 4
  // characters make 31.
  return !model.empty() && model.size() <= kMaxFileModel &&
         std::all_of(model.begin(), model.end(), [](char c) {
           // Plain range tests keep the answer independent of the locale and work for negative
           // char values, which isalnum does not accept.
           return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
         });
}

// One of the object's texts as ANSI; false when the call failed.
bool Ask(IVRSInfo* info, HRESULT (STDMETHODCALLTYPE IVRSInfo::*method)(BSTR*), std::string* out) {
  // Clearing first means a failed call never leaves an earlier text behind. A call that succeeds
  // with a null string returns true and an empty text, so callers that need a text test for empty
  // themselves.
  out->clear();
  BSTR value = nullptr;
  HRESULT hr = (info->*method)(&value);
  if (SUCCEEDED(hr) && value) *out = lumora::WideToAnsi(value);
  // Freed whatever the result was; SysFreeString ignores null.
  SysFreeString(value);
  return SUCCEEDED(hr);
}

}  // namespace

void CNuvaroISISDriverInfo::Initialize(const std::string& index) {
  Log("-- CNuvaroISISDriverInfo::Initialize");
  m_pImageClassInfo = std::make_unique<CImageClassInstanceInfo>(index);
  if (!m_pImageClassInfo->GetModelString(&m_strModel)) {
    Log("m_pImageClassInfo->GetModelString for image class ID<%s>   FAILED!", index.c_str());
    // Leaving here keeps both flags at 0, so neither the file nor VRS is looked for without a
    // model.
    return;
  }
  m_strISISScanDescription = kDescriptionPrefix + m_strModel;
  m_bInitialized = FindISISDriver();
  // This runs even when the ISIS file is missing, but CKQScanDriverInfo::GetDriverInfo then
  // returns before it reads the VRS values.
  m_bVRSInstalled = FindVRSDriver(m_strISISScanDescription);
}

BOOL CNuvaroISISDriverInfo::FindISISDriver() {
  if (!FileNameSafe(m_strModel)) {
    Log("ISIS driver file name refused for model <%s>!", m_strModel.c_str());
    return FALSE;
  }
  char folder[MAX_PATH] = {};
  UINT n = GetWindowsDirectoryA(folder, MAX_PATH);
  // When the buffer is too small, GetWindowsDirectoryA returns the size it needs instead of 0, so
  // both ends are tested.
  if (n == 0 || n >= MAX_PATH) return FALSE;
  std::string path = folder;
  // A Windows folder at the root of a drive already ends in a backslash.
  if (path.back() != '\\') path += '\\';
  // Model "5130" gives "KQ5130.pxn". This built name is what gets stored, not the spelling found
  // on disk.
  std::string file = "KQ" + m_strModel + ".pxn";
  path += "PIXTRAN\\" + file;
  WIN32_FIND_DATAA found{};
  HANDLE search = FindFirstFileA(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // Only these two errors count as absence. Any other search error falls through and reports the
    // driver as present.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return FALSE;
  } else {
    FindClose(search);
  }
  m_strISISDriverName = file;
  return TRUE;
}

BOOL CNuvaroISISDriverInfo::FindVRSDriver(const std::string& scanDescription) {
  Log("CNuvaroISISDriverInf::FindVRSDriver <%s>", scanDescription.c_str());
  IUnknown* object = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_VRSInfo, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object));
  // The object is requested as IUnknown and put into the running state before FindVRSByObject asks
  // it for IVRSInfo.
  if (SUCCEEDED(hr) && object) hr = OleRun(object);
  if (FAILED(hr) || !object) {
    if (object) object->Release();
    Log("IVRSInfo COM object NOT created! <0x%08x>  Using registry!", static_cast<unsigned>(hr));
    // The registry is asked only on this path. Once the object runs, its refusal is final.
    return FindVRSInRegistry();
  }
  BOOL installed = FindVRSByObject(object, scanDescription);
  object->Release();
  return installed;
}

BOOL CNuvaroISISDriverInfo::FindVRSByObject(IUnknown* object, const std::string& scanDescription) {
  IVRSInfo* info = nullptr;
  if (FAILED(object->QueryInterface(IID_IVRSInfo, reinterpret_cast<void**>(&info))) || !info) return FALSE;
  Log("IVRSInfo COM object created!");
  BOOL installed = AskVRS(info, scanDescription);
  info->Release();
  return installed;
}

BOOL CNuvaroISISDriverInfo::AskVRS(IVRSInfo* info, const std::string& scanDescription) {
  std::string model;
  if (!Ask(info, &IVRSInfo::GetModel, &model)) return FALSE;
  // The whole text is compared without regard to case, so a longer text that merely begins with
  // the description does not match.
  if (_stricmp(model.c_str(), scanDescription.c_str()) != 0) {
    Log("Model mis-match  Nuvaro model <%s>   VRS model <%s>!", scanDescription.c_str(), model.c_str());
    return FALSE;
  }
  std::string name;
  if (!Ask(info, &IVRSInfo::GetDriverName, &name) || name.empty()) return FALSE;
  // Stored before the description is asked for, so the name remains set when the next step fails
  // and FALSE is returned.
  m_strVRSDriverName = name;
  Log("VRS driver name <%s>!", name.c_str());
  std::string description;
  if (!Ask(info, &IVRSInfo::GetDescription, &description) || description.empty()) return FALSE;
  m_strVRSScanDescription = description;
  Log("VRS description <%s>!", description.c_str());
  // Location and version serve the log alone, so the two extra calls are saved while it is off,
  // and their failure does not change the result.
  if (devcatalog::LogOn()) {
    std::string location, version;
    if (Ask(info, &IVRSInfo::GetLocation, &location)) Log("VRS location <%s>!", location.c_str());
    if (Ask(info, &IVRSInfo::GetVersion, &version)) Log("VRS Version <%s>!", version.c_str());
  }
  return TRUE;
}

BOOL CNuvaroISISDriverInfo::FindVRSInRegistry() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Kofax\\Kofax ISIS Scanner Source", 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS) {
    return FALSE;
  }
  char source[128] = {};
  // The last byte of the zeroed buffer stays out of reach, so the comparison below finds an end
  // even if the stored value has none. A value over 127 bytes fails the query and counts as not
  // installed.
  DWORD size = sizeof(source) - 1;
  DWORD type = 0;
  LSTATUS rc = RegQueryValueExA(key, "Source Name", nullptr, &type, reinterpret_cast<BYTE*>(source), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return FALSE;
  // For model "5130" the expected text ends in "5130 with SVRS".
  std::string expected = kDescriptionPrefix + m_strModel + " with SVRS";
  if (_stricmp(source, expected.c_str()) != 0) return FALSE;
  // The registry value only confirms the model; the two texts reported on this path are fixed.
  m_strVRSDriverName = "pixkofax.pxn";
  m_strVRSScanDescription = "Kofax VRS Scanner";
  return TRUE;
}
