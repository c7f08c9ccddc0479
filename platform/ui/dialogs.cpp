// Dialog boxes made from extended templates, the modal loop and the helpers
// that address a dialog's controls by id.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "dialog_template.h"
#include "front_end.h"
#include "lumora/dialog_driver.h"
#include "window_table.h"

namespace lumora::ui {
namespace {

std::mutex g_hookLock;
DialogHook& Hook() {
  // Allocated once and never freed, so the hook outlives the destruction of static objects at
  // exit.
  static auto* hook = new DialogHook;
  return *hook;
}

// Gives one byte per UTF-16 unit: U+00E9 becomes byte 0xE9, anything from 0x100 up becomes '?',
// and a surrogate pair gives two of them.
std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 0x100 ? static_cast<char>(c) : '?';
  return out;
}

// Base units of the dialog font: 6 × 13 pixels for the usual 8-point face.
void SetBaseUnits(HWND dlg, WORD pointSize) {
  auto w = FindLocalWindow(dlg);
  if (!w) return;
  int points = pointSize ? pointSize : 8;
  std::lock_guard guard(TableLock());
  // Adding 4 rounds to the nearest: 8 points give 52 / 8 = 6 and 108 / 8 = 13, 10 points give 64 /
  // 8 = 8 and 134 / 8 = 16.
  w->frame.baseX = (points * 6 + 4) / 8;
  w->frame.baseY = (points * 13 + 4) / 8;
}

RECT ToPixels(HWND dlg, short x, short y, short cx, short cy) {
  RECT r{x, y, x + cx, y + cy};
  MapDialogRect(dlg, &r);
  return r;
}

bool CreateControls(HWND dlg, HINSTANCE instance, const DialogTemplate& t) {
  for (const DialogItemTemplate& item : t.items) {
    std::string cls = item.windowClass.isOrdinal ? (PredefinedClassName(item.windowClass.ordinal)
                                                        ? PredefinedClassName(item.windowClass.ordinal)
                                                        : "")
                                                 : Narrow(item.windowClass.text);
    std::string title = item.title.isOrdinal ? "" : Narrow(item.title.text);
    RECT r = ToPixels(dlg, item.x, item.y, item.cx, item.cy);
    // Goes through int to extend the sign, so an id of 0xFFFFFFFF arrives as -1.
    auto id = static_cast<INT_PTR>(static_cast<int>(item.id));
    HWND control = CreateWindowExA(item.exStyle, cls.c_str(), title.c_str(), item.style | WS_CHILD, r.left, r.top,
                                   r.right - r.left, r.bottom - r.top, dlg, reinterpret_cast<HMENU>(id), instance,
                                   nullptr);
    if (!control) return false;
    if (item.title.isOrdinal) {
      // An icon id: the static or button shows that icon.
      HICON icon = LoadIconA(instance, MAKEINTRESOURCEA(item.title.ordinal));
      // STM_SETICON takes the icon from wParam and BM_SETIMAGE from lParam, so it is passed in
      // both.
      SendMessageA(control, cls == "Static" ? STM_SETICON : BM_SETIMAGE, reinterpret_cast<WPARAM>(icon),
                   reinterpret_cast<LPARAM>(icon));
    }
  }
  return true;
}

HWND FirstTabStop(HWND dlg) {
  for (HWND child : ChildrenOf(dlg)) {
    auto style = static_cast<DWORD>(GetWindowLongPtrA(child, GWL_STYLE));
    // Tests the control's own style bits, as the dialog is still hidden when this runs.
    if ((style & WS_TABSTOP) && !(style & WS_DISABLED) && (style & WS_VISIBLE)) return child;
  }
  return nullptr;
}

HWND CreateFromTemplate(HINSTANCE instance, const void* data, std::size_t size, HWND parent, DLGPROC proc,
                        LPARAM param) {
  auto t = ParseDialogTemplate(data, size);
  if (!t) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  std::string cls = t->windowClass.isOrdinal || t->windowClass.text.empty() ? WC_DIALOG : Narrow(t->windowClass.text);
  DWORD style = t->style;
  // Created hidden and without a size, since the conversion from dialog units needs the window's
  // base units. WS_VISIBLE is honoured at the end, once the controls exist and WM_INITDIALOG has
  // run.
  HWND dlg = CreateWindowExA(t->exStyle, cls.c_str(), Narrow(t->title).c_str(), style & ~WS_VISIBLE, 0, 0, 0, 0,
                             parent, nullptr, instance, nullptr);
  if (!dlg) return nullptr;
  // Set only now, so messages sent inside the dialog's own CreateWindowExA do not reach the dialog
  // procedure, but those sent to it while the controls are created can.
  SetWindowLongPtrA(dlg, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
  SetBaseUnits(dlg, t->pointSize);
  RECT frame = ToPixels(dlg, t->x, t->y, t->cx, t->cy);
  {
    // Writes the rectangle directly, without the WM_SIZE that MoveWindow sends. ToPixels comes
    // before the lock because MapDialogRect takes the table lock itself.
    auto w = FindLocalWindow(dlg);
    std::lock_guard guard(TableLock());
    w->rect = frame;
  }
  if (!CreateControls(dlg, instance, *t)) {
    // DestroyWindow may overwrite the last error, so the cause of the failure is kept across it.
    DWORD error = GetLastError();
    DestroyWindow(dlg);
    SetLastError(error);
    return nullptr;
  }
  HWND focus = FirstTabStop(dlg);
  // A nonzero answer asks for the default focus; zero means the procedure has placed it. The
  // handler may have destroyed the control, hence IsWindow.
  if (SendMessageA(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), param) && focus && IsWindow(focus))
    SetFocus(focus);
  if (!IsWindow(dlg)) return nullptr;  // WM_INITDIALOG ended it
  if (style & WS_VISIBLE) ShowWindow(dlg, SW_SHOW);
  return dlg;
}

const void* TemplateOf(HINSTANCE instance, LPCSTR name, std::size_t* size) {
  HRSRC res = FindResourceA(instance, name, RT_DIALOG);
  if (!res) return nullptr;
  *size = SizeofResource(instance, res);
  return LockResource(LoadResource(instance, res));
}

// Windows reads an in-memory template without knowing its size; so does
// this, trusting the caller's template to be whole.
constexpr std::size_t kUnknownSize = static_cast<std::size_t>(-1) / 2;

}  // namespace

void SetDialogHook(DialogHook hook) {
  std::lock_guard guard(g_hookLock);
  Hook() = std::move(hook);
}

// Shows the dialog and pumps messages until EndDialog sets `ended`, the window goes or WM_QUIT
// arrives. Returns the EndDialog result, or -1 when the dialog was not ended. Destroying the
// window is left to the caller.
INT_PTR RunModalLoop(HWND dlg) {
  auto w = FindLocalWindow(dlg);
  if (!w) return -1;
  FrontEndModalLoop drawn;
  {
    std::lock_guard guard(TableLock());
    w->frame.modal = true;
  }
  auto ended = [&] {
    std::lock_guard guard(TableLock());
    return w->frame.ended;
  };
  HWND owner = GetParent(dlg);
  // Only an owner disabled here is enabled again, so one that an outer modal dialog had already
  // disabled stays so.
  bool disabledOwner = owner && IsWindowEnabled(owner);
  if (disabledOwner) EnableWindow(owner, FALSE);
  // WM_INITDIALOG may already have called EndDialog; then the dialog is not shown, hook and loop
  // are skipped, and the stored result is returned.
  if (!ended()) ShowWindow(dlg, SW_SHOW);
  DialogHook hook;
  {
    std::lock_guard guard(g_hookLock);
    // Copied so that it runs without the lock and may itself call SetDialogHook.
    hook = Hook();
  }
  if (hook && !ended()) hook(dlg);
  while (!ended() && IsWindow(dlg)) {
    MSG m;
    BOOL got = GetMessageA(&m, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(m.wParam));  // for the loop outside
      break;
    }
    if (got < 0) break;
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  if (disabledOwner) EnableWindow(owner, TRUE);
  std::lock_guard guard(TableLock());
  w->frame.modal = false;
  return w->frame.ended ? w->frame.result : -1;
}

}  // namespace lumora::ui

HWND CreateDialogIndirectParamA(HINSTANCE hInstance, LPCVOID dlgTemplate, HWND parent, DLGPROC proc, LPARAM param) {
  return lumora::ui::CreateFromTemplate(hInstance, dlgTemplate, lumora::ui::kUnknownSize, parent, proc, param);
}

HWND CreateDialogParamA(HINSTANCE hInstance, LPCSTR templateName, HWND parent, DLGPROC proc, LPARAM param) {
  std::size_t size = 0;
  const void* data = lumora::ui::TemplateOf(hInstance, templateName, &size);
  return data ? lumora::ui::CreateFromTemplate(hInstance, data, size, parent, proc, param) : nullptr;
}

namespace {
INT_PTR RunModal(HWND dlg) {
  // Null covers both a failed creation and a dialog destroyed during WM_INITDIALOG.
  if (!dlg) return -1;
  INT_PTR result = lumora::ui::RunModalLoop(dlg);
  DestroyWindow(dlg);
  return result;
}
}  // namespace

INT_PTR DialogBoxIndirectParamA(HINSTANCE hInstance, LPCVOID dlgTemplate, HWND parent, DLGPROC proc, LPARAM param) {
  return RunModal(CreateDialogIndirectParamA(hInstance, dlgTemplate, parent, proc, param));
}

INT_PTR DialogBoxParamA(HINSTANCE hInstance, LPCSTR templateName, HWND parent, DLGPROC proc, LPARAM param) {
  return RunModal(CreateDialogParamA(hInstance, templateName, parent, proc, param));
}

BOOL EndDialog(HWND hDlg, INT_PTR result) {
  auto w = lumora::ui::FindLocalWindow(hDlg);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  {
    std::lock_guard guard(lumora::ui::TableLock());
    // Flag and result change under one lock, and before the wake-up message, so the loop finds
    // both set when it looks again. The window is only hidden here; RunModal destroys it.
    w->frame.ended = true;
    w->frame.result = result;
  }
  ShowWindow(hDlg, SW_HIDE);
  PostMessageA(hDlg, WM_NULL, 0, 0);  // wakes the modal loop
  return TRUE;
}

UINT GetDlgItemTextA(HWND hDlg, int id, LPSTR buf, int size) {
  HWND item = GetDlgItem(hDlg, id);
  if (!item) {
    if (buf && size > 0) buf[0] = '\0';
    return 0;
  }
  return static_cast<UINT>(GetWindowTextA(item, buf, size));
}

BOOL SetDlgItemTextA(HWND hDlg, int id, LPCSTR text) {
  HWND item = GetDlgItem(hDlg, id);
  return item ? SetWindowTextA(item, text) : FALSE;
}

UINT GetDlgItemInt(HWND hDlg, int id, BOOL* translated, BOOL isSigned) {
  char buf[32];
  if (translated) *translated = FALSE;
  if (!GetDlgItemTextA(hDlg, id, buf, sizeof buf)) return 0;
  char* end = nullptr;
  long long v = std::strtoll(buf, &end, 10);
  // Refuses text without a number, trailing characters such as "12a", a negative value when
  // unsigned, and values outside the range. *translated stays FALSE, which tells a refusal from a
  // real 0.
  if (end == buf || *end || (!isSigned && v < 0) || v > 0xFFFFFFFFll || v < -0x80000000ll) return 0;
  if (translated) *translated = TRUE;
  return static_cast<UINT>(v);
}

BOOL SetDlgItemInt(HWND hDlg, int id, UINT value, BOOL isSigned) {
  // 0xFFFFFFFF is written as "-1" when signed and "4294967295" otherwise.
  std::string text = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
  return SetDlgItemTextA(hDlg, id, text.c_str());
}

LRESULT SendDlgItemMessageA(HWND hDlg, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(hDlg, id);
  return item ? SendMessageA(item, msg, wParam, lParam) : 0;
}

BOOL CheckDlgButton(HWND hDlg, int id, UINT check) {
  HWND item = GetDlgItem(hDlg, id);
  if (!item) return FALSE;
  SendMessageA(item, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND hDlg, int id) { return static_cast<UINT>(SendDlgItemMessageA(hDlg, id, BM_GETCHECK, 0, 0)); }

BOOL CheckRadioButton(HWND hDlg, int first, int last, int check) {
  // Ids without a control are skipped; a `check` outside the range clears the whole group.
  for (int id = first; id <= last; ++id)
    if (HWND item = GetDlgItem(hDlg, id)) SendMessageA(item, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
  return TRUE;
}

BOOL MapDialogRect(HWND hDlg, LPRECT rect) {
  auto w = lumora::ui::FindLocalWindow(hDlg);
  if (!w || !rect) return FALSE;
  std::lock_guard guard(lumora::ui::TableLock());
  int bx = w->frame.baseX, by = w->frame.baseY;
  // A horizontal unit is a quarter of baseX, a vertical one an eighth of baseY: with 6 and 13, x
  // 40 becomes 60 and y 16 becomes 26. Multiplying first keeps precision: 3 * 6 / 4 is 4, while 3
  // * (6 / 4) would be 3.
  rect->left = rect->left * bx / 4;
  rect->right = rect->right * bx / 4;
  rect->top = rect->top * by / 8;
  rect->bottom = rect->bottom * by / 8;
  return TRUE;
}
