/*
 * Shows which profile each customizable button has and lets the user change it. OnInitDialog reads
 * the stored map through m_Settings, fills the profile list, checks the map against it and builds
 * a tree of root, buttons and one profile item per button. From then on unsaved choices live in
 * the tree's texts: CashCurrentProfiles copies them to m_CurrentProfiles, and SaveSettings writes
 * them to the map. m_nSource, 0 for the document software and 1 for the photo software, decides
 * which controls are visible. SetKey has to point m_Settings at the current model before the first
 * access.
 */
#include "GenericButton.h"

#include "CommandLine.h"
#include "Models.h"
#include "PadConfApp.h"
#include "resource.h"
#include "windows.h"

namespace {

// The leading blank is needed because the program is passed to CreateProcessA separately: the line
// then starts with an empty program name, and -a is read as the first argument.
constexpr char kConfigure[] = " -a CONFIGURE";
constexpr int kProfileControls[] = {IDC_BUTTON_TREE, IDC_PROFILE_LIST, IDC_EDIT_PROFILE, IDC_NEW_PROFILE,
                                    IDC_PROFILE_GROUP};

void ShowControl(CWnd* page, int id, int show) {
  if (CWnd* control = page->GetDlgItem(id)) control->ShowWindow(show);
}

}  // namespace

BEGIN_MESSAGE_MAP(CGenericButton, CPropertyPage)
  ON_NOTIFY(TVN_SELCHANGED, IDC_BUTTON_TREE, OnSelchangedTree)
  ON_LBN_SELCHANGE(IDC_PROFILE_LIST, OnSelchangeProfileList)
  ON_LBN_DBLCLK(IDC_PROFILE_LIST, OnProfileListIgnored)
  ON_LBN_SETFOCUS(IDC_PROFILE_LIST, OnProfileListIgnored)
  ON_BN_CLICKED(IDC_DOCUMENT_SOFTWARE, OnDocumentScanSoftware)
  ON_BN_CLICKED(IDC_PHOTO_SOFTWARE, OnPhotoSoftware)
  ON_BN_CLICKED(IDC_EDIT_PROFILE, OnEditProfile)
  ON_BN_CLICKED(IDC_NEW_PROFILE, OnNewProfile)
  ON_BN_CLICKED(IDC_OPEN_HUBDECK, OnButtonQor)
END_MESSAGE_MAP()

bool StartProgram(const CString& program, const std::string& commandLine) {
  // CreateProcessA takes a writable command line, hence the copy.
  std::string line = commandLine;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(program, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  // Closing the handles only gives up this process's hold; the started program runs on and is not
  // waited for.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

CGenericButton::CGenericButton() : CPropertyPage(IDD_BUTTON_PAGE, IDS_BUTTONS_CAPTION) {}

void CGenericButton::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_BUTTON_TREE, m_Tree);
  DDX_Control(dx, IDC_PROFILE_LIST, m_List);
}

void CGenericButton::SetKey() { m_Settings.SetPath(MapKeyOf(PadConfApp()->m_Model.str())); }

BOOL CGenericButton::OnInitDialog() {
  CPadConfApp* app = PadConfApp();
  app->WriteLog("CGenericButton -- OnInitDialog");
  CPropertyPage::OnInitDialog();

  // The arrays have room for index 0, the root, and 32 buttons. The loops below run to m_nButtons
  // without a further check, so a larger count is cut here.
  m_nButtons = std::min(app->m_nButtons, kMaxButtons);
  m_nProfiles = app->m_nProfiles;
  m_bDocProcAvailable = app->m_bDocProcAvailable;
  SetKey();
  m_Unassigned = LoadText(IDS_UNASSIGNED);

  if (!m_bDocProcAvailable) {
    for (int id : {IDC_PHOTO_SOFTWARE, IDC_DOCUMENT_SOFTWARE, IDC_SOFTWARE_GROUP}) ShowControl(this, id, SW_HIDE);
    // Written before Source is read below, so that m_nSource becomes 0 when there is no choice of
    // software.
    m_Settings.SetDword("Source", 0, FALSE);
  }
  m_nSource = static_cast<int>(m_Settings.GetDword("Source", FALSE));
  m_AppPath = m_Settings.GetString("Path", "", FALSE, REG_BASE_OWN);
  if (m_AppPath.IsEmpty()) CPadConfApp::ShowBox(IDS_PAGEWISE_FAILED);

  // The list has to be filled first, because ListHolds checks the mapped profiles against it.
  CreateProfileList1();

  m_Labels[0] = LoadText(IDS_TREE_ROOT);
  for (int i = 1; i <= m_nButtons; ++i) {
    const std::string number = std::to_string(i);
    m_Labels[i] = number.c_str();
    // Button i is kept at i - 1 in this array, but at i in m_CurrentProfiles and m_hItems.
    CString& mapped = m_MappedProfiles[i - 1];
    mapped = m_Settings.GetString(number.c_str(), kMapSubkey, FALSE, REG_BASE_OWN);
    if (mapped.IsEmpty()) mapped = m_Unassigned;
    // A profile missing from the list is dropped from the stored map too: if button 2 has such a
    // name, the tree shows the unassigned text and value "2" is emptied.
    if (!ListHolds(mapped)) {
      mapped = m_Unassigned;
      m_Settings.SetString(number.c_str(), "", kMapSubkey, FALSE);
    }
  }

  m_ImageList.Create(16, 16, ILC_COLOR | ILC_MASK, 10, 20);
  // The order of adding gives the image numbers used by InsertItem below: 0 root, 1 button, 2
  // profile.
  for (UINT icon : {IDI_TREE_ROOT, IDI_TREE_BUTTON, IDI_TREE_PROFILE}) m_ImageList.Add(app->LoadIcon(icon));
  m_pImageList = &m_ImageList;
  m_Tree.SetImageList(m_pImageList, TVSIL_NORMAL);
  m_Tree.SetIndent(m_Tree.GetIndent() * 3 / 2);

  m_hItems[0] = m_Tree.InsertItem(m_Labels[0], 0, 0);
  for (int i = 1; i <= m_nButtons; ++i) m_hItems[i] = m_Tree.InsertItem(m_Labels[i], 1, 1, m_hItems[0]);
  // Each button gets exactly one child, which ProfileItem relies on. Expanding comes last, since
  // an item without children cannot be expanded.
  for (int i = 1; i <= m_nButtons; ++i) m_Tree.InsertItem(m_MappedProfiles[i - 1], 2, 2, m_hItems[i]);
  for (int i = 0; i <= m_nButtons; ++i) m_Tree.Expand(m_hItems[i], TVE_EXPAND);

  const int first = m_List.FindStringExact(-1, m_Settings.GetString("1", kMapSubkey, FALSE, REG_BASE_OWN));
  if (first != LB_ERR) m_List.SetCurSel(first);

  m_Tree.SetFocus();
  CashCurrentProfiles();
  SendDlgItemMessage(IDC_OPEN_HUBDECK, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(app->LoadIcon(IDI_HUBDECK)));

  if (m_nSource == 1) {
    ShowProfileControls(SW_HIDE);
    SetDlgItemText(IDC_CONFIGURE_GROUP, LoadText(IDS_CONFIGURE_BUTTONS));
    ShowControl(this, IDC_HUBDECK_NOTE, SW_SHOW);
    for (int id : {IDC_OPEN_HUBDECK, IDC_HUBDECK_LABEL}) ShowControl(this, id, m_bDocProcAvailable ? SW_SHOW : SW_HIDE);
  } else if (m_nSource == 0) {
    SetDlgItemText(IDC_CONFIGURE_GROUP, LoadText(IDS_SELECT_BUTTON));
    ShowHubdeckControls(SW_HIDE);
  }
  if (m_bDocProcAvailable) {
    if (m_nSource == 0) CheckDlgButton(IDC_DOCUMENT_SOFTWARE, BST_CHECKED);
    if (m_nSource == 1) CheckDlgButton(IDC_PHOTO_SOFTWARE, BST_CHECKED);
  }
  return FALSE;  // the focus is on the tree
}

void CGenericButton::ShowProfileControls(int show) {
  for (int id : kProfileControls) ShowControl(this, id, show);
}

void CGenericButton::ShowHubdeckControls(int show) {
  for (int id : {IDC_HUBDECK_NOTE, IDC_OPEN_HUBDECK, IDC_HUBDECK_LABEL}) ShowControl(this, id, show);
}

void CGenericButton::CreateProfileList1() {
  CPadConfApp* app = PadConfApp();
  app->WriteLog("CGenericButton -- CreateProfileList1() function");
  SetKey();
  m_List.ResetContent();
  m_nProfiles = app->m_nProfiles;
  for (int i = 1; i <= m_nProfiles + 1; ++i)
    m_List.AddString(m_Settings.GetString(std::to_string(i).c_str(), kProfilesSubkey, FALSE, REG_BASE_OWN));
}

void CGenericButton::CashCurrentProfiles() {
  PadConfApp()->WriteLog("CGenericButton -- CashCurrentProfiles() function");
  for (int i = 1; i <= m_nButtons; ++i) m_CurrentProfiles[i] = m_Tree.GetItemText(ProfileItem(i));
}

// Compares the cached names with the list as it stands, so both have to be current before the
// call. The cache and the stored map change here, the tree's items do not.
void CGenericButton::UpdateMappedProfilesTree() {
  PadConfApp()->WriteLog("CGenericButton -- UpdateMappedProfilesTree() function");
  SetKey();
  for (int i = 1; i <= m_nButtons; ++i) {
    if (ListHolds(m_CurrentProfiles[i])) continue;
    m_CurrentProfiles[i] = m_Unassigned;
    m_Settings.SetString(std::to_string(i).c_str(), "", kMapSubkey, FALSE);
  }
}

void CGenericButton::SelectProfileForCaret(BOOL setUnassigned) {
  HTREEITEM item = m_Tree.GetSelectedItem();
  if (!item) return;
  if (HTREEITEM child = m_Tree.GetChildItem(item)) {
    // Selecting raises TVN_SELCHANGED again, so this method runs nested: from the root the
    // selection moves to button 1 and from there to its profile.
    m_Tree.SelectItem(child);
    item = child;
  }
  const int found = m_List.FindStringExact(-1, m_Tree.GetItemText(item));
  if (found != LB_ERR) m_List.SetCurSel(found);
  else if (setUnassigned) m_Tree.SetItemText(item, LoadText(IDS_UNASSIGNED));
}

void CGenericButton::OnSelchangedTree(NMHDR*, LRESULT* result) {
  // FALSE leaves the item's text alone, as merely selecting an item must not change its mapping.
  SelectProfileForCaret(FALSE);
  *result = 0;
}

void CGenericButton::OnSelchangeProfileList() {
  const int selected = m_List.GetCurSel();
  HTREEITEM item = m_Tree.GetSelectedItem();
  if (selected == LB_ERR || !item) return;
  // Only a profile item takes a profile; the root and the buttons keep their labels.
  HTREEITEM parent = m_Tree.GetParentItem(item);
  if (!parent || parent == m_hItems[0] || m_Tree.ItemHasChildren(item)) return;
  CString text;
  m_List.GetText(selected, text);
  m_Tree.SetItemText(item, text);
}

void CGenericButton::OnPhotoSoftware() {
  SetModified(FALSE);
  // Taken before the tree is hidden, so that OnDocumentScanSoftware can put the choices back.
  CashCurrentProfiles();
  ShowProfileControls(SW_HIDE);
  SetDlgItemText(IDC_CONFIGURE_GROUP, LoadText(IDS_CONFIGURE_BUTTONS));
  ShowHubdeckControls(SW_SHOW);
  m_nSource = 1;
}

void CGenericButton::OnDocumentScanSoftware() {
  // Without this check, a click on the software already chosen would put older cached names over
  // the choices made in the tree since.
  if (m_nSource != 1) return;
  SetModified(TRUE);
  SetDlgItemText(IDC_CONFIGURE_GROUP, LoadText(IDS_SELECT_BUTTON));
  ShowHubdeckControls(SW_HIDE);
  ShowProfileControls(SW_SHOW);
  CreateProfileList1();
  for (int i = 1; i <= m_nButtons; ++i) m_Tree.SetItemText(ProfileItem(i), m_CurrentProfiles[i]);
  if (HTREEITEM item = m_Tree.GetSelectedItem()) {
    const int found = m_List.FindStringExact(-1, m_Tree.GetItemText(item));
    if (found != LB_ERR) m_List.SetCurSel(found);
  }
  m_nSource = 0;
}

void CGenericButton::SaveSettings() {
  PadConfApp()->WriteLog("CGenericButton -- SaveSettings() function");
  SetKey();
  CashCurrentProfiles();
  for (int i = 1; i <= m_nButtons; ++i) {
    const CString& profile = m_CurrentProfiles[i];
    // The unassigned text comes from the resources, so it is stored as an empty value, which
    // OnInitDialog turns back into that text.
    m_Settings.SetString(std::to_string(i).c_str(), profile == m_Unassigned ? "" : profile, kMapSubkey, FALSE);
  }
  UpdateData(TRUE);
  if (m_bDocProcAvailable)
    m_Settings.SetDword("Source", IsDlgButtonChecked(IDC_PHOTO_SOFTWARE) == BST_CHECKED ? 1 : 0, FALSE);
}

void CGenericButton::OnEditProfile() {
  CashCurrentProfiles();
  CString selected;
  const int index = m_List.GetCurSel();
  if (index != LB_ERR) m_List.GetText(index, selected);
  // With the profile Invoice A selected the line becomes -a CONFIGURE -p "Invoice A", after the
  // leading blank.
  std::string line = kConfigure;
  // Without a real profile chosen the application opens on a new one.
  if (index != LB_ERR && !(selected == m_Unassigned)) line += " -p " + QuoteArgument(selected.str());
  if (!StartProgram(m_AppPath, line)) CPadConfApp::ShowBox(IDS_PAGEWISE_FAILED);
}

void CGenericButton::OnNewProfile() {
  if (!StartProgram(m_AppPath, kConfigure)) CPadConfApp::ShowBox(IDS_PAGEWISE_FAILED);
}

void CGenericButton::OnButtonQor() {
  CPadConfApp* app = PadConfApp();
  const CString device = m_Settings.GetString("QorDeviceID", app->m_Index + "\\DeviceData\\", TRUE, REG_BASE_IMAGE_CLASS);
  const CString folder = m_Settings.GetString("ProgramDir", "", TRUE, REG_BASE_VISTREL);
  if (folder.IsEmpty()) return;
  const CString program = folder + "\\kqpanelcfg.exe";
  const std::string line = " -n" + QuoteArgument(device.str()) + " -aSETTINGS  -fFP_BUTTONS";
  app->WriteLog("OnButtonQor -- %s", line.c_str());
  // The settings are saved and the message loop is ended only after a successful start; otherwise
  // the page stays open with its choices.
  if (!StartProgram(program, line)) return;
  SaveSettings();
  PostQuitMessage(0);
}
