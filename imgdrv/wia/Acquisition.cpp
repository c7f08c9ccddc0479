// The acquisition and the Plug and Play events come with the scan path.
#include "MiniDrv.h"

HRESULT CKQwiaMiniDrv::drvAcquireItemData(BYTE*, LONG, PMINIDRV_TRANSFER_CONTEXT, LONG* plDevErrVal) {
  CHRESULT trace("CKQwiaMiniDrv::drvAcquireItemData", 0, nullptr, 0);
  if (plDevErrVal) *plDevErrVal = 0;
  trace.SetResult(E_NOTIMPL);
  return trace.GetResult();
}

HRESULT CKQwiaMiniDrv::drvNotifyPnpEvent(const GUID*, BSTR, ULONG) {
  CHRESULT trace("CKQwiaMiniDrv::drvNotifyPnpEvent", 0, nullptr, 0);
  return trace.GetResult();
}
