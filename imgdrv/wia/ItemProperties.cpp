// The item properties: built, read, validated and written.
#include "MiniDrv.h"

HRESULT CKQwiaMiniDrv::drvInitItemProperties(BYTE* pWiasContext, LONG, LONG* plDevErrVal) {
  CHRESULT trace("CKQwiaMiniDrv::drvInitItemProperties", 0, nullptr, 0);
  if (plDevErrVal) *plDevErrVal = 0;
  if (!pWiasContext) trace.SetResult(E_INVALIDARG);
  return trace.GetResult();
}

HRESULT CKQwiaMiniDrv::drvValidateItemProperties(BYTE* pWiasContext, LONG, ULONG, const PROPSPEC*, LONG* plDevErrVal) {
  CHRESULT trace("CKQwiaMiniDrv::drvValidateItemProperties", 0, nullptr, 0);
  if (plDevErrVal) *plDevErrVal = 0;
  if (!pWiasContext) trace.SetResult(E_INVALIDARG);
  return trace.GetResult();
}

HRESULT CKQwiaMiniDrv::drvWriteItemProperties(BYTE* pWiasContext, LONG, PMINIDRV_TRANSFER_CONTEXT, LONG* plDevErrVal) {
  CHRESULT trace("CKQwiaMiniDrv::drvWriteItemProperties", 0, nullptr, 0);
  if (plDevErrVal) *plDevErrVal = 0;
  LONG lType = 0;
  trace.SetResult(wiasGetItemType(pWiasContext, &lType));
  return trace.GetResult();
}

HRESULT CKQwiaMiniDrv::drvReadItemProperties(BYTE* pWiasContext, LONG, ULONG, const PROPSPEC*, LONG* plDevErrVal) {
  CHRESULT trace("CKQwiaMiniDrv::drvReadItemProperties", 0, nullptr, 0);
  if (plDevErrVal) *plDevErrVal = 0;
  if (!pWiasContext) trace.SetResult(E_INVALIDARG);
  return trace.GetResult();
}
