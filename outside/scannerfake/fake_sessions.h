// The fake's sessions and its cross-process lock: one reference-counted
// session per device name in the process, one named semaphore per device
// across processes, re-entrant for the holding process (type 0) or thread
// (type 1).
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "win/types.h"

namespace scannerfake {

class FakeSessions {
 public:
  static FakeSessions& Instance();

  // The session of the device name (made on its first open).
  DWORD Open(const std::u16string& device);
  // Drops one reference; false for an unknown session.
  bool Close(DWORD session);
  bool Valid(DWORD session);
  // The lock: 0 when taken, else the scanner error (1 unknown session,
  // 5 not obtained within the time-out or of the other type).
  DWORD Lock(DWORD session, WORD type, DWORD timeout);
  // 0 when one count was given back, 1 unknown session, 4 not held.
  DWORD Unlock(DWORD session);
  // Whether the caller (its process, or its thread for a thread lock) holds it.
  bool Held(DWORD session);

 private:
  struct Session {
    std::u16string device;
    int refs = 0;
    HANDLE semaphore = nullptr;
    DWORD count = 0;
    WORD type = 0;
    DWORD thread = 0;
  };
  bool HeldLocked(const Session& s) const;
  void ReleaseAll(Session& s);

  std::mutex m_lock;
  std::map<DWORD, Session> m_sessions;
  DWORD m_next = 1;
};

}  // namespace scannerfake
