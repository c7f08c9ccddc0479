/*
 * Sets up what the viewer finds on its machine and plays the client of its pipe.
 * InstallViewerMachine registers the scan manager and the scanner object, tells the first by
 * script to hand out the second, and writes the scanner's class key. SendPanelMessage opens,
 * writes and closes in one go, while OpenPanelPipe and WriteMessage let a test hold a connection.
 */
#include "viewer_machine.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "ScanManagerStandIn.h"
#include "ScannerFake.h"
#include "standin/install.h"
#include "standin/script.h"
#include "win/com.h"

namespace {

constexpr const char* kPipeName = "\\\\.\\pipe\\KQQLPanelEcho";
constexpr const char* kClassKey =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000";
constexpr auto kPatience = std::chrono::seconds(10);

}  // namespace

bool InstallViewerMachine() {
  if (standin::InstallComServer(scnmgr::kModuleName, KQSCNMGR_MODULE_FILE) != S_OK ||
      standin::InstallComServer(scannerfake::kModuleName, SCANNERFAKE_MODULE_FILE) != S_OK)
    return false;
  // A GUID in braces takes 38 characters, and the zero makes 39.
  OLECHAR fake[39] = {};
  StringFromGUID2(CLSID_ScannerFake, fake, 39);
  if (!standin::SetScriptString(scnmgr::kScanManagerScript, "ScannerClass", standin::Narrow(fake))) return false;
  HKEY key = nullptr;
  if (RegCreateKeyA(HKEY_LOCAL_MACHINE, kClassKey, &key) != ERROR_SUCCESS) return false;
  bool written = true;
  for (auto [name, value] : {std::pair{"FriendlyName", "KQ Lumora 5130"}, std::pair{"CreateFileName", "\\\\.\\usbscan0"}}) {
    // After a failed write the next value is skipped, but the key is still closed. The size of a
    // REG_SZ value includes its zero.
    written = written && RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                        static_cast<DWORD>(strlen(value) + 1)) == ERROR_SUCCESS;
  }
  RegCloseKey(key);
  return written;
}

HANDLE OpenPanelPipe() {
  auto until = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    HANDLE h = CreateFileA(kPipeName, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h != INVALID_HANDLE_VALUE) return h;
    if (std::chrono::steady_clock::now() >= until) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool WriteMessage(HANDLE pipe, const std::string& bytes) {
  DWORD done = 0;
  // A short write counts as a failure; an empty message succeeds with 0 bytes done.
  return WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) && done == bytes.size();
}

bool SendPanelMessage(const std::string& bytes) {
  HANDLE pipe = OpenPanelPipe();
  if (!pipe) return false;
  bool written = WriteMessage(pipe, bytes);
  CloseHandle(pipe);
  return written;
}
