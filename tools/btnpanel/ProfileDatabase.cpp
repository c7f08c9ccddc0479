// The document-scan application's profiles as the "profiles" subkey of the
// button map, and the default map made from them.
#include <string>

#include "DocScanApp.h"
#include "Models.h"
#include "PadConfApp.h"
#include "resource.h"
#include "win/msi.h"

namespace {

constexpr const char* kProfiles = kProfilesSubkey;
constexpr const char* kMap = kMapSubkey;

// One call of GetFirstProfile or GetNextProfile: the name, the other
// outputs dropped. An empty name when the call fails.
CString NextProfile(COleDispatchDriver& profiles, DISPID dispid, const char16_t* index) {
  static const BYTE kParams[] = VTS_BSTR VTS_PBSTR VTS_PI4 VTS_PBSTR VTS_PBOOL;
  BSTR name = nullptr, extra = nullptr;
  LONG number = 0;
  VARIANT_BOOL flag = VARIANT_FALSE;
  HRESULT hr = profiles.InvokeHelper(dispid, DISPATCH_METHOD, VT_EMPTY, nullptr, kParams, index, &name, &number, &extra,
                                     &flag);
  // The BSTR's own length bounds the conversion, which must be finished before the string is
  // freed.
  CString text = SUCCEEDED(hr) && name ? NarrowText(name, SysStringLen(name)) : CString();
  // The caller owns both returned strings, the unused one included; SysFreeString accepts null, so
  // a failed call needs no special case.
  SysFreeString(name);
  SysFreeString(extra);
  return text;
}

}  // namespace

// Rebuilds the numbered profile list from the running application, both at start-up and when the
// sheet hears of a change. False means that no profiles were reported and the list was removed.
bool CPadConfApp::UpdateProfiles() {
  WriteLog("UpdateProfiles()");
  const std::u16string index = WideText(m_Index);
  static const BYTE kCountParams[] = VTS_BSTR VTS_PI4;
  LONG count = 0;
  if (FAILED(m_profiles.InvokeHelper(docscan::kGetProfileCount, DISPATCH_METHOD, VT_EMPTY, nullptr, kCountParams,
                                     index.c_str(), &count)))
    count = 0;
  WriteLog("UpdateProfiles -- profile count = %d", static_cast<int>(count));
  // A count below 0 means no profiles as well: it must not size the list.
  if (count <= 0) {
    m_Settings.DeleteSubkey(kProfiles, FALSE);
    WriteLog("No profiles detected");
    return false;
  }

  // The old list goes first: if five profiles became two, values "4" and "5" would otherwise
  // remain.
  m_Settings.DeleteSubkey(kProfiles, FALSE);
  CString name = NextProfile(m_profiles, docscan::kGetFirstProfile, index.c_str());
  WriteLog("UpdateProfiles -- profile name = %s", static_cast<const char*>(name));
  if (!name.IsEmpty()) m_Settings.SetString("1", name, kProfiles, FALSE);
  int stored = static_cast<int>(count);
  for (int i = 1; i < count; ++i) {
    name = NextProfile(m_profiles, docscan::kGetNextProfile, index.c_str());
    if (name.IsEmpty()) {
      // An empty name ends the list early. With a count of 4 and an empty third name, i is 2, so
      // two profiles count as stored.
      stored = i;
      break;
    }
    WriteLog("UpdateProfiles -- profile name = %s", static_cast<const char*>(name));
    m_Settings.SetString(std::to_string(i + 1).c_str(), name, kProfiles, FALSE);
  }
  m_nProfiles = stored;
  // The "unassigned" text follows the last profile, as "3" after two profiles, and is not counted
  // in m_nProfiles.
  m_Settings.SetString(std::to_string(m_nProfiles + 1).c_str(), LoadText(IDS_UNASSIGNED), kProfiles, FALSE);
  return true;
}

bool CPadConfApp::CreateProfileDatabase() {
  WriteLog("CreateProfileDatabase()");
  // Database marks that the first set-up was done, so later starts refresh the profiles but keep
  // the user's map and counters. Without profiles it stays unset, and the next start tries again.
  if (UpdateProfiles() && m_Settings.GetDword("Database", FALSE) == 0) {
    m_Settings.SetDword("Database", 1, FALSE);
    if (m_Model == kModel5130)
      for (const char* value : {"count_c", "count_r", "cleanN", "replaceN"}) m_Settings.SetDword(value, 0, FALSE);
    CreateDefaultMap();
  }
  if (m_Model == kModel5630) m_bDocProcAvailable = IsDocProcAvailable();
  return true;
}

// Gives button i the entry numbered i in the profile list, so UpdateProfiles must have run. With
// four buttons and two profiles, button 3 gets the "unassigned" text and button 4 finds no entry.
void CPadConfApp::CreateDefaultMap() {
  WriteLog("CreateDefaultMap()");
  for (int i = 1; i <= m_nButtons; ++i) {
    const std::string number = std::to_string(i);
    const CString profile = m_Settings.GetString(number.c_str(), kProfiles, FALSE, REG_BASE_OWN);
    m_Settings.SetString(number.c_str(), profile, kMap, FALSE);
    WriteLog("CPadConfApp -- CreateDefaultMap -- but=%d, prof=%s", i, static_cast<const char*>(profile));
  }
}

bool CPadConfApp::IsDocProcAvailable() {
  WriteLog("IsDocProcAvailable function");
  // A product code is 38 characters with its braces, plus the terminator.
  char product[39] = {};
  // Index 0 asks for the first product with this upgrade code; one installed product is enough.
  const UINT rc = MsiEnumRelatedProductsA(docscan::kUpgradeCode, 0, 0, product);
  if (rc == ERROR_SUCCESS) {
    WriteLog("IsDocProcAvailable -- MsiEnumRelatedProducts() succeeded");
    return true;
  }
  WriteLog("IsDocProcAvailable -- MsiEnumRelatedProducts() failed, error=%d", static_cast<int>(rc));
  return false;
}
