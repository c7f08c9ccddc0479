// The maker's button-support library as the co-installer calls it: it
// records each call of UpdateButtonSupport under "kqdreg32".
#include <string>

#include "standin/script.h"
#include "win/types.h"

extern "C" __attribute__((visibility("default"))) void UpdateButtonSupport(HWND window, HINSTANCE module,
                                                                            LPSTR command, int show) {
  standin::Record("kqdreg32", {"UpdateButtonSupport", window ? "window" : "0", module ? "module" : "0",
                               command ? command : "<null>", std::to_string(show)});
}
