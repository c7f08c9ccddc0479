// The window classes every process has without registering them.
#pragma once

#include <span>

#include "win/user.h"

namespace lumora::ui {

struct SystemClass {
  const char* name;
  WNDPROC proc;
  int windowExtra;
};

std::span<const SystemClass> SystemClasses();

}  // namespace lumora::ui
