// Why the feeder is not ready: the scan engine only says that it is not; the
// scanner object also says whether it is empty, jammed or open.
#include "MiniDrv.h"
#include "NuvaroError.h"
#include "scan/KQScan.h"

HRESULT CKQwiaMiniDrv::FeederNotReadyReason() {
  IUnknown* pUnknown = nullptr;
  if (FAILED(CreateScannerInterface(&pUnknown)) || !pUnknown) return ZARN_E_ADF_EMPTY;
  IScanner* pScanner = nullptr;
  IADF2* pADF2 = nullptr;
  pUnknown->QueryInterface(IID_IScanner, reinterpret_cast<void**>(&pScanner));
  pUnknown->QueryInterface(IID_IADF2, reinterpret_cast<void**>(&pADF2));
  pUnknown->Release();
  HRESULT hr = ZARN_E_ADF_EMPTY;
  DWORD hSession = 0, dwErr = 0;
  if (pScanner && pADF2 && SUCCEEDED(pScanner->OpenScannerSession(m_szDeviceName, m_dwIOType, &hSession, &dwErr))) {
    BYTE bReady = 0;
    DWORD dwIgnored = 0;
    // A short look under this thread's lock, as the button poll takes it.
    if (SUCCEEDED(pScanner->LockScanner(hSession, T_LOCK_THREAD, 0, &dwIgnored))) {
      dwErr = 0;
      const HRESULT hrReady = pADF2->ADFIsReady(hSession, &bReady, &dwErr);
      pScanner->UnlockScanner(hSession, &dwIgnored);
      if (bReady && SUCCEEDED(hrReady)) hr = S_OK;
      else if ((dwErr == TERR_ADF_HATCH_OPEN || dwErr == TERR_ADF_JAMMED) && m_pKQScan)
        hr = m_pKQScan->mapNuvaroError(dwErr);
    }
    pScanner->CloseScannerSession(hSession, &dwIgnored);
  }
  if (pADF2) pADF2->Release();
  if (pScanner) pScanner->Release();
  return hr;
}
