// A thread or a process as a waitable object: signalled once, when it ends,
// with its exit code.
#pragma once

#include <atomic>

#include "sync_state.h"
#include "win/kernel.h"

namespace lumora {

class ExitObject : public Waitable {
 public:
  ExitObject() : Waitable(&m_state) { InitSyncState(&m_state, SyncKind::Exit, false); }
  ~ExitObject() override { DestroySyncState(&m_state); }

  // STILL_ACTIVE until Finish.
  DWORD ExitCode() const { return m_exitCode.load(); }
  void Finish(DWORD code) {
    m_exitCode = code;
    SyncGuard guard(m_state);
    m_state.signalled = 1;
    NotifyLocked(m_state);
  }

 private:
  SyncState m_state;
  std::atomic<DWORD> m_exitCode{STILL_ACTIVE};
};

}  // namespace lumora
