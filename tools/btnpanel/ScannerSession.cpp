/*
 * Drives one scanner through a fixed order of calls: Create, Open, Lock, then the work, then
 * Close. Each step checks the state the earlier one left, so a step out of order returns false
 * without calling the scanner.
 */
#include "ScannerSession.h"

namespace {
constexpr DWORD kScannerContexts = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;
constexpr DWORD kLockTimeoutMs = 30000;
}  // namespace

bool CScannerSession::Create(const SCNMGR_DEVICE_INFO& device) {
  Close();
  // The result is judged by the pointer, which COM sets to null on failure.
  CoCreateInstance(device.clsidScanner, nullptr, kScannerContexts, IID_IScanner, reinterpret_cast<void**>(&m_pScanner));
  return m_pScanner != nullptr;
}

bool CScannerSession::Open(const SCNMGR_DEVICE_INFO& device, DWORD* error) {
  DWORD err = 0;
  m_bOpen = m_pScanner && SUCCEEDED(m_pScanner->OpenScannerSession(device.wszDevName, device.wDevIOType, &m_hSession, &err));
  if (error) *error = err;
  return m_bOpen;
}

bool CScannerSession::Lock() {
  DWORD err = 0;
  m_bLocked = m_bOpen && SUCCEEDED(m_pScanner->LockScanner(m_hSession, T_LOCK_PROCESS, kLockTimeoutMs, &err));
  return m_bLocked;
}

void CScannerSession::Unlock() {
  if (!m_bLocked) return;
  DWORD err = 0;
  m_pScanner->UnlockScanner(m_hSession, &err);
  m_bLocked = false;
}

void CScannerSession::Close() {
  // The lock belongs to the session and the session to the object, hence this order.
  Unlock();
  if (m_bOpen) {
    DWORD err = 0;
    m_pScanner->CloseScannerSession(m_hSession, &err);
    m_bOpen = false;
  }
  if (m_pScanner) {
    m_pScanner->Release();
    m_pScanner = nullptr;
  }
}
