// A message box as a person sees it: the icon and text above, the buttons in
// a row below; the answer goes to `done` once a button (or Escape, or the
// close box, where the box has a way out) is chosen.
#pragma once

#include <functional>

#include "../front_end.h"

namespace lumora::ui::x11 {

// Shows the box on the toolkit's thread; the window deletes itself after
// answering.
void ShowMessageBox(const MessageBoxRequest& box, std::function<void(int answer)> done);

}  // namespace lumora::ui::x11
