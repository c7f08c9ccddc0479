// Events, system threads and the remove lock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "wdm/sim.h"
#include "wdm/wdm.h"

namespace {

using testing::IsEmpty;

TEST(Events, SynchronizationEventReleasesOneWaitAndResets) {
  struct Case {
    EVENT_TYPE type;
    NTSTATUS secondWait;
  };
  for (Case c : {Case{SynchronizationEvent, STATUS_TIMEOUT}, Case{NotificationEvent, STATUS_SUCCESS}}) {
    KEVENT event;
    KeInitializeEvent(&event, c.type, FALSE);
    // A zero timeout makes each wait a poll, so an unsignaled event returns STATUS_TIMEOUT instead
    // of hanging the test.
    LARGE_INTEGER now{};
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &now), STATUS_TIMEOUT);
    KeSetEvent(&event, IO_NO_INCREMENT, FALSE);
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &now), STATUS_SUCCESS);
    // The wait before this one consumed the signal of a synchronization event, while a
    // notification event stays set until it is reset.
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &now), c.secondWait);
  }
}

TEST(Events, BlockingWaitAboveApcLevelIsAFault) {
  wdm::sim::Reset();
  KEVENT event;
  // The event starts signaled so that the wait without a timeout can return. The fault is about
  // the IRQL it is called at, not about really blocking.
  KeInitializeEvent(&event, NotificationEvent, TRUE);
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
  // IRQL is kept per thread, so later tests on this thread would otherwise still run at
  // DISPATCH_LEVEL.
  KeLowerIrql(old);
  EXPECT_EQ(wdm::sim::Faults().size(), 1u);
  wdm::sim::Reset();
}

struct Worker {
  KEVENT go;
  std::atomic<int> rounds{0};
};

void WorkerRoutine(PVOID context) {
  auto* w = static_cast<Worker*>(context);
  NT_ASSERT(KeGetCurrentIrql() == PASSIVE_LEVEL);
  for (;;) {
    KeWaitForSingleObject(&w->go, Executive, KernelMode, FALSE, nullptr);
    // PsTerminateSystemThread does not return, which is the only way out of the loop and keeps
    // rounds at exactly 3.
    if (++w->rounds == 3) PsTerminateSystemThread(STATUS_SUCCESS);
  }
}

TEST(Threads, SystemThreadEndsAndItsObjectIsWaitable) {
  wdm::sim::Reset();
  Worker w;
  KeInitializeEvent(&w.go, SynchronizationEvent, FALSE);
  HANDLE handle;
  ASSERT_EQ(PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, WorkerRoutine, &w),
            STATUS_SUCCESS);
  PVOID thread;
  // The object reference has to be taken while the handle is still open. It is what keeps the
  // thread waitable after ZwClose.
  ASSERT_EQ(ObReferenceObjectByHandle(handle, THREAD_ALL_ACCESS, nullptr, KernelMode, &thread, nullptr),
            STATUS_SUCCESS);
  ZwClose(handle);
  // Sets that arrive before the worker wakes merge into one signal, so three calls might not give
  // three rounds. The setter therefore repeats until the worker has counted them.
  std::thread setter([&] {
    while (w.rounds < 3) {
      KeSetEvent(&w.go, IO_NO_INCREMENT, FALSE);
      std::this_thread::yield();
    }
  });
  KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, nullptr);
  setter.join();
  ObDereferenceObject(thread);
  EXPECT_EQ(w.rounds, 3);
  EXPECT_THAT(wdm::sim::Leftovers(), IsEmpty());
}

TEST(Threads, InjectedCreationFailureReturnsItsStatus) {
  wdm::sim::Reset();
  wdm::sim::FailCalls(wdm::sim::Call::CreateSystemThread, STATUS_INSUFFICIENT_RESOURCES);
  HANDLE handle = nullptr;
  // The null context would be dereferenced if WorkerRoutine ever ran, so the injected failure must
  // come before any thread starts.
  EXPECT_EQ(PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, WorkerRoutine, nullptr),
            STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(wdm::sim::LiveThreads(), 0u);
}

TEST(RemoveLock, ReleaseAndWaitWaitsForHoldersAndRefusesNewOnes) {
  wdm::sim::Reset();
  IO_REMOVE_LOCK lock;
  IoInitializeRemoveLockEx(&lock, 0, 0, 0, sizeof lock);
  int a, b, c;
  ASSERT_EQ(IoAcquireRemoveLock(&lock, &a), STATUS_SUCCESS);
  ASSERT_EQ(IoAcquireRemoveLock(&lock, &b), STATUS_SUCCESS);
  std::atomic<bool> released{false};
  std::thread remover([&] {
    IoReleaseRemoveLockAndWait(&lock, &a);
    released = true;
  });
  while (IoAcquireRemoveLock(&lock, &c) == STATUS_SUCCESS) IoReleaseRemoveLock(&lock, &c);
  // The loop ends once an acquire is refused, so removal has begun by now, yet the hold of b must
  // still keep the remover waiting.
  EXPECT_FALSE(released);
  IoReleaseRemoveLock(&lock, &b);
  remover.join();
  EXPECT_TRUE(released);
  IoReleaseRemoveLock(&lock, &c);  // never held
  EXPECT_EQ(wdm::sim::Faults().size(), 1u);
  wdm::sim::Reset();
}

}  // namespace
