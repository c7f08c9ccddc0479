// Installing the document-scan application stand-in into the system root.
#include "PagewiseStandIn.h"
#include "afxdisp.h"
#include "lumora/msi_products.h"
#include "lumora/process_start.h"
#include "standin/install.h"
#include "standin/script.h"
#include "win/registry.h"

namespace pagewise {

// Works through the chosen parts in order and stops at the first failure; parts already installed
// stay in place.
bool Install(const std::string& builtProgram, const std::string& builtEnumerator, Parts parts) {
  if (parts.program && !lumora::InstallProgram(kProgramPath, builtProgram)) return false;
  if (parts.enumerator && FAILED(standin::InstallComServer(kEnumeratorPath, builtEnumerator))) return false;
  if (parts.registryValue) {
    // The 32-bit tools read it, so it goes into the 32-bit view.
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kAppKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
      return false;
    // The size includes the terminating null, as REG_SZ data should. sizeof gives it because
    // kProgramPath is an array, not a pointer.
    LSTATUS rc = RegSetValueExA(key, kAppValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(kProgramPath),
                                sizeof kProgramPath);
    // Closed before rc is tested, so the key is released on failure too.
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return false;
  }
  return !parts.installerRecord || lumora::msi::RegisterProduct(kUpgradeCode, kProductCode, "KQ Pagewise Software");
}

bool SetProfiles(const std::string& index, const std::vector<std::string>& names) {
  return standin::SetScriptStrings(kProfilesScript, index.c_str(), names);
}

// A negative count survives the cast: -2 is stored as 0xFFFFFFFE, and the enumerator casts it
// back.
bool SetProfileCount(const std::string& index, LONG count) {
  return standin::SetScriptDword(kCountsScript, index.c_str(), static_cast<DWORD>(count));
}

bool ListProfiles(IDispatch* profiles, const char16_t* index, Listing* out) {
  static const BYTE kCount[] = VTS_BSTR VTS_PI4;
  static const BYTE kProfile[] = VTS_BSTR VTS_PBSTR VTS_PI4 VTS_PBSTR VTS_PBOOL;
  // FALSE keeps the driver from releasing the interface when it goes away; the reference stays
  // with the caller.
  COleDispatchDriver driver(profiles, FALSE);
  *out = Listing{};
  if (FAILED(driver.InvokeHelper(kGetProfileCount, DISPATCH_METHOD, VT_EMPTY, nullptr, kCount, index, &out->count)))
    return false;
  // The reported count rules, not the list: zero or less asks for no names, and a count above the
  // list's length adds empty names.
  for (LONG i = 0; i < out->count; ++i) {
    // Fresh strings for each round, because the enumerator frees what it is given and puts its own
    // in place. Whatever the variables hold after the call is freed below, before a failure
    // returns.
    BSTR name = SysAllocString(u""), extra = SysAllocString(u"");
    LONG position = -1;
    VARIANT_BOOL flag = VARIANT_TRUE;
    HRESULT hr = driver.InvokeHelper(i ? kGetNextProfile : kGetFirstProfile, DISPATCH_METHOD, VT_EMPTY, nullptr,
                                     kProfile, index, &name, &position, &extra, &flag);
    if (SUCCEEDED(hr)) out->names.push_back(standin::Narrow(name));
    SysFreeString(name);
    SysFreeString(extra);
    if (FAILED(hr)) return false;
  }
  return true;
}

}  // namespace pagewise
