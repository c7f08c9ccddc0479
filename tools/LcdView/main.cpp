// The program: COM is ready while the static objects are built and until
// the process ends; the application runs its dialog.
#include "CLcdViewApp.h"
#include "lumora/sysroot.h"

namespace {

struct ComForProcess {
  ComForProcess() { CoInitialize(nullptr); }
  ~ComForProcess() { CoUninitialize(); }
} g_com;

CLcdViewApp theApp;

}  // namespace

int main() {
  lumora::SetProcessBitness(32);
  return AfxWinMain();
}
