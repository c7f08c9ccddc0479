/*
 * Serialises access to a path across processes through a semaphore named after it.
 */
#include "tracelog/LogSettings.h"

void LockNameForPath(const char* pszPath, char* pszName, size_t cchName) {
  size_t n = 0;
  for (const char* p = pszPath; *p && n + 1 < cchName; ++p) {
    // "C:\Temp\nuvaro.log" becomes "CTempnuvaro.log"; longer names are cut to leave room for the
    // NUL.
    if (*p != '\\' && *p != ':') pszName[n++] = *p;
  }
  pszName[n] = '\0';
}

CLockableResource::CLockableResource(const char* pszPath) {
  // Without a path there is no semaphore, and Lock() returns FALSE.
  if (!pszPath || !*pszPath) return;
  char name[MAX_PATH];
  LockNameForPath(pszPath, name, sizeof(name));
  // No descriptor: the layer's default keeps the semaphore to the current
  // user, where a null DACL would open it to everyone.
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  // A count of 1 out of 1 admits one holder at a time.
  m_hSemaphore = CreateSemaphoreA(&sa, 1, 1, name);
}

CLockableResource::~CLockableResource() {
  Unlock();
  if (m_hSemaphore) CloseHandle(m_hSemaphore);
}

BOOL CLockableResource::Lock(DWORD dwTimeout) {
  if (!m_hSemaphore) return FALSE;
  DWORD rc = WaitForSingleObject(m_hSemaphore, dwTimeout);
  if (rc != WAIT_OBJECT_0 && rc != WAIT_ABANDONED) return FALSE;
  m_dwOwnerProcess = GetCurrentProcessId();
  return TRUE;
}

BOOL CLockableResource::Unlock() {
  // Callers may unlock after a failed Lock(); this check stops them releasing a count they never
  // took.
  if (m_dwOwnerProcess == 0 || m_dwOwnerProcess != GetCurrentProcessId()) return FALSE;
  m_dwOwnerProcess = 0;
  return ReleaseSemaphore(m_hSemaphore, 1, nullptr);
}
