// The viewer on a scripted machine for screenshots: the scanner's panel
// reads "READY" at start, then a client of the driver's kind sends a text
// (with a 0x14 the viewer strips) once the dialog is up. It runs until it is
// ended; screenshot.sh shows it under a virtual X server.
#include <string>
#include <thread>

#include "CLcdViewApp.h"
#include "ScannerFake.h"
#include "lumora/dialog_driver.h"
#include "lumora/sysroot.h"
#include "standin/script.h"
#include "viewer_machine.h"

namespace {

// The zero ends the message, as the driver sends it.
constexpr char kReceived[] = "COPY 2 OF 5 \x14" "COLOUR 300 DPI";

}  // namespace

int main() {
  lumora::SetProcessBitness(32);
  if (FAILED(CoInitialize(nullptr))) return 2;
  if (!InstallViewerMachine() || !standin::SetScriptString(scannerfake::kScannerFakeScript, "PanelString", "READY"))
    return 2;
  CLcdViewApp app;
  std::thread client;
  lumora::ui::SetDialogHook([&](HWND) {
    if (client.joinable()) return;
    client = std::thread([] { SendPanelMessage(std::string(kReceived, sizeof kReceived)); });
  });
  app.InitInstance();
  if (client.joinable()) client.join();
  CoUninitialize();
  return 0;
}
