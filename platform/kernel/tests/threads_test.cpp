// Threads, their exit codes, and their message queues.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "windows.h"

namespace {

// Lives on the creating test's stack while the new thread holds a pointer to it, so the test must
// wait for the thread to end before the Gate goes out of scope and closes its event.
struct Gate {
  // Manual-reset: once set it stays set, so it doesn't matter whether the waiter arrives before or
  // after SetEvent.
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD id = 0;
  ~Gate() { CloseHandle(go); }
};

TEST(Threads, ExitCodesAndIds) {
  auto returns = [](LPVOID p) -> DWORD {
    auto* g = static_cast<Gate*>(p);
    g->id = GetCurrentThreadId();
    // Parks the thread so the creator can check the still-running state without racing its end.
    WaitForSingleObject(g->go, INFINITE);
    return 5;
  };
  auto exits = [](LPVOID p) -> DWORD {
    auto* g = static_cast<Gate*>(p);
    g->id = GetCurrentThreadId();
    WaitForSingleObject(g->go, INFINITE);
    // ExitThread does not come back, which is why no return statement follows.
    ExitThread(0xC0DE);
  };
  struct Case {
    LPTHREAD_START_ROUTINE proc;
    DWORD code;
  };
  // Seeded with the test's own id, so three entries at the end prove both new threads differ from
  // it and from each other.
  std::set<DWORD> ids{GetCurrentThreadId()};
  for (const Case& c : {Case{returns, 5}, Case{exits, 0xC0DE}}) {
    Gate gate;
    DWORD id = 0;
    HANDLE t = CreateThread(nullptr, 0, c.proc, &gate, 0, &id);
    ASSERT_NE(t, nullptr);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);
    SetEvent(gate.go);
    // Once this wait ends the exit code is final and gate.id has been written, so both can be
    // compared.
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(gate.id, id);
    EXPECT_NE(id, 0u);
    ids.insert(id);
    CloseHandle(t);
  }
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_NE(GetCurrentProcessId(), 0u);
  DWORD code = 0;
  // A thread asking about itself is by definition still running, whatever code it ends with later.
  EXPECT_TRUE(GetExitCodeThread(GetCurrentThread(), &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_TRUE(GetExitCodeProcess(GetCurrentProcess(), &code));
  EXPECT_EQ(code, STILL_ACTIVE);
}

TEST(MessageQueue, PeekFiltersAndQuitComesLast) {
  DWORD me = GetCurrentThreadId();
  MSG m{};
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));  // makes the queue
  // Posted first but expected last: a quit is handed out only when no posted message is left.
  PostQuitMessage(3);
  // wParam is derived from the message number, so the check below also catches parameters paired
  // with the wrong message.
  for (UINT msg : {WM_USER + 1, WM_USER + 2, WM_USER + 3}) EXPECT_TRUE(PostThreadMessageA(me, msg, msg * 10, -1));
  struct Case {
    UINT min, max, remove;
    BOOL found;
    UINT message;
  };
  // The rows share one queue and must run in this order. Row two removes message 2, so row three
  // finds nothing with the same filter; rows five and six then take 1 and 3, and only after that
  // does the quit show.
  const Case cases[] = {
      {WM_USER + 2, WM_USER + 2, PM_NOREMOVE, TRUE, WM_USER + 2},  // a range, kept
      {WM_USER + 2, WM_USER + 3, PM_REMOVE, TRUE, WM_USER + 2},
      {WM_USER + 2, WM_USER + 2, PM_REMOVE, FALSE, 0},
      {WM_USER + 9, WM_USER + 9, PM_REMOVE, FALSE, 0},  // nothing there, quit not in range
      {0, 0, PM_REMOVE, TRUE, WM_USER + 1},
      {0, 0, PM_REMOVE, TRUE, WM_USER + 3},
      {0, 0, PM_NOREMOVE, TRUE, WM_QUIT},
      {0, 0, PM_REMOVE, TRUE, WM_QUIT},
      {0, 0, PM_REMOVE, FALSE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.min);
    // Cleared so that values left by the previous row cannot pass the checks.
    m = MSG{};
    EXPECT_EQ(PeekMessageA(&m, nullptr, c.min, c.max, c.remove), c.found);
    if (!c.found) continue;
    EXPECT_EQ(m.message, c.message);
    EXPECT_EQ(m.hwnd, nullptr);
    if (c.message == WM_QUIT) EXPECT_EQ(m.wParam, 3u);
    else EXPECT_EQ(m.wParam, c.message * 10);
  }
  EXPECT_FALSE(PostThreadMessageA(0x7FFFFFF0, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
}

TEST(MessageQueue, GetMessageWaitsAndEndsOnQuit) {
  Gate gate;
  auto loop = [](LPVOID p) -> DWORD {
    auto* g = static_cast<Gate*>(p);
    DWORD sum = 0;
    MSG m;
    // Nothing here touches the queue beforehand: RunThread sets it up before calling this routine,
    // so posts made after the event have somewhere to go.
    SetEvent(g->go);
    // WM_QUIT makes GetMessageA return 0, so the quit's own wParam never enters the sum.
    while (GetMessageA(&m, nullptr, 0, 0)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
      sum += static_cast<DWORD>(m.wParam);
      if (m.wParam == 4) PostQuitMessage(0);
    }
    return sum;
  };
  DWORD id = 0;
  HANDLE t = CreateThread(nullptr, 0, loop, &gate, 0, &id);
  WaitForSingleObject(gate.go, INFINITE);
  for (WPARAM w : {1, 2, 4, 8}) PostThreadMessageA(id, WM_USER, w, 0);  // 8 may come after the quit
  WaitForSingleObject(t, INFINITE);
  DWORD sum = 0;
  GetExitCodeThread(t, &sum);
  // 1 + 2 + 4 = 7 when the loop quits before 8 is queued; 15 when 8 was already waiting, since the
  // quit lets posted messages go first.
  EXPECT_TRUE(sum == 7 || sum == 15) << sum;
  CloseHandle(t);
}

// A message posted to a thread blocked in MsgWaitForMultipleObjects ends
// the wait with WAIT_OBJECT_0 + n; signalled handles come first.
TEST(MessageQueue, PostedMessageWakesMsgWait) {
  struct Waiter {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE inWait = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD mask = 0;
    DWORD result = 0;
    BOOL peeked = FALSE;
  };
  auto wait = [](LPVOID p) -> DWORD {
    auto* w = static_cast<Waiter*>(p);
    MSG m;
    PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists before the post
    // Set just before the wait, so the post may land before it or during it; both must end the
    // wait.
    SetEvent(w->inWait);
    w->result = MsgWaitForMultipleObjects(1, &w->event, FALSE, INFINITE, w->mask);
    w->peeked = PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE) && m.message == WM_USER + 7;
    return 0;
  };
  for (DWORD mask : {0xFFu, QS_ALLINPUT}) {
    Waiter w;
    w.mask = mask;
    DWORD id = 0;
    HANDLE t = CreateThread(nullptr, 0, wait, &w, 0, &id);
    WaitForSingleObject(w.inWait, INFINITE);
    EXPECT_TRUE(PostThreadMessageA(id, WM_USER + 7, 0, 0));
    WaitForSingleObject(t, INFINITE);
    // One handle is passed, so n is 1. The event is never set, which leaves the message as the
    // only thing that can end the wait.
    EXPECT_EQ(w.result, WAIT_OBJECT_0 + 1);
    EXPECT_TRUE(w.peeked) << "the message stays queued for the pump";
    CloseHandle(t);
    CloseHandle(w.event);
    CloseHandle(w.inWait);
  }
  // Manual-reset, so the first wait does not use it up and it has to be reset by hand before the
  // message can win.
  HANDLE set = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  PostThreadMessageA(GetCurrentThreadId(), WM_USER, 0, 0);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &set, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0);
  ResetEvent(set);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &set, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
  MSG m;
  // Empties the queue so the last wait has neither handle nor message to report.
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &set, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT);
  CloseHandle(set);
}

}  // namespace
