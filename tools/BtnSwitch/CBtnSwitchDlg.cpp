/*
 * Lists the scanners and switches the chosen one's buttons on or off, by one of two routes fixed
 * at construction. Vista and later use the scan manager's records, registry entries made from them
 * and m_events; earlier systems use the still image interface for everything. OnInitDialog fills
 * the list and shows the first device, a new selection shows that device's state, and OnOK applies
 * the radio buttons. The item data of each row holds the device's array index, which links the
 * combo box to the arrays on both routes.
 */
#include "CBtnSwitchDlg.h"

#include "MinimizedIcon.h"
#include "WideRegistry.h"

namespace {

constexpr DWORD kStiVersionUnicode = 0x01000002;
constexpr char16_t kBackupSuffix[] = u"\\TGL";

// Stops at the first NUL or after `chars` characters, so a record field filled to its last
// character without a NUL is not read past its end.
std::u16string Bounded(const char16_t* text, std::size_t chars) {
  std::size_t n = 0;
  while (n < chars && text[n]) ++n;
  return std::u16string(text, n);
}

}  // namespace

BEGIN_MESSAGE_MAP(CBtnSwitchDlg, CDialog)
  ON_WM_SYSCOMMAND()
  ON_WM_PAINT()
  ON_WM_QUERYDRAGICON()
  ON_CBN_SELCHANGE(IDC_DEVICE_LIST, OnSelchangeDevice)
END_MESSAGE_MAP()

CBtnSwitchDlg::CBtnSwitchDlg(CWnd* pParent)
    : CDialog(IDD, pParent),
      m_hIcon(AfxGetApp() ? AfxGetApp()->LoadIcon(IDR_MAINFRAME) : nullptr),
      m_bVistaOrLater(m_osInfo.IsVista() || m_osInfo.IsLaterThanVista()) {}

CBtnSwitchDlg::~CBtnSwitchDlg() {
  FreeStillImage();
  CoTaskMemFree(m_pDevices);
}

SCNMGR_DEVICE_INFO* CBtnSwitchDlg::TakeDevices() {
  SCNMGR_DEVICE_INFO* devices = m_pDevices;
  // Ownership passes to the caller; the destructor then hands CoTaskMemFree a null pointer, which
  // does nothing.
  m_pDevices = nullptr;
  return devices;
}

void CBtnSwitchDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_DEVICE_LIST, m_cbDevices);
}

BOOL CBtnSwitchDlg::OnInitDialog() {
  // The base call runs DoDataExchange, which attaches m_cbDevices, so the list can't be filled
  // before it.
  CDialog::OnInitDialog();
  CString about;
  about.LoadString(IDS_ABOUTBOX);
  if (!about.IsEmpty()) {
    if (CMenu* menu = GetSystemMenu(FALSE)) {
      menu->AppendMenu(MF_SEPARATOR);
      menu->AppendMenu(MF_STRING, IDM_ABOUTBOX, about);
    }
  }
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);
  if (m_bVistaOrLater)
    ListScanManagerDevices();
  else
    ListStillImageDevices();
  return TRUE;
}

void CBtnSwitchDlg::ListScanManagerDevices() {
  IScnMgrDeviceList* list = nullptr;
  if (FAILED(CoCreateInstance(CLSID_KQScnMgr, nullptr, CLSCTX_ALL, IID_IScnMgrDeviceList,
                              reinterpret_cast<void**>(&list))) ||
      !list)
    return;
  USHORT count = 0;
  SCNMGR_DEVICE_INFO* devices = nullptr;
  if (FAILED(list->EnumConnectedDevices(&count, &devices)) || (count && !devices)) {
    // Records may have come back even with a failure; CoTaskMemFree accepts null when there are
    // none.
    CoTaskMemFree(devices);
    list->Release();
    return;
  }
  m_wDevices = count;
  m_pDevices = devices;
  for (USHORT i = 0; i < count; ++i) {
    // Inserted at its place, so the list keeps the scan manager's order.
    const int at = m_cbDevices.InsertString(i, ToAnsi(Bounded(devices[i].wszName, 256)).c_str());
    m_cbDevices.SetItemData(at, i);
  }
  if (count) m_cbDevices.SetCurSel(0);
  // When the entries stop short, no state is shown at first, but the devices stay listed and those
  // with an entry show theirs once chosen.
  if (MakeDeviceEntries() && count) ShowState(0);
  list->Release();
}

bool CBtnSwitchDlg::MakeDeviceEntries() {
  // All entries start empty, and an empty device id later means that the device is neither shown
  // nor switched. If the second of three devices fails, the first keeps its entry and the other
  // two stay empty.
  m_entries.assign(m_wDevices, DEVICE_ENTRY{});
  CWideKey classKey(OpenImageClassKey());
  if (!classKey.Get()) return false;
  for (USHORT i = 0; i < m_wDevices; ++i) {
    CWideKey instance, deviceData;
    const std::u16string index = Bounded(m_pDevices[i].wszImageClassIndex, 6);
    if (index.empty() || !instance.Open(classKey.Get(), index, KEY_READ) ||
        !deviceData.Open(instance.Get(), u"DeviceData", KEY_READ))
      return false;
    std::u16string path = deviceData.Text(u"InstallRegPath");
    const std::u16string clsid = deviceData.Text(u"InstallCLSID");
    const std::u16string deviceId = instance.Text(u"DeviceID");
    if (path.empty() || clsid.empty() || deviceId.empty()) return false;
    if (path.back() != u'\\') path += u'\\';
    m_entries[i] = DEVICE_ENTRY{path + clsid + kBackupSuffix, deviceId};
  }
  return true;
}

void CBtnSwitchDlg::ListStillImageDevices() {
  if (FAILED(StiCreateInstanceW(AfxGetInstanceHandle(), kStiVersionUnicode, &m_pStillImage, nullptr)))
    m_pStillImage = nullptr;
  void* buffer = nullptr;
  DWORD count = 0;
  if (!m_pStillImage || FAILED(m_pStillImage->GetDeviceList(0, 0, &count, &buffer)) || (count && !buffer)) {
    if (buffer) LocalFree(buffer);
    return;
  }
  m_pStiDevices = static_cast<STI_DEVICE_INFORMATIONW*>(buffer);
  m_dwStiDevices = count;
  for (DWORD i = 0; i < count; ++i) {
    const char16_t* name = m_pStiDevices[i].pszLocalName ? m_pStiDevices[i].pszLocalName : u"";
    // A sorted combo box may place the text anywhere, so the row's array index is kept as its item
    // data.
    const int at = m_cbDevices.AddString(ToAnsi(name).c_str());
    m_cbDevices.SetItemData(at, i);
  }
  if (count) {
    m_cbDevices.SetCurSel(0);
    // The first row need not be the first device, so its index is read back from the item data.
    ShowState(m_cbDevices.GetItemData(0));
  }
}

void CBtnSwitchDlg::ShowState(DWORD_PTR index) {
  // Stays 0 when the state can't be told, which clears both radio buttons.
  int check = 0;
  if (m_bVistaOrLater) {
    // A device without an entry shows no state.
    if (index < m_entries.size() && !m_entries[index].strDeviceId.empty())
      check = m_events.IsDisabled(m_entries[index].strDeviceId) ? IDC_DISABLE_BUTTONS : IDC_ENABLE_BUTTONS;
  } else if (m_pStillImage && index < m_dwStiDevices) {
    BOOL on = FALSE;
    if (SUCCEEDED(m_pStillImage->GetHwNotificationState(m_pStiDevices[index].szDeviceInternalName, &on)))
      check = on ? IDC_ENABLE_BUTTONS : IDC_DISABLE_BUTTONS;
  }
  CheckDlgButton(IDC_ENABLE_BUTTONS, check == IDC_ENABLE_BUTTONS ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_DISABLE_BUTTONS, check == IDC_DISABLE_BUTTONS ? BST_CHECKED : BST_UNCHECKED);
}

void CBtnSwitchDlg::OnSelchangeDevice() {
  const int sel = m_cbDevices.GetCurSel();
  if (sel != CB_ERR) ShowState(m_cbDevices.GetItemData(sel));
}

void CBtnSwitchDlg::OnOK() {
  const bool enable = IsDlgButtonChecked(IDC_ENABLE_BUTTONS) == BST_CHECKED;
  const int sel = m_cbDevices.GetCurSel();
  // Without a chosen device (an empty list, a typed text) nothing is switched.
  if (sel != CB_ERR) {
    const DWORD_PTR device = m_cbDevices.GetItemData(sel);
    if (m_bVistaOrLater) {
      if (device < m_entries.size() && !m_entries[device].strDeviceId.empty()) {
        const DEVICE_ENTRY& e = m_entries[device];
        // The state is read afresh, and a choice that already matches it calls neither method, so
        // a plain OK changes nothing for this device.
        const bool disabled = m_events.IsDisabled(e.strDeviceId);
        if (enable && disabled)
          m_events.RestoreButtons(e.strDeviceId, e.strBackupPath);
        else if (!enable && !disabled)
          m_events.DisableButtons(e.strDeviceId, e.strBackupPath);
      }
    } else if (m_pStillImage && device < m_dwStiDevices) {
      m_pStillImage->EnableHwNotifications(m_pStiDevices[device].szDeviceInternalName, enable ? TRUE : FALSE);
    }
  }
  FreeStillImage();
  CDialog::OnOK();
}

// Called from OnOK and again by the destructor, which is the only caller after a cancel. The
// members are cleared so that the second call finds nothing to free.
void CBtnSwitchDlg::FreeStillImage() {
  if (m_pStiDevices) LocalFree(m_pStiDevices);
  m_pStiDevices = nullptr;
  m_dwStiDevices = 0;
  if (m_pStillImage) m_pStillImage->Release();
  m_pStillImage = nullptr;
}

void CBtnSwitchDlg::OnSysCommand(UINT nID, LPARAM lParam) {
  // Windows uses the low four bits of a system command for itself, so they are masked off before
  // comparing; the menu id must have them clear to match.
  if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg about;
    about.DoModal();
    return;
  }
  CDialog::OnSysCommand(nID, lParam);
}

void CBtnSwitchDlg::OnPaint() {
  if (IsIconic())
    PaintMinimizedIcon(this, m_hIcon);
  else
    CDialog::OnPaint();
}

// Windows asks for this while the minimized window is dragged; an icon handle serves as a cursor
// handle.
HCURSOR CBtnSwitchDlg::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(m_hIcon); }
