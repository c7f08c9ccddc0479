/*
 * Shows the scanner's firmware, page counters and service history, and records a cleaning or a
 * roller replacement. The first OnSetActive that gets a session reads the scanner under its lock
 * into m_Data and the page's texts; later activations only show these again. ProcessServiceData
 * turns m_Data into recommendations, which OnLog passes to the maintenance dialog. After OK a
 * reported service is stored in the registry for the 5130 and through the scanner's NVRAM
 * interface for other models, and Recorded then brings the page up to date.
 */
#include "InfoButton.h"

#include <string>

#include "MaintenanceDlg.h"
#include "Models.h"
#include "PadConfApp.h"
#include "ScannerSession.h"
#include "resource.h"

namespace {

struct NVRAM_NAME {
  DWORD dwId;
  const char* pszName;
};
constexpr NVRAM_NAME kNVRAMNames[] = {
    {T_NVRAM_VALUE_SCAN_COUNT, "T_NVRAM_VALUE_SCAN_COUNT"},
    {T_NVRAM_VALUE_ERR1_SCAN_COUNT, "T_NVRAM_VALUE_ERR1_SCAN_COUNT"},
    {T_NVRAM_VALUE_ERR2_SCAN_COUNT, "T_NVRAM_VALUE_ERR2_SCAN_COUNT"},
    {T_NVRAM_VALUE_ERROR_1, "T_NVRAM_VALUE_ERROR_1"},
    {T_NVRAM_VALUE_ERROR_2, "T_NVRAM_VALUE_ERROR_2"},
    {T_NVRAM_VALUE_ERROR_3, "T_NVRAM_VALUE_ERROR_3"},
    {T_NVRAM_VALUE_JAM_COUNT, "T_NVRAM_VALUE_JAM_COUNT"},
    {T_NVRAM_VALUE_ADF_CLEAN_COUNT, "T_NVRAM_VALUE_ADF_CLEAN_COUNT"},
    {T_NVRAM_VALUE_ADF_ROLLER_REPLACE_COUNT, "T_NVRAM_VALUE_ADF_ROLLER_REPLACE_COUNT"},
    {T_NVRAM_VALUE_ADF_PAGE_COUNT, "T_NVRAM_VALUE_ADF_PAGE_COUNT"},
    {T_NVRAM_VALUE_ADF_COUNT_AT_CLEAN, "T_NVRAM_VALUE_ADF_COUNT_AT_CLEAN"},
    {T_NVRAM_VALUE_ADF_COUNT_AT_ROLLER, "T_NVRAM_VALUE_ADF_COUNT_AT_ROLLER"},
};

// An id outside the table gives an empty name, which affects only the log line.
const char* NameOf(DWORD id) {
  for (const NVRAM_NAME& n : kNVRAMNames)
    if (n.dwId == id) return n.pszName;
  return "";
}

CString Decimal(long long value) { return std::to_string(value).c_str(); }

// The scanner's NVRAM variables through INVRAMWrapper, limited to those its
// capabilities offer.
class CNVRAM {
 public:
  // The mask stays 0 when the interface is missing or its capabilities cannot be read. Offers then
  // refuses every id, and that is what keeps Read from using a null m_p.
  explicit CNVRAM(CScannerSession& scanner) : m_scanner(scanner), m_p(scanner.Ask<INVRAMWrapper>(IID_INVRAMWrapper)) {
    NVRAMWrapper_CAPABILITIES caps{};
    DWORD err = 0;
    if (m_p && SUCCEEDED(m_p->GetNVRAMWrapperCapabilities(scanner.Handle(), &caps, &err)))
      m_mask = caps.dwNVRAMSupportedValues;
  }
  ~CNVRAM() {
    // The interface pointer is owned here. Declare a CNVRAM after its session, so that the pointer
    // is released while the session object still exists.
    if (m_p) m_p->Release();
  }
  // A copy would release the same pointer twice.
  CNVRAM(const CNVRAM&) = delete;
  CNVRAM& operator=(const CNVRAM&) = delete;

  bool Offers(DWORD id) const { return (m_mask & id) != 0; }
  // The value of an offered variable, logged by name; false when not
  // offered or the read fails.
  bool Read(DWORD id, LONG* value) const {
    if (!Offers(id)) return false;
    PadConfApp()->WriteLog("CInfoButton -- OnSetActive -- %s", NameOf(id));
    DWORD v = 0, err = 0;
    // The DWORD is handed on as a LONG, so values from 0x80000000 up come out negative;
    // ReadCounters tests v >= 0 before it shows a count it has read.
    if (FAILED(m_p->GetNVRAMValue(m_scanner.Handle(), id, &v, &err))) return false;
    *value = static_cast<LONG>(v);
    return true;
  }
  bool Write(DWORD id, DWORD value) const {
    DWORD err = 0;
    return m_p && SUCCEEDED(m_p->SetNVRAMValue(m_scanner.Handle(), id, value, &err));
  }

 private:
  CScannerSession& m_scanner;
  INVRAMWrapper* m_p;
  DWORD m_mask = 0;
};

// The text of an offered string property; false when there is none.
bool ReadHWString(IHWProperty* hw, DWORD session, const char16_t* tag, CString* text) {
  LPWSTR value = nullptr;
  DWORD err = 0;
  if (FAILED(hw->GetHWPropString(session, tag, &value, &err)) || !value) return false;
  size_t n = 0;
  while (value[n]) ++n;
  *text = NarrowText(value, n);
  // The string belongs to the caller and is freed with the COM allocator, after its text has been
  // taken over.
  CoTaskMemFree(value);
  return true;
}

}  // namespace

BEGIN_MESSAGE_MAP(CInfoButton, CPropertyPage)
  ON_BN_CLICKED(IDC_MAINTENANCE, OnLog)
  ON_BN_CLICKED(IDC_LAMP_WARMUP, OnLampWarmup)
END_MESSAGE_MAP()

CInfoButton::CInfoButton() : CPropertyPage(IDD_INFO_PAGE, IDS_INFO_CAPTION) {
  // Each text keeps this wording until a read succeeds, so a value that could not be had shows as
  // unavailable and not as 0.
  const CString unavailable = LoadText(IDS_UNAVAILABLE);
  for (CString* text : {&m_strFirmware, &m_strAdfFirmware, &m_strScanCount, &m_strAdfPages, &m_strSinceCleaning,
                        &m_strSinceRoller, &m_strCleanings, &m_strReplacements})
    *text = unavailable;
}

void CInfoButton::SetKey() { m_Settings.SetPath(MapKeyOf(m_b5130 ? kModel5130 : kModel5630)); }

BOOL CInfoButton::OnInitDialog() {
  PadConfApp()->WriteLog("CInfoButton -- OnInitDialog function");
  return CPropertyPage::OnInitDialog();
}

BOOL CInfoButton::OnSetActive() {
  CPadConfApp* app = PadConfApp();
  app->WriteLog("CInfoButton -- OnSetActive function");
  // Set before SetKey, which picks the registry path by m_b5130.
  m_b5130 = app->m_Model == kModel5130;
  m_Data.b5130 = m_b5130;
  SetKey();

  // The page is activated each time the user comes back to it, but the scanner is read once. The
  // FALSE returns below report a failed activation before m_bLoaded is set, so the next visit
  // tries the scanner again.
  if (!m_bLoaded) {
    app->WriteLog("CInfoButton -- OnSetActive -- calling into Nuvaro");
    CScannerSession scanner;
    if (!scanner.Create(app->m_DeviceInfo)) {
      app->WriteLog("CInfoButton -- CoCreateInstance failed");
      return FALSE;
    }
    DWORD err = 0;
    if (!scanner.Open(app->m_DeviceInfo, &err)) {
      app->WriteLog("CInfoButton -- OpenScannerSession failed, error %d, wszDevName %s", static_cast<int>(err),
                    static_cast<const char*>(
                        NarrowText(app->m_DeviceInfo.wszDevName, std::size(app->m_DeviceInfo.wszDevName))));
      return FALSE;
    }
    // ReadScanner gives the lock back itself, so only the session is left to close here.
    if (scanner.Lock()) ReadScanner(scanner);
    else app->WriteLog("CInfoButton -- LockScanner failed");
    scanner.Close();
    ProcessServiceData();
    m_bLoaded = TRUE;
  }

  for (int id : {IDC_ADF_FIRMWARE, IDC_SCAN_COUNT_LABEL, IDC_ADF_FIRMWARE_LABEL, IDC_SCAN_COUNT})
    if (CWnd* control = GetDlgItem(id)) control->ShowWindow(m_b5130 ? SW_HIDE : SW_SHOW);
  if (!m_b5130) {
    SetDlgItemText(IDC_ADF_FIRMWARE, m_strAdfFirmware);
    SetDlgItemText(IDC_SCAN_COUNT, m_strScanCount);
  }
  SetDlgItemText(IDC_FIRMWARE, m_strFirmware);
  SetDlgItemText(IDC_ADF_PAGES, m_strAdfPages);
  SetDlgItemText(IDC_SINCE_CLEANING, m_strSinceCleaning);
  SetDlgItemText(IDC_SINCE_ROLLER, m_strSinceRoller);
  SetDlgItemText(IDC_CLEANINGS, m_strCleanings);
  SetDlgItemText(IDC_REPLACEMENTS, m_strReplacements);

  app->WriteLog("CInfoButton -- exiting OnSetActive -- calling base class");
  return CPropertyPage::OnSetActive();
}

// The caller must hold the lock. Both readers finish, and the CNVRAM of ReadCounters is gone,
// before the scanner is unlocked.
void CInfoButton::ReadScanner(CScannerSession& scanner) {
  ReadCounters(scanner);
  ReadProperties(scanner);
  scanner.Unlock();
}

void CInfoButton::ReadCounters(CScannerSession& scanner) {
  CPadConfApp* app = PadConfApp();
  const CNVRAM nvram(scanner);
  // scanCount stays 0 if the variable cannot be read, and the 5130 then takes that 0 as its feeder
  // pages.
  LONG scanCount = 0, v = 0;
  if (nvram.Read(T_NVRAM_VALUE_SCAN_COUNT, &v)) {
    scanCount = v;
    if (v >= 0) m_strScanCount = Decimal(v);
  }
  if (nvram.Read(T_NVRAM_VALUE_ADF_PAGE_COUNT, &v)) {
    m_Data.nAdfPages = v;
    if (v >= 0) m_strAdfPages = Decimal(v);
  }
  // The 5130 counts every page as a feeder page.
  if (m_b5130) {
    // This has to come before the pages since a service are worked out, because they are
    // differences from nAdfPages.
    m_Data.nAdfPages = scanCount;
    m_strAdfPages = m_strScanCount;
  }
  if (!nvram.Read(T_NVRAM_VALUE_JAM_COUNT, &v) || v < 0) app->WriteLog("Failed getting jam count");
  else m_Data.nJams = v;

  // The registry is used only for a variable the scanner does not offer. When an offered one
  // cannot be read, the text is left as it was and no registry number takes its place.
  if (nvram.Offers(T_NVRAM_VALUE_ADF_CLEAN_COUNT)) {
    if (nvram.Read(T_NVRAM_VALUE_ADF_CLEAN_COUNT, &v) && v >= 0) {
      m_nCleanings = static_cast<DWORD>(v);
      m_strCleanings = Decimal(v);
    }
  } else {
    m_nCleanings = m_Settings.GetDword("cleanN", FALSE);
    m_strCleanings = Decimal(m_nCleanings);
  }
  if (nvram.Offers(T_NVRAM_VALUE_ADF_ROLLER_REPLACE_COUNT)) {
    if (nvram.Read(T_NVRAM_VALUE_ADF_ROLLER_REPLACE_COUNT, &v) && v >= 0) {
      m_nReplacements = static_cast<DWORD>(v);
      m_strReplacements = Decimal(v);
    }
  } else {
    m_nReplacements = m_Settings.GetDword("replaceN", FALSE);
    m_strReplacements = Decimal(m_nReplacements);
  }

  // Pages since the last service: all of them until one was recorded.
  struct SINCE {
    DWORD nServices;
    DWORD dwAtId;
    const char* pszRegistryCopy;
    LONG* pAt;
    CString* pText;
  };
  // Both services go through the same steps with their own ids, registry values and targets. With
  // 12000 feeder pages now and 9500 at the last cleaning, the page shows 2500. The subtraction is
  // done in long long because the difference of two LONG values may not fit a LONG.
  for (const SINCE& s : {SINCE{m_nCleanings, T_NVRAM_VALUE_ADF_COUNT_AT_CLEAN, "count_c", &m_Data.nPagesAtClean,
                               &m_strSinceCleaning},
                         SINCE{m_nReplacements, T_NVRAM_VALUE_ADF_COUNT_AT_ROLLER, "count_r", &m_Data.nPagesAtRoller,
                               &m_strSinceRoller}}) {
    if (s.nServices == 0) {
      *s.pText = "0";
    } else if (nvram.Offers(s.dwAtId)) {
      if (nvram.Read(s.dwAtId, &v) && v >= 0) {
        *s.pAt = v;
        *s.pText = Decimal(static_cast<long long>(m_Data.nAdfPages) - v);
      }
    } else {
      *s.pAt = static_cast<LONG>(m_Settings.GetDword(s.pszRegistryCopy, FALSE));
      *s.pText = Decimal(static_cast<long long>(m_Data.nAdfPages) - *s.pAt);
    }
  }

  struct ERROR_RECORD {
    DWORD dwId;
    DWORD* pValue;
    const char* pszFailure;
  };
  // A value that is negative or cannot be read is logged and its field in m_Data keeps what it
  // held; the remaining ones are still read.
  for (const ERROR_RECORD& e : {ERROR_RECORD{T_NVRAM_VALUE_ERROR_1, &m_Data.dwError1, "Failed getting error1"},
                                ERROR_RECORD{T_NVRAM_VALUE_ERROR_2, &m_Data.dwError2, "Failed getting error2"},
                                ERROR_RECORD{T_NVRAM_VALUE_ERROR_3, &m_Data.dwError3, "Failed getting error3"},
                                ERROR_RECORD{T_NVRAM_VALUE_ERR1_SCAN_COUNT, &m_Data.dwError1Pages, "Failed getting ERR1 count"},
                                ERROR_RECORD{T_NVRAM_VALUE_ERR2_SCAN_COUNT, &m_Data.dwError2Pages, "Failed getting ERR2 count"}}) {
    if (!nvram.Read(e.dwId, &v) || v < 0) app->WriteLog("%s", e.pszFailure);
    else *e.pValue = static_cast<DWORD>(v);
  }
}

void CInfoButton::ReadProperties(CScannerSession& scanner) {
  // The two strings are read independently: a missing one leaves its text as it was and does not
  // stop the other.
  if (CInterface<IHWProperty> hw(scanner.Ask<IHWProperty>(IID_IHWProperty)); hw) {
    ReadHWString(hw.operator->(), scanner.Handle(), u"Firmware Version", &m_strFirmware);
    ReadHWString(hw.operator->(), scanner.Handle(), u"ADF Firmware Version", &m_strAdfFirmware);
  }
  BYTE state = 0;
  DWORD err = 0;
  CInterface<ILampInstantWarmup> lamp(scanner.Ask<ILampInstantWarmup>(IID_ILampInstantWarmup));
  // The box stays visible only if the current state can be read; without the interface, or when
  // the call fails, it is hidden.
  if (lamp && SUCCEEDED(lamp->GetLampInstantWarmupState(scanner.Handle(), &state, &err))) {
    m_bLampState = state != 0;
    CheckDlgButton(IDC_LAMP_WARMUP, m_bLampState ? BST_CHECKED : BST_UNCHECKED);
  } else if (CWnd* box = GetDlgItem(IDC_LAMP_WARMUP)) {
    box->ShowWindow(SW_HIDE);
  }
}

void CInfoButton::ProcessServiceData() {
  const SERVICE_ADVICE advice = AdviseService(m_Data);
  if (advice.bClean) m_bCleanRecommended = TRUE;
  if (advice.bReplace) m_bReplaceRecommended = TRUE;
  PadConfApp()->WriteLog("CInfoButton -- ProcessServiceData -- cleanFlag=%d, replaceFlag=%d ", m_bCleanRecommended,
                         m_bReplaceRecommended);
}

void CInfoButton::OnLampWarmup() {
  // The flag is flipped, not set, because a second click brings the box back to where it began:
  // after two clicks ApplyLampChoice returns without opening the scanner.
  m_bLampChanged = !m_bLampChanged;
  m_bLampState = IsDlgButtonChecked(IDC_LAMP_WARMUP) == BST_CHECKED;
}

void CInfoButton::ApplyLampChoice() {
  if (!m_bLampChanged) return;
  CPadConfApp* app = PadConfApp();
  CScannerSession scanner;
  // Each step needs the one before it, and the || stops at the first failure, which leaves the
  // scanner's lamp setting as it was.
  if (!scanner.Create(app->m_DeviceInfo) || !scanner.Open(app->m_DeviceInfo, nullptr) || !scanner.Lock()) return;
  CInterface<ILampInstantWarmup> lamp(scanner.Ask<ILampInstantWarmup>(IID_ILampInstantWarmup));
  DWORD err = 0;
  if (lamp) lamp->SetLampInstantWarmupState(scanner.Handle(), m_bLampState ? 1 : 0, &err);
}

void CInfoButton::OnLog() {
  CMaintenanceDlg dialog(nullptr, m_bCleanRecommended, m_bReplaceRecommended);
  if (dialog.DoModal() != IDOK) return;
  SetKey();
  const bool clean = m_Settings.GetDword("f_clean", FALSE) != 0;
  const bool replace = m_Settings.GetDword("f_replace", FALSE) != 0;
  if (m_b5130) RecordService5130(clean, replace);
  else if (clean || replace) RecordServiceNVRAM(clean, replace);
}

// Changes only the page and its data, so the caller has to store the record first. As the page
// count at the service becomes the current one, the pages since are 0 without a new read.
void CInfoButton::Recorded(bool roller, DWORD count) {
  LONG& at = roller ? m_Data.nPagesAtRoller : m_Data.nPagesAtClean;
  CString& since = roller ? m_strSinceRoller : m_strSinceCleaning;
  CString& total = roller ? m_strReplacements : m_strCleanings;
  at = m_Data.nAdfPages;
  (roller ? m_nReplacements : m_nCleanings) = count;
  since = "0";
  total = Decimal(count);
  SetDlgItemText(roller ? IDC_SINCE_ROLLER : IDC_SINCE_CLEANING, since);
  SetDlgItemText(roller ? IDC_REPLACEMENTS : IDC_CLEANINGS, total);
}

// A report is cleared only once its record is stored, so a failed store is
// recorded at the next OK, and a stored one is never counted twice.
void CInfoButton::RecordService5130(bool clean, bool replace) {
  const DWORD pages = static_cast<DWORD>(m_Data.nAdfPages);
  // The chain stops at the first failed write, and the flag is cleared last. With 4 cleanings so
  // far cleanN becomes 5; if clearing f_clean then fails, m_nCleanings is still 4, and the next OK
  // on this page writes 5 again instead of 6.
  if (clean && m_Settings.SetDword("count_c", pages, FALSE) && m_Settings.SetDword("cleanN", m_nCleanings + 1, FALSE) &&
      m_Settings.SetDword("f_clean", 0, FALSE))
    Recorded(false, m_nCleanings + 1);
  if (replace && m_Settings.SetDword("count_r", pages, FALSE) &&
      m_Settings.SetDword("replaceN", m_nReplacements + 1, FALSE) && m_Settings.SetDword("f_replace", 0, FALSE))
    Recorded(true, m_nReplacements + 1);
}

void CInfoButton::RecordServiceNVRAM(bool clean, bool replace) {
  CPadConfApp* app = PadConfApp();
  app->WriteLog("CInfoButton -- OnLog -- calling into Nuvaro");
  CScannerSession scanner;
  // The early returns here and below come before f_clean and f_replace are touched, so a report
  // outlives a scanner that cannot be reached.
  if (!scanner.Create(app->m_DeviceInfo)) {
    app->WriteLog("CInfoButton -- CoCreateInstance failed");
    return;
  }
  if (!scanner.Open(app->m_DeviceInfo, nullptr)) {
    app->WriteLog("CInfoButton -- OpenScannerSession failed");
    return;
  }
  if (!scanner.Lock()) {
    app->WriteLog("CInfoButton -- LockScanner failed");
    return;
  }
  const CNVRAM nvram(scanner);
  const DWORD pages = static_cast<DWORD>(m_Data.nAdfPages);
  // A variable the scanner does not offer changes on the page only.
  auto store = [&](DWORD id, DWORD value) { return !nvram.Offers(id) || nvram.Write(id, value); };
  // Cleaning and replacement are separate chains, so a failure in one does not keep the other from
  // being recorded.
  if (clean && store(T_NVRAM_VALUE_ADF_COUNT_AT_CLEAN, pages) &&
      store(T_NVRAM_VALUE_ADF_CLEAN_COUNT, m_nCleanings + 1) && m_Settings.SetDword("f_clean", 0, FALSE))
    Recorded(false, m_nCleanings + 1);
  if (replace && store(T_NVRAM_VALUE_ADF_COUNT_AT_ROLLER, pages) &&
      store(T_NVRAM_VALUE_ADF_ROLLER_REPLACE_COUNT, m_nReplacements + 1) && m_Settings.SetDword("f_replace", 0, FALSE))
    Recorded(true, m_nReplacements + 1);
}
