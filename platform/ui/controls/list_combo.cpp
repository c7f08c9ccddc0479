// List boxes and combo boxes over one item list. A combo box's edit field is
// the window text; selecting an item copies its text there.
#include <iterator>
#include <optional>

#include "../window_table.h"
#include "controls.h"
#include "item_list.h"

namespace lumora::ui {
namespace {

// The state behind one list box or one combo box; both kinds of control use the same type.
struct ListState {
  ItemList items;
};

struct MessageOp {
  UINT msg;
  ListOp op;
};

// Pairs each list box message with its shared operation. A message missing from the table falls
// through to the switch in ListBoxProc.
constexpr MessageOp kListBoxOps[] = {
    {LB_ADDSTRING, ListOp::Add},         {LB_INSERTSTRING, ListOp::Insert},   {LB_DELETESTRING, ListOp::Delete},
    {LB_RESETCONTENT, ListOp::Reset},    {LB_SETCURSEL, ListOp::SetSel},      {LB_GETCURSEL, ListOp::GetSel},
    {LB_GETTEXT, ListOp::GetText},       {LB_GETTEXTLEN, ListOp::GetTextLen}, {LB_GETCOUNT, ListOp::Count},
    {LB_FINDSTRING, ListOp::Find},       {LB_FINDSTRINGEXACT, ListOp::FindExact},
    {LB_SELECTSTRING, ListOp::SelectString}, {LB_GETITEMDATA, ListOp::GetData}, {LB_SETITEMDATA, ListOp::SetData},
};

constexpr MessageOp kComboBoxOps[] = {
    {CB_ADDSTRING, ListOp::Add},          {CB_INSERTSTRING, ListOp::Insert},    {CB_DELETESTRING, ListOp::Delete},
    {CB_RESETCONTENT, ListOp::Reset},     {CB_SETCURSEL, ListOp::SetSel},       {CB_GETCURSEL, ListOp::GetSel},
    {CB_GETLBTEXT, ListOp::GetText},      {CB_GETLBTEXTLEN, ListOp::GetTextLen}, {CB_GETCOUNT, ListOp::Count},
    {CB_FINDSTRING, ListOp::Find},        {CB_FINDSTRINGEXACT, ListOp::FindExact},
    {CB_SELECTSTRING, ListOp::SelectString}, {CB_GETITEMDATA, ListOp::GetData}, {CB_SETITEMDATA, ListOp::SetData},
};

// The table's size is deduced from the array, so both tables can grow freely. An empty result
// means the message is not a list operation and the caller must handle it.
template <std::size_t N>
std::optional<ListOp> OpOf(const MessageOp (&table)[N], UINT msg) {
  for (const MessageOp& m : table)
    if (m.msg == msg) return m.op;
  return std::nullopt;
}

}  // namespace

LRESULT ListBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto state = StateOf<ListState>(hwnd);
  if (!state) return 0;
  // The sort style is read for each message, so a change of style affects later additions but does
  // not reorder the items already there.
  if (auto op = OpOf(kListBoxOps, msg))
    return RunListOp(state->items, *op, wParam, lParam, (StyleOf(hwnd) & LBS_SORT) != 0);
  // A list box reports focus changes only with LBS_NOTIFY; a combo box below reports them without
  // a style test.
  bool notify = (StyleOf(hwnd) & LBS_NOTIFY) != 0;
  switch (msg) {
    case WM_SETFOCUS: if (notify) NotifyParent(hwnd, LBN_SETFOCUS); return 0;
    case WM_KILLFOCUS: if (notify) NotifyParent(hwnd, LBN_KILLFOCUS); return 0;
    default: return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
}

LRESULT ComboBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto state = StateOf<ListState>(hwnd);
  if (!state) return 0;
  if (auto op = OpOf(kComboBoxOps, msg)) {
    // The result is kept before the window text is updated, so the sender gets the list
    // operation's answer and not that of WM_SETTEXT.
    LRESULT r = RunListOp(state->items, *op, wParam, lParam, (StyleOf(hwnd) & CBS_SORT) != 0);
    // These operations can change the selection, so the edit field is filled again from it. With
    // items "A" and "B", selecting 1 shows "B"; selecting 5 fails, clears the selection and so
    // empties the field. A SelectString without a match writes the text of the item still
    // selected.
    if (*op == ListOp::SetSel || *op == ListOp::SelectString || *op == ListOp::Reset) {
      const std::string* text = state->items.Text(state->items.Selection());
      // Goes straight to the default procedure, so setting the text does not enter ComboBoxProc
      // again.
      DefWindowProcA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text->c_str() : ""));
    }
    return r;
  }
  switch (msg) {
    case WM_SETFOCUS: NotifyParent(hwnd, CBN_SETFOCUS); return 0;
    case WM_KILLFOCUS: NotifyParent(hwnd, CBN_KILLFOCUS); return 0;
    default: return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
}

}  // namespace lumora::ui
