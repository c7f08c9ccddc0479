// One use of the scanner: its object made from the device record's class,
// a session on the record's device and the process lock with a 30,000 ms
// time-out; what was taken is given back, in reverse order, by the
// destructor, so no path leaves the scanner locked or the session open.
#pragma once

#include "ScannerInterfaces.h"
#include "scanmanager/ScanManager.h"

class CScannerSession {
 public:
  CScannerSession() = default;
  ~CScannerSession() { Close(); }
  CScannerSession(const CScannerSession&) = delete;
  CScannerSession& operator=(const CScannerSession&) = delete;

  // Creates the object; false when there is none.
  bool Create(const SCNMGR_DEVICE_INFO& device);
  // Opens the session on the record's device; the scanner error in *error.
  bool Open(const SCNMGR_DEVICE_INFO& device, DWORD* error);
  bool Lock();
  void Unlock();
  // Unlocks, closes the session and releases the object.
  void Close();

  // The interface when the object offers it (the caller releases it).
  template <class I>
  I* Ask(REFIID iid) const {
    void* p = nullptr;
    return m_pScanner && SUCCEEDED(m_pScanner->QueryInterface(iid, &p)) ? static_cast<I*>(p) : nullptr;
  }
  DWORD Handle() const { return m_hSession; }
  bool IsLocked() const { return m_bLocked; }

 private:
  IScanner* m_pScanner = nullptr;
  DWORD m_hSession = 0;
  bool m_bOpen = false;
  bool m_bLocked = false;
};

// Releases a COM interface at the end of its scope.
template <class I>
class CInterface {
 public:
  explicit CInterface(I* p) : m_p(p) {}
  ~CInterface() {
    if (m_p) m_p->Release();
  }
  CInterface(const CInterface&) = delete;
  CInterface& operator=(const CInterface&) = delete;
  I* operator->() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }

 private:
  I* m_p;
};
