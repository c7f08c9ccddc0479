/*
 * Keeps a table of open devices by handle and a lock per device that also works between processes.
 * Open finds or makes the entry, Lock and Unlock count nested holds in it, and the last Close
 * gives back a lock still held. A named semaphore keeps other processes out, while the entry's
 * count, type and thread decide who may re-enter. One mutex guards the table and is never held
 * during a wait.
 */
#include "fake_sessions.h"

#include "win/kernel.h"
#include "win/threads.h"

namespace scannerfake {

FakeSessions& FakeSessions::Instance() {
  static FakeSessions sessions;
  return sessions;
}

DWORD FakeSessions::Open(const std::u16string& device) {
  std::lock_guard guard(m_lock);
  for (auto& [h, s] : m_sessions) {
    if (s.device == device) {
      ++s.refs;
      return h;
    }
  }
  std::string name = "ScannerFakeLock_";
  // Backslashes separate namespaces in kernel object names, so they are replaced, as is all but
  // printable ASCII: \\.\Scan0 becomes ScannerFakeLock___._Scan0.
  for (char16_t c : device) name += (c == u'\\' || c > 0x7E || c < 0x20) ? '_' : static_cast<char>(c);
  Session s;
  s.device = device;
  s.refs = 1;
  // One free place at most, so one holder at a time. Another process that creates the same name
  // gets the same semaphore.
  s.semaphore = CreateSemaphoreA(nullptr, 1, 1, name.c_str());
  DWORD h = m_next++;
  m_sessions.emplace(h, s);
  return h;
}

bool FakeSessions::Close(DWORD session) {
  std::lock_guard guard(m_lock);
  auto it = m_sessions.find(session);
  if (it == m_sessions.end()) return false;
  if (--it->second.refs == 0) {
    ReleaseAll(it->second);
    if (it->second.semaphore) CloseHandle(it->second.semaphore);
    m_sessions.erase(it);
  }
  return true;
}

bool FakeSessions::Valid(DWORD session) {
  std::lock_guard guard(m_lock);
  return m_sessions.count(session) != 0;
}

bool FakeSessions::HeldLocked(const Session& s) const {
  return s.count > 0 && (s.type == 0 || s.thread == GetCurrentThreadId());
}

void FakeSessions::ReleaseAll(Session& s) {
  // One release is enough for any count, because nested locks raise only the count and take the
  // semaphore once.
  if (s.count && s.semaphore) ReleaseSemaphore(s.semaphore, 1, nullptr);
  s.count = 0;
}

DWORD FakeSessions::Lock(DWORD session, WORD type, DWORD timeout) {
  HANDLE semaphore = nullptr;
  {
    std::lock_guard guard(m_lock);
    auto it = m_sessions.find(session);
    if (it == m_sessions.end()) return 1;
    Session& s = it->second;
    if (type > 1) return 5;
    if (s.count > 0 && s.type != type) return 5;  // held with the other type
    if (HeldLocked(s)) {
      ++s.count;
      return 0;
    }
    semaphore = s.semaphore;
  }
  // Waits outside the table's lock: another thread may hold the device.
  if (!semaphore || WaitForSingleObject(semaphore, timeout) != WAIT_OBJECT_0) return 5;
  std::lock_guard guard(m_lock);
  // Looked up again because the session may have been closed during the wait; the place just taken
  // is then given back.
  auto it = m_sessions.find(session);
  if (it == m_sessions.end()) {
    ReleaseSemaphore(semaphore, 1, nullptr);
    return 1;
  }
  it->second.count = 1;
  it->second.type = type;
  it->second.thread = GetCurrentThreadId();
  return 0;
}

DWORD FakeSessions::Unlock(DWORD session) {
  std::lock_guard guard(m_lock);
  auto it = m_sessions.find(session);
  if (it == m_sessions.end()) return 1;
  Session& s = it->second;
  if (!HeldLocked(s)) return 4;
  if (--s.count == 0) ReleaseSemaphore(s.semaphore, 1, nullptr);
  return 0;
}

bool FakeSessions::Held(DWORD session) {
  std::lock_guard guard(m_lock);
  auto it = m_sessions.find(session);
  return it != m_sessions.end() && HeldLocked(it->second);
}

}  // namespace scannerfake
