// Messages within one process: sent ones run on the owning thread, posted
// ones reach its queue, children are found by id, and a window that goes
// answers what was still waiting for it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "windows.h"

namespace {

constexpr UINT kAsk = WM_USER + 1;   // answers lParam + 1 and notes the thread
constexpr UINT kStop = WM_USER + 2;  // ends the message loop
std::atomic<DWORD> g_ranOn{0};

LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == kAsk) {
    g_ranOn = GetCurrentThreadId();
    return l + 1;
  }
  if (m == kStop) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(h, m, w, l);
}

class Messages : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSA wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "Messages Test";
    RegisterClassA(&wc);
  }
  static HWND Make(DWORD style = WS_OVERLAPPED, HWND parent = nullptr, int id = 0) {
    return CreateWindowExA(0, "Messages Test", "title", style, 0, 0, 1, 1, parent,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
  }
};

// A window owned by a thread of its own, pumping until kStop; or, with an
// event, never pumping and destroying the window once the event is set.
struct OwnerThread {
  std::atomic<HWND> hwnd{nullptr};
  std::atomic<DWORD> tid{0};
  std::thread thread;
  explicit OwnerThread(HANDLE destroyOn = nullptr) {
    thread = std::thread([this, destroyOn] {
      tid = GetCurrentThreadId();
      HWND h = CreateWindowExA(0, "Messages Test", "owned", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
      hwnd = h;
      if (destroyOn) {
        WaitForSingleObject(destroyOn, INFINITE);
        DestroyWindow(h);
        return;
      }
      MSG msg;
      while (GetMessageA(&msg, nullptr, 0, 0)) DispatchMessageA(&msg);
      DestroyWindow(h);
    });
    while (!hwnd) std::this_thread::yield();
  }
  ~OwnerThread() { thread.join(); }
};

TEST_F(Messages, SentMessageRunsOnTheOwningThread) {
  HWND mine = Make();
  EXPECT_EQ(SendMessageA(mine, kAsk, 0, 1), 2);
  EXPECT_EQ(g_ranOn, GetCurrentThreadId());

  OwnerThread owner;
  EXPECT_EQ(SendMessageA(owner.hwnd, kAsk, 0, 41), 42);
  EXPECT_EQ(g_ranOn, owner.tid);
  // Text set from here is set there, and read back the same way.
  ASSERT_TRUE(SetWindowTextA(owner.hwnd, "from another thread"));
  char text[64];
  EXPECT_EQ(GetWindowTextA(owner.hwnd, text, sizeof text), 19);
  EXPECT_STREQ(text, "from another thread");
  EXPECT_EQ(GetWindowTextA(owner.hwnd, text, 5), 4);
  EXPECT_STREQ(text, "from");
  EXPECT_TRUE(PostMessageA(owner.hwnd, kStop, 0, 0));
  DestroyWindow(mine);
}

TEST_F(Messages, PostedMessageWaitsInTheOwnersQueue) {
  HWND hwnd = Make();
  ASSERT_TRUE(PostMessageA(hwnd, kAsk, 5, 6));
  MSG msg{};
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, hwnd);
  EXPECT_EQ(msg.message, kAsk);
  EXPECT_EQ(msg.wParam, 5u);
  EXPECT_EQ(DispatchMessageA(&msg), 7);

  COPYDATASTRUCT cds{1, 0, nullptr};
  EXPECT_FALSE(PostMessageA(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)));
  EXPECT_EQ(GetLastError(), ERROR_MESSAGE_SYNC_ONLY);
  DestroyWindow(hwnd);
  EXPECT_FALSE(PostMessageA(hwnd, kAsk, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(Messages, SendToAWindowThatGoesIsAnsweredWithZero) {
  HANDLE destroy = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  OwnerThread owner(destroy);  // never dispatches
  std::atomic<bool> sending{false};
  LRESULT result = -1;
  std::thread sender([&] {
    sending = true;
    result = SendMessageA(owner.hwnd, kAsk, 0, 1);
  });
  while (!sending) std::this_thread::yield();
  SetEvent(destroy);
  sender.join();
  EXPECT_EQ(result, 0);
  CloseHandle(destroy);
}

TEST_F(Messages, ChildrenByIdAndDestroyedWithTheirParent) {
  HWND parent = Make(WS_POPUP);
  HWND a = Make(WS_CHILD, parent, 1000);
  HWND b = Make(WS_CHILD | WS_VISIBLE, parent, 1001);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(GetDlgItem(parent, 1001), b);
  EXPECT_EQ(GetDlgCtrlID(a), 1000);
  EXPECT_EQ(GetParent(a), parent);
  EXPECT_EQ(GetDlgItem(parent, 7), nullptr);
  EXPECT_FALSE(IsWindowVisible(a));
  EXPECT_FALSE(ShowWindow(a, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(a));
  EXPECT_TRUE(ShowWindow(a, SW_HIDE));
  EXPECT_TRUE(IsWindowEnabled(b));
  EnableWindow(b, FALSE);
  EXPECT_FALSE(IsWindowEnabled(b));
  // Only top-level windows are found by class.
  EXPECT_EQ(FindWindowA("Messages Test", nullptr), parent);
  ASSERT_TRUE(DestroyWindow(parent));
  EXPECT_FALSE(IsWindow(a));
  EXPECT_FALSE(IsWindow(b));
  EXPECT_EQ(CreateWindowExA(0, "Messages Test", "", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(Messages, RegisteredMessagesAreStableAndCaseBlind) {
  UINT a = RegisterWindowMessageA("ScanProfileAddDelete_{1234}");
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  EXPECT_EQ(RegisterWindowMessageA("scanprofileadddelete_{1234}"), a);
  UINT b = RegisterWindowMessageA("Another");
  EXPECT_NE(b, a);
  EXPECT_EQ(RegisterWindowMessageA(""), 0u);
  EXPECT_EQ(RegisterWindowMessageA(nullptr), 0u);
}

}  // namespace
