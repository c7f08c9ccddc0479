// BtnSwitch: switches a scanner's front-panel buttons off and on.
#include "CBtnSwitchApp.h"
#include "lumora/sysroot.h"

namespace {
CBtnSwitchApp theApp;
}  // namespace

int main() {
  lumora::SetProcessBitness(32);
  return AfxWinMain();
}
