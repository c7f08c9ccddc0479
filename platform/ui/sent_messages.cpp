/*
 * Carries a sent message to the thread that owns the window and brings the result back to the
 * sender. QueueSend stores a record under a new id and posts a marked queue entry holding just
 * that id. When the owning thread dispatches the entry, DispatchWindowMessage takes the record out
 * of the map, and Run calls the window procedure and answers. Removal from the shared map under
 * g_lock gives a record to one taker, either the dispatch or CancelSendsTo. A record dropped
 * without running answers 0 from its destructor, and replies are made outside the lock.
 */
#include "sent_messages.h"

#include <cstring>
#include <map>
#include <mutex>

#include "lumora/thread_queue.h"
#include "window_table.h"

namespace lumora::ui {
namespace {

constexpr DWORD kSentMarker = 0x444E4553;  // "SEND" in lPrivate; pt.x holds the id

std::mutex g_lock;
// Allocated once and never freed, so the map stays valid for a thread that still dispatches while
// static objects are being destroyed.
std::map<LONG, std::shared_ptr<PendingSend>>& Pending() {
  static auto* pending = new std::map<LONG, std::shared_ptr<PendingSend>>;
  return *pending;
}
LONG g_nextId = 0;

std::shared_ptr<PendingSend> TakePending(LONG id) {
  std::lock_guard guard(g_lock);
  auto it = Pending().find(id);
  if (it == Pending().end()) return nullptr;
  auto send = std::move(it->second);
  Pending().erase(it);
  return send;
}

}  // namespace

PendingSend::PendingSend(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, ULONG_PTR copyTag, std::string data,
                         Reply reply)
    : m_hwnd(hwnd), m_msg(msg), m_wParam(wParam), m_lParam(lParam), m_data(std::move(data)), m_reply(std::move(reply)) {
  // For these three messages lParam is pointed at the record's own storage, so it holds good while
  // the record lives. A WM_GETTEXT with wParam 16 gets 16 zeroed bytes.
  if (msg == WM_COPYDATA) {
    m_copy.dwData = copyTag;
    m_copy.cbData = static_cast<DWORD>(m_data.size());
    m_copy.lpData = m_data.empty() ? nullptr : m_data.data();
    m_lParam = reinterpret_cast<LPARAM>(&m_copy);
  } else if (msg == WM_SETTEXT) {
    if (m_data.empty() || m_data.back() != '\0') m_data.push_back('\0');
    m_lParam = reinterpret_cast<LPARAM>(m_data.c_str());
  } else if (msg == WM_GETTEXT) {
    m_data.assign(wParam, '\0');
    m_lParam = reinterpret_cast<LPARAM>(m_data.data());
  }
}

PendingSend::~PendingSend() { Answer(0); }

LRESULT PendingSend::Run() {
  LRESULT result = CallProc(m_hwnd, m_msg, m_wParam, m_lParam);
  Answer(result);
  return result;
}

void PendingSend::Answer(LRESULT result) {
  if (m_answered) return;
  m_answered = true;
  std::string text;
  // The length is bounded by the buffer, so a procedure that fills it without a NUL causes no read
  // past its end.
  if (m_msg == WM_GETTEXT && !m_data.empty()) text.assign(m_data.c_str(), ::strnlen(m_data.data(), m_data.size()));
  if (m_reply) m_reply(result, text);
}

std::string PayloadOf(UINT msg, WPARAM, LPARAM lParam, ULONG_PTR* copyTag) {
  *copyTag = 0;
  if (msg == WM_COPYDATA) {
    auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (!cds) return {};
    *copyTag = cds->dwData;
    return cds->lpData ? std::string(static_cast<const char*>(cds->lpData), cds->cbData) : std::string();
  }
  if (msg == WM_SETTEXT) return lParam ? std::string(reinterpret_cast<const char*>(lParam)) : std::string();
  return {};
}

void QueueSend(DWORD tid, std::shared_ptr<PendingSend> send) {
  MSG msg{};
  msg.hwnd = send->Hwnd();
  msg.lPrivate = kSentMarker;
  {
    std::lock_guard guard(g_lock);
    msg.pt.x = ++g_nextId;
    Pending()[msg.pt.x] = send;
  }
  // The queued copy carries only the id: the window procedure sees the
  // record's own message and data when it runs.
  if (!PostToThreadQueue(tid, msg)) TakePending(msg.pt.x);
}

void CancelSendsTo(HWND hwnd) {
  std::vector<std::shared_ptr<PendingSend>> cancelled;
  {
    std::lock_guard guard(g_lock);
    for (auto it = Pending().begin(); it != Pending().end();) {
      if (it->second->Hwnd() != hwnd) {
        ++it;
        continue;
      }
      cancelled.push_back(std::move(it->second));
      it = Pending().erase(it);
    }
  }
  // answered with 0 as the records go, outside the lock
}

LRESULT DispatchWindowMessage(const MSG* msg) {
  if (msg->lPrivate == kSentMarker) {
    auto send = TakePending(msg->pt.x);
    return send ? send->Run() : 0;
  }
  return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

}  // namespace lumora::ui
