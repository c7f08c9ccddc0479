// Icon handles: each names the icon resource it was loaded from.
#pragma once

#include <string>

#include "win/user.h"

namespace lumora::ui {

struct IconInfo {
  HMODULE module = nullptr;  // null: a system icon
  WORD id = 0;               // 0 for a named icon
  std::string name;
  int cx = 0, cy = 0;
};

// What an icon handle stands for; false for a handle that is not one.
bool DescribeIcon(HICON icon, IconInfo* info);

}  // namespace lumora::ui
