// btnpanel: assigns the scanner's front-panel buttons to document-scan
// profiles and shows the scanner's counters and maintenance record.
#include "PadConfApp.h"
#include "lumora/sysroot.h"

namespace {
CPadConfApp theApp;
}  // namespace

int main() {
  lumora::SetProcessBitness(32);
  return AfxWinMain();
}
