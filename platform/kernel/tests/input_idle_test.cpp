// WaitForInputIdle: a program with a message loop is idle once its first
// thread waits for messages; one without is idle at once.
#include <gtest/gtest.h>

#include <string>

#include "win/kernel.h"
#include "win/process.h"
#include "win/threads.h"

namespace {

// Starts a child together with the two events that steer it. The events exist before
// CreateProcess, so the child's CreateEventA calls open these same objects; the tag keeps the
// names of different tests apart.
struct Started {
  PROCESS_INFORMATION pi{};
  HANDLE go = nullptr, quit = nullptr;

  Started(const char* program, const std::string& tag, bool exitAtOnce = false) {
    const std::string goName = "IdleGo" + tag, quitName = "IdleQuit" + tag;
    go = CreateEventA(nullptr, TRUE, FALSE, goName.c_str());
    quit = CreateEventA(nullptr, TRUE, FALSE, quitName.c_str());
    // With exitAtOnce no names follow the program, so the child sees argc 1 and returns before
    // touching an event.
    std::string line = std::string("\"Z:") + program + "\" " + (exitAtOnce ? "" : goName + " " + quitName);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    EXPECT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  }
  // Both events are manual-reset, so setting them releases the child even if it has not reached
  // its waits yet.
  ~Started() {
    SetEvent(go);
    SetEvent(quit);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
    for (HANDLE h : {pi.hProcess, pi.hThread, go, quit}) CloseHandle(h);
  }
};

TEST(WaitForInputIdle, AProgramWithAMessageLoopIsIdleOnceItsFirstThreadWaitsForMessages) {
  Started child(WINDOWED_CHILD, "windowed");
  // The child is still blocked on go and has not reached its message wait, so a zero timeout must
  // expire.
  EXPECT_EQ(WaitForInputIdle(child.pi.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(child.go);
  EXPECT_EQ(WaitForInputIdle(child.pi.hProcess, INFINITE), 0u);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(child.pi.hProcess, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForInputIdle(child.pi.hProcess, 0), 0u);  // it stays idle
}

TEST(WaitForInputIdle, AProgramWithoutAMessageLoopIsIdleAtOnce) {
  Started child(CONSOLE_CHILD, "console");
  EXPECT_EQ(WaitForInputIdle(child.pi.hProcess, INFINITE), 0u);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(child.pi.hProcess, &code));
  // Still running, so the idle answer did not come from the child's end.
  EXPECT_EQ(code, STILL_ACTIVE);
}

TEST(WaitForInputIdle, AProgramThatEndsBeforeItWaitsForInputReleasesTheWaiter) {
  Started child(WINDOWED_CHILD, "ended", true);
  EXPECT_EQ(WaitForInputIdle(child.pi.hProcess, INFINITE), 0u);
  EXPECT_EQ(WaitForInputIdle(nullptr, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
