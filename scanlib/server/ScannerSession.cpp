/*
 * Keeps one counted record per device name and retires it at the last close. Acquiring a known
 * name raises its count, a new name enters both maps, and releasing lowers the count; the lookups
 * leave it unchanged. Each registry operation holds m_cs throughout, so the maps and counts change
 * together.
 */
#include "ScannerSession.h"

CSessionRegistry& CSessionRegistry::Instance() {
  static CSessionRegistry registry;
  return registry;
}

CSessionRef CSessionRegistry::AcquireSession(const char* pszName, LONG* plRefCount) {
  CAutoCriticalSection guard(m_cs);
  if (auto it = m_byName.find(pszName); it != m_byName.end()) {
    *plRefCount = ++it->second->m_lRefCount;
    return it->second;
  }
  // Ids come from a counter that skips 0 and ids still in use.
  while (m_dwNextId == 0 || m_byId.count(m_dwNextId)) ++m_dwNextId;
  auto pSession = std::make_shared<CSession>(m_dwNextId++, pszName);
  m_byId[pSession->m_dwSessionId] = pSession;
  m_byName[pSession->m_szDeviceName] = pSession;
  *plRefCount = 1;
  return pSession;
}

BOOL CSessionRegistry::ReleaseSession(const CSessionRef& pSession, LONG* plRemaining) {
  CAutoCriticalSection guard(m_cs);
  if (!pSession || pSession->m_dwMagic != kSessionMagic) return FALSE;
  *plRemaining = --pSession->m_lRefCount;
  if (*plRemaining > 0) return TRUE;
  // Reached only by the last close. The caller's reference keeps the record alive while its own
  // name and id serve as the keys to erase.
  pSession->m_Lock.ReleaseAll();
  m_byName.erase(pSession->m_szDeviceName);
  m_byId.erase(pSession->m_dwSessionId);
  return TRUE;
}

CSessionRef CSessionRegistry::FindSessionById(DWORD dwId) {
  CAutoCriticalSection guard(m_cs);
  auto it = m_byId.find(dwId);
  return it == m_byId.end() ? nullptr : it->second;
}

CSessionRef CSessionRegistry::FindSessionByName(const char* pszName) {
  CAutoCriticalSection guard(m_cs);
  auto it = m_byName.find(pszName);
  return it == m_byName.end() ? nullptr : it->second;
}
