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

// The transfer of the finished image comes with the scan path; until then
// nothing is delivered and the engine is never stopped from here.
LONG CKQwiaMiniDrv::ImageCallback(LONG, LONG, ULONG, LONG, BYTE*) { return 0; }
