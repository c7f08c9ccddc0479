// evtlaunch: started by the Still Image event monitor for a scanner button.
// COM is ready for the whole process; the exit code keeps all 32 bits.
#include "EvtLaunch.h"
#include "lumora/sysroot.h"
#include "win/com.h"
#include "windows.h"

int main() {
  lumora::SetProcessBitness(32);
  CoInitialize(nullptr);
  const int code = EvtLaunchMain(GetCommandLineA());
  CoUninitialize();
  ExitProcess(static_cast<UINT>(code));
}
