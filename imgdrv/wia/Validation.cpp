// The validation of written item properties.
#include "MiniDrv.h"

HRESULT CKQwiaMiniDrv::drvValidateItemProperties(BYTE* pWiasContext, LONG, ULONG nPropSpec, const PROPSPEC* pPropSpec,
                                                 LONG* plDevErrVal) {
  CHRESULT trace("CKQwiaMiniDrv::drvValidateItemProperties", 0, nullptr, 0);
  if (!pWiasContext || !pPropSpec || !plDevErrVal || nPropSpec == 0) {
    trace.SetResult(E_INVALIDARG);
    return trace.GetResult();
  }
  *plDevErrVal = 0;
  trace.SetResult(wiasValidateItemProperties(pWiasContext, nPropSpec, pPropSpec));
  return trace.GetResult();
}
