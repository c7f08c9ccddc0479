// Objects a wait can end on: events, semaphores, mutexes, threads, processes
// and a thread's message queue, named or not. Other areas signal the event of
// an OVERLAPPED through SignalEvent.
//
// Time-outs and the test clock: a wait with a finite time-out measures it on
// the layer's clock (lumora/clock.h). On the test clock such a wait never
// blocks for real time in proportion to the time-out: it waits a short real
// grace (kTestClockGraceMs at most) for another thread or process to signal,
// and if nothing came, it moves the test clock on to its deadline and returns
// WAIT_TIMEOUT. The grace is long enough that a loaded machine running tests
// in parallel does not turn a late signal into a time-out. INFINITE waits
// block in real time on either clock.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "lumora/handles.h"
#include "win/types.h"

namespace lumora {

struct SyncState;  // the state behind every waitable object (kernel area)

inline constexpr std::uint64_t kTestClockGraceMs = 300;

class Waitable : public KernelObject, public std::enable_shared_from_this<Waitable> {
 public:
  // Waits on several objects lock them in this order, the same in every
  // process: named objects by their file in the root, then the others.
  using OrderKey = std::pair<int, std::uint64_t>;

  SyncState& State() const { return *m_state; }
  OrderKey Order() const { return m_order; }
  // True when the state lives in a mapping that other processes share.
  bool IsNamed() const { return m_order.first == 0; }

 protected:
  Waitable(SyncState* state, OrderKey order) : m_state(state), m_order(order) {}
  // For objects whose state is a member of their own: ordered by address.
  explicit Waitable(SyncState* state)
      : m_state(state), m_order(1, reinterpret_cast<std::uintptr_t>(state)) {}

 private:
  SyncState* m_state;
  OrderKey m_order;
};

// SetEvent: signals the event behind hEvent (waking its waiters); false with
// ERROR_INVALID_HANDLE when hEvent is no event.
bool SignalEvent(HANDLE hEvent);

}  // namespace lumora
