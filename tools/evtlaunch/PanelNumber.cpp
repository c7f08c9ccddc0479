// The number on the scanner's panel, read under the scanner's process lock.
#include "Launcher.h"
#include "ScannerGuids.h"
#include "ScannerInterfaces.h"
#include "ScannerRecords.h"
#include "scanmanager/ScanManager.h"

namespace {

constexpr DWORD kContexts = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;
constexpr DWORD kPanelValueVariable = 4;
constexpr DWORD kLockTimeoutMs = 30000;

// Owns one COM reference. Locals are destroyed in reverse order, so the panel is released first,
// then the scanner, then the manager.
template <class T>
struct ComRef {
  T* p = nullptr;
  ~ComRef() {
    if (p) p->Release();
  }
  void** Out() { return reinterpret_cast<void**>(&p); }
};

}  // namespace

LONG QueryLcdNumber(const std::string& index) {
  ComRef<IKQScnMgr> manager;
  // Needs COM initialised on the calling thread, which main does before EvtLaunchMain.
  if (FAILED(CoCreateInstance(CLSID_KQScnMgr, nullptr, kContexts, IID_IKQScnMgr, manager.Out())) || !manager.p)
    return -1;
  // Widening character by character is enough, as the index is four ASCII digits.
  const std::u16string wideIndex(index.begin(), index.end());
  SCNMGR_DEVICE_INFO device{};
  if (FAILED(manager.p->GetDeviceByIndex(wideIndex.c_str(), &device))) return -1;
  // Ends the name within its buffer before it is passed on as a string.
  device.wszDevName[255] = 0;
  ComRef<IScanner> scanner;
  if (FAILED(CoCreateInstance(device.clsidScanner, nullptr, kContexts, IID_IScanner, scanner.Out())) || !scanner.p)
    return -1;
  DWORD session = 0, error = 0;
  if (FAILED(scanner.p->OpenScannerSession(device.wszDevName, device.wDevIOType, &session, &error))) return -1;
  // Once the session is open there is no early return: a missing panel interface or failed read
  // keeps -1 and still reaches CloseScannerSession.
  LONG number = -1;
  ComRef<IControlPanel> panel;
  if (SUCCEEDED(scanner.p->QueryInterface(IID_IControlPanel, panel.Out())) && panel.p) {
    scanner.p->LockScanner(session, T_LOCK_PROCESS, kLockTimeoutMs, &error);
    DWORD value = 0;
    error = 0;
    if (SUCCEEDED(panel.p->GetControlPanelValue(session, kPanelValueVariable, &value, &error)))
      number = static_cast<LONG>(value);
    // Unlocking comes before the close because it needs the open session.
    scanner.p->UnlockScanner(session, &error);
  }
  scanner.p->CloseScannerSession(session, &error);
  return number;
}
