// The Still Image service stand-in: the device control a driver is started
// with, the service loop that gathers a device's events, and the event
// monitor that starts the handler registered for an event.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "win/sti.h"
#include "win/threads.h"

namespace lumora {

// A device control naming portName (e.g. u"\\\\.\\usbscan0"); one reference.
IStiDeviceControl* CreateStiDeviceControl(const std::u16string& portName);

// The service loop of one started driver, on a thread of its own. With
// STI_GENCAP_NOTIFICATIONS it hands the driver an event, waits on it and asks
// GetNotificationData; with STI_GENCAP_POLLING_NEEDED it asks GetStatus every
// pollMs for the events state and, when one is pending, GetNotificationData.
// Every non-null event GUID goes to onEvent (on the loop's thread).
class StiEventLoop {
 public:
  using Handler = std::function<void(const GUID&)>;
  StiEventLoop(IStiUSD* usd, DWORD capabilities, Handler onEvent, DWORD pollMs = 1000);
  ~StiEventLoop();  // Stop()
  StiEventLoop(const StiEventLoop&) = delete;
  StiEventLoop& operator=(const StiEventLoop&) = delete;
  // False when the capabilities ask for neither mode or the driver refuses the handle.
  bool Start();
  // Ends the loop; in interrupt mode the driver then gets SetNotificationHandle(NULL).
  void Stop();

 private:
  static DWORD WINAPI ThreadProc(LPVOID self);
  void Run();
  IStiUSD* usd_;
  DWORD caps_;
  Handler onEvent_;
  DWORD pollMs_;
  HANDLE notify_ = nullptr, stop_ = nullptr, thread_ = nullptr;
};

// The Image class key, under HKEY_LOCAL_MACHINE.
inline constexpr const char* kImageClassKey =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";

// The command line the monitor starts for an event of the Image class
// instance ("0000"): the CmdLine of the event's default handler (else of its
// first handler with one) followed by " # /StiDevice:{6BDD1FC6-...}\0000
// /StiEvent:{GUID}". Empty when the device has no handler for the event.
std::string StiEventCommandLine(const std::string& instance, const GUID& event);
// Starts that command line through CreateProcessA and closes its handles.
// False, with the Win32 error, when there is none (ERROR_NOT_FOUND) or the
// start failed.
bool LaunchStiEventHandler(const std::string& instance, const GUID& event, DWORD* error);

}  // namespace lumora
