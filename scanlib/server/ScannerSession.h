// Scanner sessions: one record per device name in the process, kept in two
// maps (by id, by name) under one critical section and handed out counted,
// so a close on another thread never frees a record still in use.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "ScannerLock.h"
#include "ScannerRecords.h"
#include "SessionDevice.h"

constexpr DWORD kSessionMagic = 0xF1E2D3C4;

struct SessionState {
  CONTROL_PANEL_CAPABILITIES ControlPanelCaps;
  NVRAMWrapper_CAPABILITIES NVRAMWrapperCaps;
  HANDLE hDevice;  // null until the first open connects a device
};

template <class TState>
class CScannerSession {
 public:
  CScannerSession(DWORD dwId, const char* pszName) : m_dwSessionId(dwId), m_Lock(pszName) {
    lstrcpynA(m_szDeviceName, pszName, sizeof(m_szDeviceName));
  }
  virtual ~CScannerSession() = default;
  CScannerSession(const CScannerSession&) = delete;
  CScannerSession& operator=(const CScannerSession&) = delete;

  LONG m_lRefCount = 1;  // opens minus closes in the process
  DWORD m_dwSessionId;
  DWORD m_dwMagic = kSessionMagic;
  TState m_State{};
  CScannerLock m_Lock;
  char m_szDeviceName[MAX_PATH] = {};
  // The session's one device layer, shared by every object of the session.
  CSessionDevice m_Device;
};

using CSession = CScannerSession<SessionState>;
using CSessionRef = std::shared_ptr<CSession>;

// The process's sessions.
class CSessionRegistry {
 public:
  static CSessionRegistry& Instance();

  // The record of the name, made when missing; plRefCount gets the count
  // after the call.
  CSessionRef AcquireSession(const char* pszName, LONG* plRefCount);
  // Counts one close; at 0 the lock is given back and the record leaves both
  // maps. FALSE for a null or invalid record.
  BOOL ReleaseSession(const CSessionRef& pSession, LONG* plRemaining);
  CSessionRef FindSessionById(DWORD dwId);
  CSessionRef FindSessionByName(const char* pszName);

 private:
  CCriticalSection2 m_cs;
  std::map<DWORD, CSessionRef> m_byId;
  std::map<std::string, CSessionRef> m_byName;
  DWORD m_dwNextId = 1;
};
