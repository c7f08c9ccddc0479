// Property sheets and pages.
#include <algorithm>
#include <cstring>
#include <vector>

#include "../dialog_template.h"
#include "afx_internal.h"
#include "afxdlgs.h"
#include "lumora/dialog_driver.h"

namespace {

// A page's template as a child of the sheet: no frame, caption or popup
// style, not disabled, hidden until shown. The style is at byte 12 of the
// extended template.
constexpr std::size_t kStyleOffset = 12;
constexpr DWORD kDroppedStyles = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_DISABLED | WS_VISIBLE | DS_MODALFRAME;

// Returns a changed copy of the page's template, because resource memory is not to be written to.
// The parsed form keeps the original title, size and style. An empty vector means the template is
// missing or cannot be parsed, and then parsed is untouched.
std::vector<unsigned char> PageTemplate(LPCSTR name, lumora::ui::DialogTemplate* parsed) {
  HINSTANCE module = AfxGetResourceHandle();
  HRSRC res = FindResourceA(module, name, RT_DIALOG);
  if (!res) return {};
  const auto* data = static_cast<const unsigned char*>(LockResource(LoadResource(module, res)));
  std::vector<unsigned char> bytes(data, data + SizeofResource(module, res));
  auto t = lumora::ui::ParseDialogTemplate(bytes.data(), bytes.size());
  if (!t) return {};
  *parsed = *t;
  // DS_CONTROL makes the page act as part of its parent, so the Tab key moves between the page's
  // controls and the sheet's buttons.
  DWORD style = (t->style & ~kDroppedStyles) | WS_CHILD | DS_CONTROL;
  std::memcpy(bytes.data() + kStyleOffset, &style, sizeof style);
  return bytes;
}

// Listed from right to left, the order in which DoModal places them.
constexpr struct {
  int id;
  const char* text;
} kButtons[] = {{IDOK, "OK"}, {IDCANCEL, "Cancel"}, {static_cast<int>(ID_APPLY_NOW), "&Apply"}, {IDHELP, "Help"}};

}  // namespace

CPropertyPage::CPropertyPage(UINT idd, UINT idCaption) : CDialog(idd) {
  // Without a caption here, CreatePage takes the title of the page's template.
  if (idCaption) m_caption.LoadString(idCaption);
}

BOOL CPropertyPage::OnSetActive() {
  // On the first activation the window has just been made and CDialog::OnInitDialog has filled its
  // controls, so loading them again is left to later visits.
  if (!m_firstActive) UpdateData(FALSE);
  m_firstActive = false;
  return TRUE;
}

// FALSE, from input that fails validation, stops both a page change and Apply.
BOOL CPropertyPage::OnKillActive() { return UpdateData(TRUE); }

// An override can return FALSE to stop Apply and keep the sheet open.
BOOL CPropertyPage::OnApply() {
  OnOK();
  return TRUE;
}

void CPropertyPage::OnReset() { OnCancel(); }

void CPropertyPage::SetModified(BOOL changed) {
  m_modified = changed != FALSE;
  // A page can be marked before it belongs to a sheet.
  if (m_sheet) m_sheet->UpdateApplyButton();
}

CPropertySheet::CPropertySheet(UINT idCaption, CWnd* parent, UINT selectPage) : m_pParentWnd(parent) {
  if (idCaption) m_caption.LoadString(idCaption);
  m_psh.nStartPage = selectPage;
}

CPropertySheet::CPropertySheet(LPCSTR caption, CWnd* parent, UINT selectPage) : m_caption(caption), m_pParentWnd(parent) {
  m_psh.nStartPage = selectPage;
}

void CPropertySheet::AddPage(CPropertyPage* page) {
  page->m_sheet = this;
  // Just the pointer is stored, so the page must outlive its use by the sheet.
  m_pages.push_back(page);
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
  return index >= 0 && index < GetPageCount() ? m_pages[static_cast<std::size_t>(index)] : nullptr;
}

int CPropertySheet::GetPageIndex(CPropertyPage* page) const {
  auto it = std::find(m_pages.begin(), m_pages.end(), page);
  return it == m_pages.end() ? -1 : static_cast<int>(it - m_pages.begin());
}

void CPropertySheet::SetTitle(LPCSTR title, UINT) {
  m_caption = title;
  // Before the window exists the title is simply kept, and DoModal creates the frame with it.
  if (m_hWnd) SetWindowText(title);
}

// Called when a page is first activated, so a page the user does not visit gets no window.
HWND CPropertySheet::CreatePage(CPropertyPage* page) {
  lumora::ui::DialogTemplate parsed;
  auto bytes = PageTemplate(page->m_lpszTemplateName, &parsed);
  if (bytes.empty()) return nullptr;
  if (page->m_caption.IsEmpty()) page->m_caption = std::string(parsed.title.begin(), parsed.title.end());
  // AfxDlgProc takes the page from this slot at the window's first message; clearing it afterwards
  // covers a failed creation.
  lumora::afx::DialogBeingMade() = page;
  HWND hwnd = CreateDialogIndirectParamA(AfxGetResourceHandle(), bytes.data(), m_hWnd, AfxDlgProc, 0);
  lumora::afx::DialogBeingMade() = nullptr;
  return hwnd;
}

// Changes the page in a fixed order: the old page validates, the new one gets a window if it has
// none, then it accepts activation. The visible swap and m_active come last, so a refusal at any
// step leaves the old page showing.
BOOL CPropertySheet::SetActivePage(int index) {
  CPropertyPage* page = GetPage(index);
  if (!page) return FALSE;
  // Choosing the page already active succeeds without calling its handlers.
  if (index == m_active) return TRUE;
  CPropertyPage* old = GetActivePage();
  if (old && !old->OnKillActive()) return FALSE;
  if (!page->m_hWnd && !CreatePage(page)) return FALSE;
  // The window made above is kept but stays hidden, since PageTemplate removed WS_VISIBLE.
  if (!page->OnSetActive()) return FALSE;  // refused: asked again next time
  if (old) old->ShowWindow(SW_HIDE);
  page->ShowWindow(SW_SHOW);
  m_active = index;
  return TRUE;
}

void CPropertySheet::UpdateApplyButton() {
  bool modified = std::any_of(m_pages.begin(), m_pages.end(), [](CPropertyPage* p) { return p->m_modified; });
  // The button does not exist when the sheet was set up with PSH_NOAPPLYNOW.
  if (HWND apply = ::GetDlgItem(m_hWnd, static_cast<int>(ID_APPLY_NOW))) ::EnableWindow(apply, modified);
}

// The active page is validated first; the others went through OnKillActive when the user left
// them. Then the pages are applied in order, and the first refusal stops the run.
bool CPropertySheet::Apply() {
  CPropertyPage* active = GetActivePage();
  if (active && !active->OnKillActive()) return false;
  for (int i = 0; i < GetPageCount(); ++i) {
    CPropertyPage* page = m_pages[static_cast<std::size_t>(i)];
    // A page without a window was not opened, so it has no input to apply.
    if (!page->m_hWnd) continue;
    if (!page->OnApply()) {
      // Shows the user the page that refused. Pages before it have already been applied and stay
      // so.
      SetActivePage(i);
      return false;
    }
    page->m_modified = false;
  }
  UpdateApplyButton();
  return true;
}

BOOL CPropertySheet::OnInitDialog() {
  int count = GetPageCount();
  // Tries the start page and then the ones after it, wrapping round: with three pages and start
  // page 2 the order is 2, 0, 1. With no pages the loop body does not run, so there is no division
  // by zero.
  for (int k = 0; k < count; ++k)
    if (SetActivePage((static_cast<int>(m_psh.nStartPage) + k) % count)) break;
  return TRUE;
}

BOOL CPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (CWnd::OnCommand(wParam, lParam)) return TRUE;
  // BN_CLICKED is 0, so the commands Enter and Esc produce in a dialog pass this test too.
  if (HIWORD(wParam) != BN_CLICKED) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK:
      if (Apply()) EndDialog(IDOK);
      return TRUE;
    case IDCANCEL: {
      CPropertyPage* active = GetActivePage();
      // The active page alone may veto the cancel; after that, each page with a window is reset.
      if (active && !active->OnQueryCancel()) return TRUE;
      for (CPropertyPage* page : m_pages)
        if (page->m_hWnd) page->OnReset();
      EndDialog(IDCANCEL);
      return TRUE;
    }
    case ID_APPLY_NOW: Apply(); return TRUE;
    case IDHELP: {
      CPropertyPage* active = GetActivePage();
      WinHelp(HID_BASE_RESOURCE + (active ? active->m_nIDHelp : 0), HELP_CONTEXT);
      return TRUE;
    }
    default: return FALSE;
  }
}

LRESULT CPropertySheet::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  // The sheet has no dialog template, so DoModal sends this message itself once the frame is
  // ready.
  if (msg == WM_INITDIALOG) return OnInitDialog();
  if (msg == PSM_SETCURSEL) return SetActivePage(static_cast<int>(wParam));
  return CWnd::WindowProc(msg, wParam, lParam);
}

INT_PTR CPropertySheet::DoModal() {
  // The frame holds the largest page above a row of buttons.
  int cx = 0, cy = 0;
  for (CPropertyPage* page : m_pages) {
    lumora::ui::DialogTemplate parsed;
    // A page whose template cannot be read does not count towards the size.
    if (PageTemplate(page->m_lpszTemplateName, &parsed).empty()) continue;
    cx = std::max<int>(cx, parsed.cx);
    cy = std::max<int>(cy, parsed.cy);
  }
  HWND parent = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
  // Turns dialog units into pixels at 6 by 13 pixels per 4 by 8 units and adds room for borders
  // and buttons: a largest page of 200 by 100 units gives a frame of 316 by 226.
  HWND hwnd = CreateWindowExA(WS_EX_CONTROLPARENT, WC_DIALOG, m_caption, WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0,
                              cx * 3 / 2 + 16, cy * 13 / 8 + 64, parent, nullptr, AfxGetInstanceHandle(), nullptr);
  // Must come before SendMessage below, which reaches WindowProc through the attached handle.
  if (!hwnd || !SubclassWindow(hwnd)) return -1;
  int x = cx * 3 / 2 + 8;
  for (const auto& b : kButtons) {
    // Skipped buttons move on before x changes, so they leave no gap in the row.
    if (b.id == static_cast<int>(ID_APPLY_NOW) && (m_psh.dwFlags & PSH_NOAPPLYNOW)) continue;
    if (b.id == IDHELP && !(m_psh.dwFlags & PSH_HASHELP)) continue;
    // For a page 200 units wide x starts at 308, which puts OK at 228 and Cancel at 148.
    x -= 80;
    DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (b.id == IDOK ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    // Apply stays disabled until a page reports a change through SetModified.
    if (b.id == static_cast<int>(ID_APPLY_NOW)) style |= WS_DISABLED;
    CreateWindowExA(0, "Button", b.text, style, x, cy * 13 / 8 + 24, 75, 23, hwnd,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(b.id)), AfxGetInstanceHandle(), nullptr);
  }
  // Sent after the buttons exist, because a page that calls SetModified while being activated
  // needs the Apply button to be there.
  SendMessage(WM_INITDIALOG);
  INT_PTR result = lumora::ui::RunModalLoop(m_hWnd);
  DestroyWindow();
  // Makes the sheet ready to be shown again. With the old index left in place, SetActivePage would
  // return early and the new frame would have no page.
  m_active = -1;
  // The next run makes new page windows, which OnInitDialog fills again.
  for (CPropertyPage* page : m_pages) page->m_firstActive = true;
  return result;
}
