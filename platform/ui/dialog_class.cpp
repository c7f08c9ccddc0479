// The dialog class "#32770" and its procedure, and the table of system
// classes.
#include "controls/controls.h"
#include "system_classes.h"

namespace {

// Messages whose answer is the dialog procedure's return value itself rather
// than the DWLP_MSGRESULT slot.
bool AnswersDirectly(UINT msg) { return msg == WM_INITDIALOG || msg == WM_QUERYDRAGICON; }

constexpr lumora::ui::SystemClass kSystemClasses[] = {
    {WC_DIALOG, DefDlgProcA, DLGWINDOWEXTRA},
    {"Button", lumora::ui::ButtonProc, 0},
    {"Static", lumora::ui::StaticProc, 0},
    {"Edit", lumora::ui::EditProc, 0},
    {"ListBox", lumora::ui::ListBoxProc, 0},
    {"ComboBox", lumora::ui::ComboBoxProc, 0},
    {WC_TREEVIEWA, lumora::ui::TreeViewProc, 0},
};

}  // namespace

namespace lumora::ui {
std::span<const SystemClass> SystemClasses() { return kSystemClasses; }
}  // namespace lumora::ui

LRESULT DefDlgProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrA(hwnd, DWLP_DLGPROC));
  if (proc) {
    SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, 0);
    INT_PTR handled = proc(hwnd, msg, wParam, lParam);
    if (handled) return AnswersDirectly(msg) ? handled : GetWindowLongPtrA(hwnd, DWLP_MSGRESULT);
  }
  if (msg == WM_CLOSE) {
    // As the Cancel button would: the dialog decides whether it ends.
    PostMessageA(hwnd, WM_COMMAND, IDCANCEL, 0);
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}
