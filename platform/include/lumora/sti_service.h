// The Still Image service stand-in: the device control a driver is started
// with, the service loop that gathers a device's events, and the event
// monitor that starts the handler registered for an event.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "win/sti.h"
#include "win/threads.h"
#include "win/user.h"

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

// The Image class instance ("0000") that a device id or internal name
// ("{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\0000", the GUID in either case)
// names; empty for any other text. The instance becomes a key name, so one
// holding a backslash is refused.
std::string StiInstanceOf(std::string_view deviceId);

// Whether the monitor acts on the events of the installed instance (on unless
// IStillImageW::EnableHwNotifications turned it off). The state is kept in
// the device's driver key, so it holds across processes and restarts.
bool StiHwNotificationsEnabled(const std::string& instance);
// False when the instance is not installed.
bool SetStiHwNotifications(const std::string& instance, bool enabled);

// The command line the monitor starts for an event of the Image class
// instance ("0000"): the CmdLine of the event's default handler (else of its
// first handler with one) followed by " # /StiDevice:{6BDD1FC6-...}\0000
// /StiEvent:{GUID}". Empty when the device has no handler for the event, or
// when its default handler is the no-action handler.
std::string StiEventCommandLine(const std::string& instance, const GUID& event);

// What the monitor did with one event of a device.
enum class StiEventAction {
  Started,           // the handler's command line was started
  NotificationsOff,  // the device's hardware notifications are off
  NoAction,          // the default handler is WIA_EVENT_HANDLER_NO_ACTION
  NoHandler,         // no handler with a command line for the event
  StartFailed,       // CreateProcessA failed (the Win32 error in *error)
};
// Acts on an event as the monitor does: unless the device's notifications
// are off or its default handler is the no-action handler, starts the
// handler's command line through CreateProcessA and closes its handles.
StiEventAction DispatchStiEvent(const std::string& instance, const GUID& event, DWORD* error = nullptr);

// The monitor's window, of class "STIExe_Window_Class", which set-up finds
// and posts kStiMonitorRefresh (wParam 2, lParam 2) to after changing the
// devices' event settings. It runs on a thread of its own; every message
// kStiMonitorRefresh is counted and handed to onRefresh on that thread.
inline constexpr const char* kStiMonitorWindowClass = "STIExe_Window_Class";
inline constexpr UINT kStiMonitorRefresh = 0x0400 + 201;  // WM_USER + 201

class StiMonitorWindow {
 public:
  using Handler = std::function<void(WPARAM, LPARAM)>;
  explicit StiMonitorWindow(Handler onRefresh = {});
  ~StiMonitorWindow();  // Close()
  StiMonitorWindow(const StiMonitorWindow&) = delete;
  StiMonitorWindow& operator=(const StiMonitorWindow&) = delete;
  // Makes the window; false when it could not be made.
  bool Open();
  // Destroys the window and ends its thread.
  void Close();
  HWND Window() const { return hwnd_; }
  unsigned Refreshes() const { return refreshes_; }

 private:
  static DWORD WINAPI ThreadProc(LPVOID self);
  static LRESULT WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  Handler onRefresh_;
  HANDLE thread_ = nullptr, ready_ = nullptr;
  HWND hwnd_ = nullptr;
  std::atomic<unsigned> refreshes_{0};
};

}  // namespace lumora
