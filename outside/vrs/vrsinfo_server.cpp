// Stand-in for the outside ISIS driver set's information object. What it
// reports is set per test under HKLM "Software\Kofax\VRS Info" (the 32-bit
// view, where its 32-bit callers look): the REG_SZ values "Model", "Version",
// "Location", "Driver Name" and "Description". A missing value makes its
// method fail with E_FAIL. Every call is appended, by method name and one a
// line, to the value "Calls" of the same key, so tests see what was asked.
#include <string>

#include "atl/atlcom.h"
#include "vrs/IVRSInfo.h"
#include "win/modules.h"
#include "win/registry.h"
#include "win/strings.h"

namespace {

constexpr const char* kInfoKey = "Software\\Kofax\\VRS Info";

void RecordCall(const char* method) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kInfoKey, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return;
  }
  char calls[4096] = {};
  DWORD size = sizeof(calls) - 1;
  DWORD type = 0;
  if (RegQueryValueExA(key, "Calls", nullptr, &type, reinterpret_cast<BYTE*>(calls), &size) != ERROR_SUCCESS ||
      type != REG_SZ) {
    calls[0] = '\0';
  }
  std::string all = std::string(calls) + method + "\n";
  RegSetValueExA(key, "Calls", 0, REG_SZ, reinterpret_cast<const BYTE*>(all.c_str()),
                 static_cast<DWORD>(all.size() + 1));
  RegCloseKey(key);
}

HRESULT Answer(const char* method, const char* value, BSTR* out) {
  RecordCall(method);
  if (!out) return E_POINTER;
  *out = nullptr;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kInfoKey, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS) {
    return E_FAIL;
  }
  char text[1024] = {};
  DWORD size = sizeof(text) - 1;
  DWORD type = 0;
  LSTATUS rc = RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return E_FAIL;
  OLECHAR wide[1024] = {};
  if (!MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 1024)) return E_FAIL;
  *out = SysAllocString(wide);
  return *out ? S_OK : E_OUTOFMEMORY;
}

class CVRSInfo : public CComObjectRootEx<CComMultiThreadModel>,
                 public CComCoClass<CVRSInfo, &CLSID_VRSInfo>,
                 public IVRSInfo {
 public:
  DECLARE_REGISTRY_RESOURCEID(101)
  BEGIN_COM_MAP(CVRSInfo)
  COM_INTERFACE_ENTRY(IVRSInfo)
  END_COM_MAP()

  HRESULT STDMETHODCALLTYPE GetModel(BSTR* p) override { return Answer("GetModel", "Model", p); }
  HRESULT STDMETHODCALLTYPE GetVersion(BSTR* p) override { return Answer("GetVersion", "Version", p); }
  HRESULT STDMETHODCALLTYPE GetLocation(BSTR* p) override { return Answer("GetLocation", "Location", p); }
  HRESULT STDMETHODCALLTYPE GetDriverName(BSTR* p) override { return Answer("GetDriverName", "Driver Name", p); }
  HRESULT STDMETHODCALLTYPE GetDescription(BSTR* p) override { return Answer("GetDescription", "Description", p); }
};

CComModule _Module;
BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_VRSInfo, CVRSInfo)
END_OBJECT_MAP()

}  // namespace

#define VRS_EXPORT __attribute__((visibility("default")))

extern "C" VRS_EXPORT BOOL DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID) {
  if (dwReason == DLL_PROCESS_ATTACH) {
    _Module.Init(ObjectMap, hInstance, nullptr);
  } else if (dwReason == DLL_PROCESS_DETACH) {
    _Module.Term();
  }
  return TRUE;
}

STDAPI VRS_EXPORT DllCanUnloadNow() { return _Module.DllCanUnloadNow(); }
STDAPI VRS_EXPORT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return _Module.DllGetClassObject(rclsid, riid, ppv);
}
STDAPI VRS_EXPORT DllRegisterServer() { return _Module.DllRegisterServer(FALSE); }
STDAPI VRS_EXPORT DllUnregisterServer() { return _Module.DllUnregisterServer(FALSE); }
