// Named objects: one name space per system root, shared by its processes; what
// a process that dies holds comes back.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "child.h"
#include "windows.h"

namespace {

using kernel_test::CloseProcess;
using kernel_test::StartChild;

TEST(NamedObjects, NamesAreOneMachineWideSpace) {
  HANDLE a = CreateSemaphoreA(nullptr, 1, 1, "Global\\5130");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  struct Case {
    const char* name;
    DWORD error;  // of the create
  };
  for (const Case& c : {Case{"Global\\5130", ERROR_ALREADY_EXISTS}, Case{"5130", ERROR_ALREADY_EXISTS},
                        Case{"Local\\5130", ERROR_ALREADY_EXISTS}, Case{"global\\5130", ERROR_ALREADY_EXISTS}}) {
    SCOPED_TRACE(c.name);
    HANDLE b = CreateSemaphoreA(nullptr, 0, 9, c.name);  // the existing one: count and maximum kept
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
    LONG prev = -1;
    EXPECT_TRUE(ReleaseSemaphore(a, 1, &prev));
    EXPECT_EQ(prev, 0);
    EXPECT_FALSE(ReleaseSemaphore(b, 1, nullptr));  // maximum 1
    CloseHandle(b);
  }
  // Another kind under the name, a name space that does not exist, an open of
  // a missing name.
  EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, "5130"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "Global\\5130"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(CreateMutexA(nullptr, FALSE, "Session\\x"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, "kqd_PNPFinishedEvent_99"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // The name ends with its last handle.
  HANDLE opened = OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, "5130");
  EXPECT_NE(opened, nullptr);
  CloseHandle(opened);
  CloseHandle(a);
  EXPECT_EQ(OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, "5130"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  HANDLE fresh = CreateSemaphoreA(nullptr, 0, 1, "5130");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(fresh);
}

TEST(NamedObjects, EventSetByAnotherProcessWakesTheWaiter) {
  HANDLE e = CreateEventA(nullptr, TRUE, FALSE, "kqd_PNPFinishedEvent_99");
  auto pi = StartChild(std::string("\"") + kernel_test::kChildPath + "\"", {"KCHILD_MODE=set-event", "KCHILD_NAME=kqd_PNPFinishedEvent_99"});
  ASSERT_NE(pi.hProcess, nullptr);
  EXPECT_EQ(WaitForSingleObject(e, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
  DWORD code = 9;
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 0u);
  CloseProcess(pi);
  CloseHandle(e);
}

// A child takes the named object and is killed with SIGKILL: a waiter blocked
// on it and a later wait both get it back.
struct HolderCase {
  const char* mode;
  const char* name;
  DWORD result;  // of the waits after the kill
};

TEST(NamedObjects, WhatAKilledProcessHeldComesBack) {
  for (const HolderCase& c : {HolderCase{"hold-semaphore", "Global\\scanner-lock", WAIT_OBJECT_0},
                              HolderCase{"hold-mutex", "{6D3C2D2A-7E1B-4B0E-9F7A-5130ABCDEF01}", WAIT_ABANDONED}}) {
    SCOPED_TRACE(c.mode);
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, "Global\\child-ready");
    auto pi = StartChild("\"C:\\Program Files\\Lumora Test\\child.exe\"",
                         {std::string("KCHILD_MODE=") + c.mode, std::string("KCHILD_NAME=") + c.name,
                          "KCHILD_READY=Global\\child-ready"});
    ASSERT_NE(pi.hProcess, nullptr);
    HANDLE started[] = {ready, pi.hProcess};
    ASSERT_EQ(WaitForMultipleObjects(2, started, FALSE, INFINITE), WAIT_OBJECT_0) << "the child ended early";
    HANDLE held = std::string(c.mode) == "hold-mutex" ? OpenMutexA(SYNCHRONIZE, FALSE, c.name)
                                                      : OpenSemaphoreA(SYNCHRONIZE, FALSE, c.name);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(WaitForSingleObject(held, 0), WAIT_TIMEOUT);

    struct Blocked {
      HANDLE held;
      DWORD result = 0;
    } blocked{held};
    HANDLE waiter = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
          auto* b = static_cast<Blocked*>(p);
          b->result = WaitForSingleObject(b->held, INFINITE);
          if (b->result == WAIT_ABANDONED || b->result == WAIT_OBJECT_0) ReleaseMutex(b->held);
          return 0;
        },
        &blocked, 0, nullptr);
    kill(static_cast<pid_t>(pi.dwProcessId), SIGKILL);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(waiter, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(blocked.result, c.result);
    CloseHandle(waiter);
    if (c.result == WAIT_OBJECT_0) {  // the semaphore: its one count back, no more
      EXPECT_TRUE(ReleaseSemaphore(held, 1, nullptr));
      EXPECT_FALSE(ReleaseSemaphore(held, 1, nullptr));
      EXPECT_EQ(WaitForSingleObject(held, INFINITE), WAIT_OBJECT_0);
      EXPECT_TRUE(ReleaseSemaphore(held, 1, nullptr));
    } else {  // the mutex: abandoned once, then free
      EXPECT_EQ(WaitForSingleObject(held, 0), WAIT_OBJECT_0);
      EXPECT_TRUE(ReleaseMutex(held));
    }
    CloseHandle(held);
    CloseProcess(pi);
    CloseHandle(ready);
  }
}

}  // namespace
