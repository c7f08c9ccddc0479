// The dispatch driver and OLE errors.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "afxdisp.h"

namespace {

// The system's texts of the failures that creating an object by ProgID
// gives, where the system message table has none.
constexpr struct {
  HRESULT code;
  const char* text;
} kCreationFailures[] = {
    {CO_E_CLASSSTRING, "Invalid class string"},
    {REGDB_E_CLASSNOTREG, "Class not registered"},
    {CO_E_NOTINITIALIZED, "CoInitialize has not been called."},
    {CLASS_E_CLASSNOTAVAILABLE, "ClassFactory cannot supply requested class"},
    {E_NOINTERFACE, "No such interface supported"},
};

}  // namespace

// Asks the system's message table first and the local table second. When neither knows the code,
// the result is FALSE and the buffer holds an empty string.
BOOL COleException::GetErrorMessage(LPSTR buf, UINT size, UINT* helpContext) const {
  if (helpContext) *helpContext = 0;
  if (!buf || !size) return FALSE;
  buf[0] = '\0';
  // System messages usually end in a line break, which is trimmed; a text made of nothing else
  // counts as not found.
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, static_cast<DWORD>(m_sc), 0, buf, size, nullptr);
  while (n && (buf[n - 1] == '\n' || buf[n - 1] == '\r')) buf[--n] = '\0';
  if (n) return TRUE;
  for (const auto& f : kCreationFailures) {
    if (f.code != m_sc) continue;
    std::snprintf(buf, size, "%s", f.text);
    return TRUE;
  }
  return FALSE;
}

BOOL COleDispatchDriver::CreateDispatch(LPCSTR progId, COleException* error) {
  std::u16string wide;
  // Each byte is widened through unsigned char so that it is not sign-extended: 0xE9 becomes
  // U+00E9, not U+FFE9. A null name is looked up as an empty one.
  for (const char* p = progId ? progId : ""; *p; ++p) wide += static_cast<char16_t>(static_cast<unsigned char>(*p));
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(wide.c_str(), &clsid);
  // A failed lookup returns before the other overload runs, so the object held so far is kept.
  if (FAILED(hr)) {
    if (error) error->m_sc = hr;
    return FALSE;
  }
  return CreateDispatch(clsid, error);
}

BOOL COleDispatchDriver::CreateDispatch(REFCLSID clsid, COleException* error) {
  // The old object is given up first, so a failed creation leaves the driver empty.
  ReleaseDispatch();
  IUnknown* unknown = nullptr;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&unknown));
  if (SUCCEEDED(hr)) {
    // Brings the object into its running state before it is asked for IDispatch.
    hr = OleRun(unknown);
    if (SUCCEEDED(hr)) hr = unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&m_lpDispatch));
    // The driver keeps the IDispatch reference alone; this one is returned whether or not the
    // query succeeded.
    unknown->Release();
  }
  if (FAILED(hr)) {
    m_lpDispatch = nullptr;
    if (error) error->m_sc = hr;
    return FALSE;
  }
  m_bAutoRelease = TRUE;
  return TRUE;
}

// Adds no reference. With autoRelease set, the driver takes over the caller's reference and
// releases it later; otherwise the caller must keep the object alive.
void COleDispatchDriver::AttachDispatch(LPDISPATCH dispatch, BOOL autoRelease) {
  ReleaseDispatch();
  m_lpDispatch = dispatch;
  m_bAutoRelease = autoRelease;
}

// The reference passes to the caller without a Release, and the driver is left empty.
LPDISPATCH COleDispatchDriver::DetachDispatch() {
  LPDISPATCH d = m_lpDispatch;
  m_lpDispatch = nullptr;
  return d;
}

void COleDispatchDriver::ReleaseDispatch() {
  if (m_lpDispatch && m_bAutoRelease) m_lpDispatch->Release();
  m_lpDispatch = nullptr;
}

// Calls a method or property with arguments described by paramTypes, a zero-terminated string with
// one byte per argument. The low six bits give the type and 0x40 marks a reference: 0x43 is VT_I4
// by reference and becomes VT_BYREF | VT_I4, 0x4003. The result is written to pvRet when the call
// succeeds.
HRESULT COleDispatchDriver::InvokeHelper(DISPID dispid, WORD flags, VARTYPE vtRet, void* pvRet, const BYTE* paramTypes,
                                         ...) {
  if (!m_lpDispatch) return E_POINTER;
  // Arguments go to Invoke last first.
  std::size_t count = paramTypes ? std::strlen(reinterpret_cast<const char*>(paramTypes)) : 0;
  std::vector<VARIANT> args(count);
  std::vector<BSTR> owned;
  va_list ap;
  va_start(ap, paramTypes);
  for (std::size_t i = 0; i < count; ++i) {
    // With two arguments, the first goes into args[1] and the second into args[0].
    VARIANT& v = args[count - 1 - i];
    VariantInit(&v);
    BYTE code = paramTypes[i];
    bool byRef = (code & 0x40) != 0;
    auto vt = static_cast<VARTYPE>(code & 0x3F);
    v.vt = static_cast<VARTYPE>(vt | (byRef ? VT_BYREF : 0));
    if (byRef) {
      // The pointer leads to the caller's own storage, which the called object may write to;
      // nothing is copied or freed here.
      v.byref = va_arg(ap, void*);
      continue;
    }
    switch (vt) {
      case VT_I4: v.lVal = va_arg(ap, LONG); break;
      // A VARIANT_BOOL is a short, which a variable argument list passes as int, so it must be
      // read as int.
      case VT_BOOL: v.boolVal = static_cast<VARIANT_BOOL>(va_arg(ap, int)); break;
      case VT_BSTR: {
        // A text, passed as a BSTR the call owns.
        const OLECHAR* text = va_arg(ap, const OLECHAR*);
        v.bstrVal = SysAllocString(text ? text : u"");
        owned.push_back(v.bstrVal);
        break;
      }
      default: v.vt = VT_EMPTY; break;
    }
  }
  va_end(ap);
  DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(count), 0};
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO excep{};
  UINT argErr = 0;
  // A null result pointer tells the object that no return value is wanted.
  HRESULT hr = m_lpDispatch->Invoke(dispid, IID_NULL, 0, flags, &params, vtRet == VT_EMPTY ? nullptr : &result,
                                    &excep, &argErr);
  // The strings are freed whether or not the call succeeded. The argument variants are not cleared
  // as well, since that would free them twice.
  for (BSTR b : owned) SysFreeString(b);
  if (SUCCEEDED(hr) && pvRet && vtRet != VT_EMPTY) {
    switch (vtRet) {
      // No conversion takes place: a VT_I2 result holding 5 is reported as 0 to a caller that
      // asked for VT_I4.
      case VT_I4: *static_cast<LONG*>(pvRet) = result.vt == VT_I4 ? result.lVal : 0; break;
      case VT_BOOL: *static_cast<VARIANT_BOOL*>(pvRet) = result.vt == VT_BOOL ? result.boolVal : 0; break;
      case VT_BSTR:
        *static_cast<BSTR*>(pvRet) = result.vt == VT_BSTR ? result.bstrVal : nullptr;
        result.vt = VT_EMPTY;  // handed to the caller
        break;
      default: break;
    }
  }
  // Frees a result that was not handed over, such as a string the caller had no pvRet for.
  VariantClear(&result);
  // The caller of Invoke owns these three strings. They start out null, which SysFreeString
  // accepts.
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrHelpFile);
  return hr;
}
