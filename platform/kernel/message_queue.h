// A thread's message queue: posted messages in order, and WM_QUIT after
// them. It is waitable (signalled while it holds a message) so the
// message-pumping waits can wait on it beside handles.
#pragma once

#include <deque>
#include <memory>

#include "sync_state.h"
#include "win/threads.h"

namespace lumora {

class MessageQueue final : public Waitable {
 public:
  MessageQueue();
  ~MessageQueue() override;

  void Post(const MSG& msg);
  void PostQuit(int code);
  // The first message that passes the filters, removed when `remove`.
  bool Take(MSG* out, HWND hwnd, UINT min, UINT max, bool remove);

 private:
  void UpdateLocked();

  SyncState m_state;  // its lock guards the messages too
  std::deque<MSG> m_messages;
  bool m_quit = false;
  int m_quitCode = 0;
};

// The calling thread's queue, made on first use.
std::shared_ptr<MessageQueue> CurrentQueue();

}  // namespace lumora
