// Interlocked operations, events and waits, system threads with their
// handles and objects, and the remove lock.
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "kernel.h"

namespace wdm::sim {
namespace {

// One lock and one condition for every dispatcher object: waits re-check
// their object whenever any object is signalled.
std::mutex& WaitMutex() {
  // Never destroyed, because detached threads may still lock it while the process exits.
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::condition_variable& WaitChanged() {
  static auto* changed = new std::condition_variable;
  return *changed;
}
// Counts waits on thread objects that are in progress; guarded by WaitMutex.
int g_threadWaiters = 0;

// The header must stay the first member, since KeWaitForSingleObject treats the object pointer as
// a pointer to its header.
struct KTHREAD_OBJECT {
  DISPATCHER_HEADER Header;  // signalled when the thread has ended
  LONG volatile references;
};

// Kernel handles to thread objects.
std::mutex g_handleMutex;
// Each entry owns one reference to its thread object, given up in ZwClose.
std::unordered_map<HANDLE, KTHREAD_OBJECT*> g_handles;
ULONG_PTR g_nextHandle = 0x80000004;

// Thrown by PsTerminateSystemThread and caught where the thread began.
struct ThreadTermination {};

void Dereference(KTHREAD_OBJECT* thread) {
  if (InterlockedDecrement(&thread->references) != 0) return;
  delete thread;
  detail::NoteThreadObject(-1);
}

}  // namespace

// Lets a caller hold back until others have really entered a wait on a thread;
// KeWaitForSingleObject notifies as it raises the count.
void WaitForThreadWaiters(int count) {
  std::unique_lock lock(WaitMutex());
  WaitChanged().wait(lock, [&] { return g_threadWaiters >= count; });
}

}  // namespace wdm::sim

LONG InterlockedExchange(LONG volatile* target, LONG value) { return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST); }
// Increment and decrement return the new value, which is what the tests for zero rely on; the
// exchange and OR functions return the old one.
LONG InterlockedIncrement(LONG volatile* target) { return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedDecrement(LONG volatile* target) { return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST); }
CHAR InterlockedExchange8(CHAR volatile* target, CHAR value) { return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST); }
CHAR InterlockedOr8(CHAR volatile* target, CHAR value) { return __atomic_fetch_or(target, value, __ATOMIC_SEQ_CST); }
PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

void KeInitializeEvent(PRKEVENT event, EVENT_TYPE type, BOOLEAN state) {
  std::lock_guard lock(wdm::sim::WaitMutex());
  event->Header = {};
  event->Header.Type = static_cast<UCHAR>(type);
  event->Header.Size = sizeof(KEVENT) / sizeof(LONG);
  event->Header.SignalState = state ? 1 : 0;
}

LONG KeSetEvent(PRKEVENT event, KPRIORITY, BOOLEAN) {
  wdm::sim::detail::CheckIrql(DISPATCH_LEVEL, "KeSetEvent");
  LONG previous;
  {
    std::lock_guard lock(wdm::sim::WaitMutex());
    previous = event->Header.SignalState;
    event->Header.SignalState = 1;
  }
  // All waiters are woken because they share one condition, and a single wake could go to a wait
  // on another object. The event is not touched once the lock is released, so a woken waiter may
  // destroy it.
  wdm::sim::WaitChanged().notify_all();
  return previous;
}

NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER timeout) {
  // A zero timeout only polls, so it is allowed above APC_LEVEL; a null timeout waits without
  // limit.
  bool blocking = !timeout || timeout->QuadPart != 0;
  if (blocking) wdm::sim::detail::CheckIrql(APC_LEVEL, "KeWaitForSingleObject");
  auto* header = static_cast<DISPATCHER_HEADER*>(object);
  std::unique_lock lock(wdm::sim::WaitMutex());
  // Catches memory that was never initialised as an event or thread. The lock is dropped first so
  // the fault is reported outside it.
  if (header->Type != NotificationEvent && header->Type != SynchronizationEvent && header->Type != ThreadObject) {
    lock.unlock();
    wdm::sim::ReportFault("KeWaitForSingleObject on an object that is not set up");
    return STATUS_INVALID_PARAMETER;
  }
  auto signalled = [&] { return header->SignalState != 0; };
  bool isThread = header->Type == ThreadObject;
  if (isThread) ++wdm::sim::g_threadWaiters;
  if (isThread) wdm::sim::WaitChanged().notify_all();
  bool got;
  if (!timeout) {
    wdm::sim::WaitChanged().wait(lock, signalled);
    got = true;
  } else {
    // Relative times are negative, in 100 ns units.
    auto span = std::chrono::nanoseconds(timeout->QuadPart < 0 ? -timeout->QuadPart * 100 : 0);
    // A timeout of -10000 becomes 1,000,000 ns, or 1 ms.
    got = wdm::sim::WaitChanged().wait_for(lock, span, signalled);
  }
  if (isThread) --wdm::sim::g_threadWaiters;
  if (!got) return STATUS_TIMEOUT;
  // Cleared under the same lock hold that saw it set, so one signal lets one waiter through.
  // Notification events and ended threads stay signalled.
  if (header->Type == SynchronizationEvent) header->SignalState = 0;
  return STATUS_SUCCESS;
}

NTSTATUS PsCreateSystemThread(PHANDLE threadHandle, ULONG, POBJECT_ATTRIBUTES, HANDLE, PCLIENT_ID,
                              PKSTART_ROUTINE startRoutine, PVOID startContext) {
  using namespace wdm::sim;
  detail::CheckIrql(PASSIVE_LEVEL, "PsCreateSystemThread");
  NTSTATUS status;
  if (detail::ShouldFail(Call::CreateSystemThread, &status)) return status;
  auto* thread = new KTHREAD_OBJECT{};
  thread->Header.Type = ThreadObject;
  thread->references = 2;  // the handle's and the running thread's own
  detail::NoteThreadObject(+1);
  {
    // The handle is stored and registered before the thread starts, so the start routine can
    // already find it.
    std::lock_guard lock(g_handleMutex);
    *threadHandle = reinterpret_cast<HANDLE>(g_nextHandle);
    g_nextHandle += 4;
    g_handles[*threadHandle] = thread;
  }
  // Counted before the thread exists, or a quick thread could be noted as ended before it was
  // noted as started.
  detail::NoteThreadStarted();
  std::thread([thread, startRoutine, startContext] {
    try {
      startRoutine(startContext);
    } catch (const ThreadTermination&) {
    }
    // Counted as ended before anyone waiting can see it signalled; its own
    // reference goes under the wait lock, so a waiter that wakes owns the rest.
    detail::NoteThreadEnded();
    {
      std::lock_guard lock(WaitMutex());
      thread->Header.SignalState = 1;
      // Reaches zero here only if the handle was closed and no object reference is left; otherwise
      // the last of those holders deletes the object.
      if (InterlockedDecrement(&thread->references) == 0) {
        delete thread;
        detail::NoteThreadObject(-1);
      }
    }
    WaitChanged().notify_all();
  }).detach();
  return STATUS_SUCCESS;
}

// Leaves by exception, which unwinds the caller's frames up to the handler in
// PsCreateSystemThread. It must therefore be called on a thread begun there, and a catch-all in
// between would stop it.
NTSTATUS PsTerminateSystemThread(NTSTATUS) {
  wdm::sim::detail::CheckIrql(PASSIVE_LEVEL, "PsTerminateSystemThread");
  throw wdm::sim::ThreadTermination{};
}

NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK, POBJECT_TYPE, KPROCESSOR_MODE, PVOID* object,
                                   POBJECT_HANDLE_INFORMATION) {
  std::lock_guard lock(wdm::sim::g_handleMutex);
  auto it = wdm::sim::g_handles.find(handle);
  if (it == wdm::sim::g_handles.end()) return STATUS_INVALID_PARAMETER;
  // Taken while the handle lock is held, so a ZwClose on another thread cannot drop the last
  // reference between lookup and increment. The caller owes an ObDereferenceObject.
  InterlockedIncrement(&it->second->references);
  *object = it->second;
  return STATUS_SUCCESS;
}

LONG_PTR ObDereferenceObject(PVOID object) {
  auto* thread = static_cast<wdm::sim::KTHREAD_OBJECT*>(object);
  // Worked out first because Dereference may delete the object.
  LONG_PTR left = thread->references - 1;
  wdm::sim::Dereference(thread);
  return left;
}

NTSTATUS ZwClose(HANDLE handle) {
  wdm::sim::KTHREAD_OBJECT* thread;
  {
    std::lock_guard lock(wdm::sim::g_handleMutex);
    auto it = wdm::sim::g_handles.find(handle);
    if (it == wdm::sim::g_handles.end()) return STATUS_INVALID_PARAMETER;
    thread = it->second;
    // Erasing under the lock means only one caller can give up the handle's reference. A running
    // thread keeps its own and carries on.
    wdm::sim::g_handles.erase(it);
  }
  wdm::sim::Dereference(thread);
  return STATUS_SUCCESS;
}

void IoInitializeRemoveLockEx(PIO_REMOVE_LOCK lock, ULONG, ULONG, ULONG, ULONG removeLockSize) {
  NT_ASSERT(removeLockSize == sizeof(IO_REMOVE_LOCK));
  lock->Removed = FALSE;
  // The initial 1 is a bias that keeps the count above zero until removal begins.
  lock->IoCount = 1;
  KeInitializeEvent(&lock->RemoveEvent, NotificationEvent, FALSE);
}

NTSTATUS IoAcquireRemoveLock(PIO_REMOVE_LOCK lock, PVOID tag) {
  // Counts first and looks at Removed second. The other way round, a removal could start and
  // finish between the two steps and the caller would enter a removed device.
  InterlockedIncrement(&lock->IoCount);
  if (__atomic_load_n(&lock->Removed, __ATOMIC_SEQ_CST)) {
    // Backing out may be the last decrement, so it has to signal as a release would. After a
    // failure the caller holds nothing and must not release.
    if (InterlockedDecrement(&lock->IoCount) == 0) KeSetEvent(&lock->RemoveEvent, IO_NO_INCREMENT, FALSE);
    return STATUS_DELETE_PENDING;
  }
  wdm::sim::detail::NoteLockAcquired(lock, tag);
  return STATUS_SUCCESS;
}

void IoReleaseRemoveLock(PIO_REMOVE_LOCK lock, PVOID tag) {
  wdm::sim::detail::NoteLockReleased(lock, tag);
  if (InterlockedDecrement(&lock->IoCount) == 0) KeSetEvent(&lock->RemoveEvent, IO_NO_INCREMENT, FALSE);
}

// The caller must hold the lock once itself. With one other holder the count is 3: dropping the
// bias gives 2, the caller's release 1, and the other's release 0, which signals the event.
// Removed is set first so that no new holder gets in, and the event stays signalled if zero is
// reached before the wait.
void IoReleaseRemoveLockAndWait(PIO_REMOVE_LOCK lock, PVOID tag) {
  wdm::sim::detail::CheckIrql(PASSIVE_LEVEL, "IoReleaseRemoveLockAndWait");
  __atomic_store_n(&lock->Removed, TRUE, __ATOMIC_SEQ_CST);
  // Needs no test for zero, as the caller's own hold is still counted.
  InterlockedDecrement(&lock->IoCount);  // the bias set up at initialisation
  IoReleaseRemoveLock(lock, tag);
  KeWaitForSingleObject(&lock->RemoveEvent, Executive, KernelMode, FALSE, nullptr);
}
