// The service loop: interrupt mode waits on the event the driver signals;
// polling mode asks the driver's status.
#include "lumora/sti_service.h"
#include "win/kernel.h"

namespace lumora {

StiEventLoop::StiEventLoop(IStiUSD* usd, DWORD capabilities, Handler onEvent, DWORD pollMs)
    : usd_(usd), caps_(capabilities), onEvent_(std::move(onEvent)), pollMs_(pollMs) {}

StiEventLoop::~StiEventLoop() { Stop(); }

bool StiEventLoop::Start() {
  // Start refuses while a thread exists, without a driver, and for a device that has neither
  // capability bit.
  if (thread_ || !usd_ || !(caps_ & (STI_GENCAP_NOTIFICATIONS | STI_GENCAP_POLLING_NEEDED))) return false;
  stop_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Notifications win when both bits are set: Run takes a non-null notify_ as the sign of
  // interrupt mode, and pollMs_ then goes unused.
  if (caps_ & STI_GENCAP_NOTIFICATIONS) {
    notify_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (FAILED(usd_->SetNotificationHandle(notify_))) {
      CloseHandle(notify_), CloseHandle(stop_);
      notify_ = stop_ = nullptr;
      return false;
    }
  }
  thread_ = CreateThread(nullptr, 0, &StiEventLoop::ThreadProc, this, 0, nullptr);
  return thread_ != nullptr;
}

void StiEventLoop::Stop() {
  if (!thread_) return;
  // The order matters: the thread must have ended before the handles it waits on are closed, and
  // the driver must give up notify_ before that event is closed.
  SetEvent(stop_);
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  thread_ = nullptr;
  if (notify_) {
    usd_->SetNotificationHandle(nullptr);
    CloseHandle(notify_);
    notify_ = nullptr;
  }
  CloseHandle(stop_);
  stop_ = nullptr;
}

DWORD WINAPI StiEventLoop::ThreadProc(LPVOID self) {
  static_cast<StiEventLoop*>(self)->Run();
  return 0;
}

void StiEventLoop::Run() {
  const bool interrupt = notify_ != nullptr;
  const HANDLE waits[2] = {stop_, notify_};
  for (;;) {
    // When polling, the wait on stop_ doubles as the timer, so a timeout leads to GetStatus. In
    // interrupt mode stop_ comes first in the array, so it wins when both events are signalled.
    DWORD w = interrupt ? WaitForMultipleObjects(2, waits, FALSE, INFINITE) : WaitForSingleObject(stop_, pollMs_);
    if (w == WAIT_OBJECT_0) return;
    if (!interrupt) {
      STI_DEVICE_STATUS status{};
      status.dwSize = sizeof status;
      status.StatusMask = STI_DEVSTATUS_EVENTS_STATE;
      if (FAILED(usd_->GetStatus(&status)) || !(status.dwEventHandlingState & STI_EVENTHANDLING_PENDING)) continue;
    } else if (w != WAIT_OBJECT_0 + 1) {
      return;
    }
    STINOTIFY note{};
    note.dwSize = sizeof note;
    // The handler runs on this thread, so it must not call Stop, which waits for the thread to
    // end.
    if (SUCCEEDED(usd_->GetNotificationData(&note)) && note.dwSize && !IsEqualGUID(note.guidNotificationCode, GUID_NULL))
      onEvent_(note.guidNotificationCode);
  }
}

}  // namespace lumora
