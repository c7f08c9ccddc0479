// Automation: the dispatch driver, which holds an IDispatch and calls its
// members by dispid, and OLE initialisation.
#pragma once

#include "afxwin.h"

// Why an automation call failed.
class COleException {
 public:
  SCODE m_sc = S_OK;
  // The system's text for m_sc; FALSE (and an empty text) when it has none.
  BOOL GetErrorMessage(LPSTR buf, UINT size, UINT* helpContext = nullptr) const;
};

// Parameter types of InvokeHelper: one byte per argument.
#define VTS_I4 "\x03"
#define VTS_BSTR "\x08"
#define VTS_BOOL "\x0B"
#define VTS_PI4 "\x43"
#define VTS_PBSTR "\x48"
#define VTS_PBOOL "\x4B"
#define VTS_NONE ""

class COleDispatchDriver {
 public:
  LPDISPATCH m_lpDispatch = nullptr;
  BOOL m_bAutoRelease = TRUE;

  COleDispatchDriver() = default;
  explicit COleDispatchDriver(LPDISPATCH dispatch, BOOL autoRelease = TRUE)
      : m_lpDispatch(dispatch), m_bAutoRelease(autoRelease) {}
  ~COleDispatchDriver() { ReleaseDispatch(); }
  COleDispatchDriver(const COleDispatchDriver&) = delete;
  COleDispatchDriver& operator=(const COleDispatchDriver&) = delete;

  // Creates the object of the ProgID's class and holds its IDispatch; on
  // failure FALSE, and *error (when given) says why.
  BOOL CreateDispatch(LPCSTR progId, COleException* error = nullptr);
  BOOL CreateDispatch(REFCLSID clsid, COleException* error = nullptr);
  void AttachDispatch(LPDISPATCH dispatch, BOOL autoRelease = TRUE);
  LPDISPATCH DetachDispatch();
  void ReleaseDispatch();

  // Calls member `dispid` with the arguments that follow, typed by
  // `paramTypes` (VTS_ bytes: VTS_BSTR takes a const OLECHAR*; the VT_BYREF
  // ones are pointers the member fills),
  // and stores a result of type vtRet (VT_EMPTY: none) at pvRet. The call's
  // HRESULT.
  HRESULT InvokeHelper(DISPID dispid, WORD flags, VARTYPE vtRet, void* pvRet, const BYTE* paramTypes, ...);
};
