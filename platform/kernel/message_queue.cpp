/*
 * Keeps one queue of posted messages per thread and builds the Win32 message calls on top of it. A
 * thread gets its queue through CurrentQueue the first time a call here needs one, and a global
 * map under g_queuesLock lets other threads find it by thread id. Posting appends under the
 * queue's own lock and wakes waiters; Peek and Get both read through Take, and the multi-object
 * wait treats the queue as one more waitable object. A thread must have its queue before others
 * can post to it.
 */
#include "message_queue.h"

#include <mutex>
#include <unordered_map>
#include <vector>

#include "futex.h"
#include "identity.h"
#include "input_idle.h"
#include "lumora/clock.h"
#include "lumora/thread_queue.h"
#include "wait_engine.h"

namespace lumora {
namespace {

std::mutex g_queuesLock;
std::unordered_map<DWORD, std::shared_ptr<MessageQueue>>& Queues() {
  static auto* queues = new std::unordered_map<DWORD, std::shared_ptr<MessageQueue>>;  // outlives threads
  return *queues;
}

std::atomic<DispatchHook> g_dispatchHook{nullptr};

// The queue goes when its thread ends; posts to it fail from then on.
struct QueueSlot {
  std::shared_ptr<MessageQueue> queue;
  // Runs at thread end and only takes the map entry away: a poster that already got the shared
  // pointer from FindQueue can still finish its Post on a living queue.
  ~QueueSlot() {
    if (!queue) return;
    std::lock_guard guard(g_queuesLock);
    Queues().erase(CurrentTid());
  }
};
thread_local QueueSlot t_queue;

std::shared_ptr<MessageQueue> FindQueue(DWORD tid) {
  std::lock_guard guard(g_queuesLock);
  auto it = Queues().find(tid);
  return it == Queues().end() ? nullptr : it->second;
}

// A window handle of -1 asks for messages with no window, null for any window. The range is
// inclusive, and 0 with 0 switches it off: min 0x100, max 0x109 passes 0x100 but not 0x113.
bool PassesFilter(const MSG& m, HWND hwnd, UINT min, UINT max) {
  if (hwnd == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) {
    if (m.hwnd) return false;
  } else if (hwnd && m.hwnd != hwnd) {
    return false;
  }
  return (min == 0 && max == 0) || (m.message >= min && m.message <= max);
}

}  // namespace

MessageQueue::MessageQueue() : Waitable(&m_state) {
  InitSyncState(&m_state, SyncKind::Event, false);
  // Manual reset, so a wait that ends on the queue does not use up the signal; UpdateLocked lowers
  // it once no message and no quit is left.
  m_state.manualReset = 1;
}

MessageQueue::~MessageQueue() { DestroySyncState(&m_state); }

void MessageQueue::UpdateLocked() {
  bool any = !m_messages.empty() || m_quit;
  if (any == (m_state.signalled != 0)) return;
  m_state.signalled = any;
  if (any) NotifyLocked(m_state);
}

void MessageQueue::Post(const MSG& msg) {
  SyncGuard guard(m_state);
  m_messages.push_back(msg);
  m_messages.back().time = static_cast<DWORD>(clock::NowMs());
  // A new message is news even for a reader whose filter skipped the others.
  m_state.signalled = 1;
  NotifyLocked(m_state);
}

// Quit is a flag, not an entry in m_messages: two calls with 1 and then 2 before a read give one
// WM_QUIT carrying 2.
void MessageQueue::PostQuit(int code) {
  SyncGuard guard(m_state);
  m_quit = true;
  m_quitCode = code;
  m_state.signalled = 1;
  NotifyLocked(m_state);
}

bool MessageQueue::Take(MSG* out, HWND hwnd, UINT min, UINT max, bool remove) {
  SyncGuard guard(m_state);
  for (auto it = m_messages.begin(); it != m_messages.end(); ++it) {
    if (!PassesFilter(*it, hwnd, min, max)) continue;
    *out = *it;
    if (remove) m_messages.erase(it);
    UpdateLocked();
    return true;
  }
  MSG quit{};  // not tied to a window: any hwnd filter lets it through
  quit.message = WM_QUIT;
  quit.wParam = static_cast<WPARAM>(m_quitCode);
  quit.time = static_cast<DWORD>(clock::NowMs());
  // Reached only when no posted message passed the filter. The number range still applies to the
  // quit: WM_QUIT is 0x12, so a range of 0x100 to 0x109 leaves the flag set for a later read.
  if (!m_quit) return false;
  if (!PassesFilter(quit, nullptr, min, max)) return false;
  *out = quit;
  if (remove) m_quit = false;
  UpdateLocked();
  return true;
}

std::shared_ptr<MessageQueue> CurrentQueue() {
  if (!t_queue.queue) {
    auto queue = std::make_shared<MessageQueue>();
    std::lock_guard guard(g_queuesLock);
    Queues()[CurrentTid()] = queue;
    t_queue.queue = std::move(queue);
  }
  return t_queue.queue;
}

bool PostToThreadQueue(DWORD tid, const MSG& msg) {
  auto queue = FindQueue(tid);
  if (!queue) return false;
  queue->Post(msg);
  return true;
}

void SetDispatchHook(DispatchHook hook) { g_dispatchHook = hook; }

}  // namespace lumora

BOOL PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  lumora::CurrentQueue();  // as every call of the window manager, it gives the caller its queue
  MSG msg{};
  msg.message = Msg;
  msg.wParam = wParam;
  msg.lParam = lParam;
  if (lumora::PostToThreadQueue(idThread, msg)) return TRUE;
  SetLastError(ERROR_INVALID_THREAD_ID);
  return FALSE;
}

BOOL PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
  return lumora::CurrentQueue()->Take(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0);
}

BOOL GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  auto queue = lumora::CurrentQueue();
  lumora::SyncState& s = queue->State();
  for (;;) {
    // seq is read before Take: a post that lands between the failed Take and the wait moves seq
    // away from seen, so the wait returns at once rather than sleeping over the message.
    std::uint32_t seen = s.seq.load(std::memory_order_seq_cst);
    if (queue->Take(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true)) return lpMsg->message == WM_QUIT ? FALSE : TRUE;
    std::atomic<std::uint32_t>* word = &s.seq;
    lumora::NoteWaitingForInput();
    s.waiters.fetch_add(1, std::memory_order_seq_cst);
    lumora::futex::WaitAny({&word, 1}, {&seen, 1}, -1);
    s.waiters.fetch_sub(1, std::memory_order_seq_cst);
  }
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* lpMsg) {
  lumora::DispatchHook hook = lumora::g_dispatchHook;
  return lpMsg && lpMsg->hwnd && hook ? hook(lpMsg) : 0;
}

void PostQuitMessage(int nExitCode) { lumora::CurrentQueue()->PostQuit(nExitCode); }

DWORD MsgWaitForMultipleObjectsEx(DWORD nCount, const HANDLE* pHandles, DWORD dwMilliseconds, DWORD dwWakeMask,
                                  DWORD dwFlags) {
  std::vector<std::shared_ptr<lumora::Waitable>> held;
  if (!lumora::LookupWaitables(nCount, pHandles, &held)) return WAIT_FAILED;
  std::vector<lumora::Waitable*> objs;
  for (auto& w : held) objs.push_back(w.get());
  // Every message here is a posted one; a mask without them never wakes.
  std::shared_ptr<lumora::MessageQueue> queue;
  if (dwWakeMask & (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE)) {
    queue = lumora::CurrentQueue();
    // The queue goes last, at index nCount, so the indexes of the caller's handles stay as they
    // were given.
    objs.push_back(queue.get());
    if (dwMilliseconds) lumora::NoteWaitingForInput();
  }
  return lumora::WaitOnObjects(objs, (dwFlags & MWMO_WAITALL) != 0, dwMilliseconds);
}

DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll, DWORD dwMilliseconds,
                                DWORD dwWakeMask) {
  return MsgWaitForMultipleObjectsEx(nCount, pHandles, dwMilliseconds, dwWakeMask, fWaitAll ? MWMO_WAITALL : 0);
}
