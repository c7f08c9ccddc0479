// Static texts (and icons), and single-line edits.
#include <algorithm>
#include <utility>

#include "../window_table.h"
#include "controls.h"

namespace lumora::ui {
namespace {

struct StaticState {
  HICON icon = nullptr;
};

// The selection is a pair of text offsets; EM_SETSEL keeps selStart at or below selEnd, and equal
// values mean nothing is selected.
struct EditState {
  int selStart = 0, selEnd = 0;
  int limit = 0x7FFFFFFE;
};

}  // namespace

LRESULT StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto state = StateOf<StaticState>(hwnd);
  if (!state) return 0;
  switch (msg) {
    // Returns the icon shown before and destroys nothing, so the caller decides what becomes of
    // it.
    case STM_SETICON: return reinterpret_cast<LRESULT>(std::exchange(state->icon, reinterpret_cast<HICON>(wParam)));
    case STM_GETICON: return reinterpret_cast<LRESULT>(state->icon);
    default: return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
}

LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto state = StateOf<EditState>(hwnd);
  if (!state) return 0;
  switch (msg) {
    case WM_SETTEXT: {
      // A single-line edit reports every change of its text, the program's
      // own included.
      LRESULT r = DefWindowProcA(hwnd, msg, wParam, lParam);
      // The new text is stored and the selection reset before the parent hears of it, so an
      // EN_CHANGE handler sees both in their final state.
      state->selStart = state->selEnd = 0;
      if (!(StyleOf(hwnd) & ES_MULTILINE)) NotifyParent(hwnd, EN_CHANGE);
      return r;
    }
    case EM_SETSEL: {
      // A start of -1 removes the selection; an end of -1 (or past the text)
      // is the end of the text.
      int length = GetWindowTextLengthA(hwnd);
      // Narrowing to LONG makes -1 negative again even if it arrives as 0xFFFFFFFF in a 64-bit
      // parameter.
      auto start = static_cast<int>(static_cast<LONG>(wParam));
      auto end = static_cast<int>(static_cast<LONG>(lParam));
      if (start < 0) {
        state->selStart = state->selEnd;
        return 0;
      }
      if (end < 0 || end > length) end = length;
      // Both ends are brought within the text and then ordered. With length 10, (0, -1) gives 0 to
      // 10, (8, 3) gives 3 to 8, and (20, 30) gives an empty selection at 10.
      start = std::min(start, length);
      state->selStart = std::min(start, end);
      state->selEnd = std::max(start, end);
      return 0;
    }
    case EM_GETSEL:
      if (wParam) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(state->selStart);
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(state->selEnd);
      // Each half of the result has only 16 bits, so an offset of 70000 shows up as 4464; the
      // optional pointers receive the full values.
      return MAKELPARAM(static_cast<WORD>(state->selStart), static_cast<WORD>(state->selEnd));
    case EM_SCROLLCARET: return TRUE;
    // A limit of 0 stands for the largest one, the same value a new edit starts with.
    case EM_LIMITTEXT: state->limit = wParam ? static_cast<int>(wParam) : 0x7FFFFFFE; return 0;
    case EM_SETREADONLY: {
      DWORD style = StyleOf(hwnd);
      style = wParam ? (style | ES_READONLY) : (style & ~ES_READONLY);
      SetWindowLongPtrA(hwnd, GWL_STYLE, static_cast<LONG_PTR>(style));
      return TRUE;
    }
    case WM_SETFOCUS: NotifyParent(hwnd, EN_SETFOCUS); return 0;
    case WM_KILLFOCUS: NotifyParent(hwnd, EN_KILLFOCUS); return 0;
    default: return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
}

}  // namespace lumora::ui
