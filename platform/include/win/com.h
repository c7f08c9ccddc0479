// The COM runtime: interfaces as abstract classes (no virtual destructors,
// IUnknown's slots first, so the vtable is a COM vtable), GUID text, the task
// allocator, initialisation and in-process activation. No apartments and no
// marshalling: every call runs on the caller's thread.
#pragma once

#include "win/errors.h"
#include "win/types.h"

// Interface identifiers of the runtime's own interfaces.
inline constexpr IID IID_NULL{};
inline constexpr IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IClassFactory{0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr CLSID CLSID_NULL{};

struct IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;
};
using LPUNKNOWN = IUnknown*;

struct IClassFactory : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
  virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) = 0;
};
using LPCLASSFACTORY = IClassFactory*;

// Class contexts; every context resolves in process here.
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;

struct COSERVERINFO;

// Initialises COM on the calling thread: S_OK the first time, S_FALSE for
// every further call; each successful call needs one CoUninitialize.
HRESULT CoInitialize(LPVOID pvReserved);
HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
// Drops one initialisation of the calling thread (nothing when there is none).
void CoUninitialize();
// COM initialisation as the OLE layer does it; counted with the above.
HRESULT OleInitialize(LPVOID pvReserved);
void OleUninitialize();

// The class object of clsid, through HKCR\CLSID\{clsid}\InprocServer32 and the
// module's DllGetClassObject. REGDB_E_CLASSNOTREG for an unregistered class;
// CO_E_NOTINITIALIZED when no thread of the process initialised COM.
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, COSERVERINFO* pServerInfo, REFIID riid, LPVOID* ppv);
// A new object of clsid through its class object's CreateInstance.
HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);
// Frees the modules COM loaded whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();
// Runs an object; an in-process object is always running.
HRESULT OleRun(LPUNKNOWN pUnknown);
// The class named by HKCR\<ProgID>\CLSID; CO_E_CLASSSTRING when there is none.
HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid);

// The one task allocator of the process: memory from one module may be freed
// by another. Null on failure.
LPVOID CoTaskMemAlloc(SIZE_T cb);
LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
void CoTaskMemFree(LPVOID pv);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" upper case; the characters written
// with the NUL (39), or 0 when cchMax is too small.
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
// The braced form in task-allocator memory (freed with CoTaskMemFree).
HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);
HRESULT StringFromIID(REFIID rclsid, LPOLESTR* lplpsz);
// Parses the braced form, hex digits of either case. A null text gives
// GUID_NULL; malformed text fails (CO_E_CLASSSTRING, E_INVALIDARG) and leaves
// GUID_NULL.
HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
HRESULT IIDFromString(LPCOLESTR lpsz, IID* lpiid);

// Test hooks of the runtime.
namespace lumora {
// The next CoInitialize, CoInitializeEx or OleInitialize on any thread returns
// hr and initialises nothing.
void FailNextCoInitialize(HRESULT hr);
// The initialisation count of the calling thread.
int CoInitializeCount();
// Uninitialises the calling thread however often it was initialised.
void ResetCoInitialize();
// Forgets every in-process server COM loaded (without freeing it) and the
// classes it has seen; UnloadAllModules then ends the modules themselves.
void ForgetComServers();
}  // namespace lumora

#include "win/objidl.h"
#include "win/oleauto.h"
