// Support for our COM servers in the ATL manner: thread models, critical
// sections and the module (object map, lock count, class objects and
// registration).
//
// Everything defined inline here is private to each module that includes it
// (hidden visibility): every server keeps its own module object and its own
// copies of the templates, as a Windows DLL would, so one server's lock count
// can never be reached through another's.
#pragma once

#include <atomic>
#include <mutex>

#include "win/com.h"

struct _ATL_REGMAP_ENTRY {
  LPCOLESTR szKey;
  LPCOLESTR szData;
};

// Runs the registrar script of resource `REGISTRY` nResID in hInst forwards
// (register) or backwards (unregister). %MODULE% is hInst's full path; the map
// adds further replacements (ends at a null key).
HRESULT AtlUpdateRegistryFromResource(HINSTANCE hInst, UINT nResID, BOOL bRegister,
                                      const _ATL_REGMAP_ENTRY* pMapEntries);
// Registers the type library of resource `TYPELIB` 1 (or lpszIndex) of hInst:
// HKCR\TypeLib\{LIBID}\major.minor with the module's path.
HRESULT AtlRegisterTypeLib(HINSTANCE hInstTypeLib, LPCOLESTR lpszIndex);
// Removes what AtlRegisterTypeLib wrote.
HRESULT AtlUnRegisterTypeLib(HINSTANCE hInstTypeLib, LPCOLESTR lpszIndex);

#pragma GCC visibility push(hidden)

// A recursive lock, as a Windows critical section is.
class CComCriticalSection {
 public:
  HRESULT Init() { return S_OK; }
  HRESULT Term() { return S_OK; }
  HRESULT Lock() {
    m_sec.lock();
    return S_OK;
  }
  HRESULT Unlock() {
    m_sec.unlock();
    return S_OK;
  }

 private:
  std::recursive_mutex m_sec;
};
using CComAutoCriticalSection = CComCriticalSection;

class CComFakeCriticalSection {
 public:
  HRESULT Init() { return S_OK; }
  HRESULT Term() { return S_OK; }
  HRESULT Lock() { return S_OK; }
  HRESULT Unlock() { return S_OK; }
};

// With no apartments any thread may call any object, so reference counts are
// atomic under every model; the models differ only in the object's lock.
struct CComMultiThreadModelNoCS {
  using AutoCriticalSection = CComFakeCriticalSection;
  using CriticalSection = CComFakeCriticalSection;
  using ThreadModelNoCS = CComMultiThreadModelNoCS;
};
struct CComMultiThreadModel {
  using AutoCriticalSection = CComAutoCriticalSection;
  using CriticalSection = CComCriticalSection;
  using ThreadModelNoCS = CComMultiThreadModelNoCS;
};
struct CComSingleThreadModel {
  using AutoCriticalSection = CComFakeCriticalSection;
  using CriticalSection = CComFakeCriticalSection;
  using ThreadModelNoCS = CComSingleThreadModel;
};
using CComObjectThreadModel = CComMultiThreadModel;
using CComGlobalsThreadModel = CComMultiThreadModel;

using _ATL_CREATORFUNC = HRESULT(void* pv, REFIID riid, LPVOID* ppv);

// One creatable class of a module's object map.
struct _ATL_OBJMAP_ENTRY {
  const CLSID* pclsid;
  HRESULT (*pfnUpdateRegistry)(BOOL bRegister);
  _ATL_CREATORFUNC* pfnGetClassObject;
  _ATL_CREATORFUNC* pfnCreateInstance;
  IUnknown* pCF;  // the class object, made on first request and kept
  void (*pfnObjectMain)(bool bStarting);
};

class CComModule;
// The module object of the module this code is compiled into.
inline CComModule* _pAtlModule = nullptr;

class CComModule {
 public:
  CComModule() { _pAtlModule = this; }
  CComModule(const CComModule&) = delete;
  CComModule& operator=(const CComModule&) = delete;

  // On process attach: keeps the map and the type library's identifier and
  // runs each class's start-up hook.
  HRESULT Init(_ATL_OBJMAP_ENTRY* p, HINSTANCE h, const GUID* plibid = nullptr) {
    m_pObjMap = p;
    m_hInst = h;
    if (plibid) m_libid = *plibid;
    for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e && e->pclsid; ++e)
      if (e->pfnObjectMain) e->pfnObjectMain(true);
    return S_OK;
  }
  // On process detach: drops the kept class objects and runs the hooks again.
  void Term() {
    for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e && e->pclsid; ++e) {
      if (e->pCF) e->pCF->Release();
      e->pCF = nullptr;
      if (e->pfnObjectMain) e->pfnObjectMain(false);
    }
  }

  // Live objects, class objects held by clients, and server locks.
  LONG Lock() { return ++m_nLockCnt; }
  LONG Unlock() { return --m_nLockCnt; }
  LONG GetLockCount() const { return m_nLockCnt.load(); }

  HINSTANCE GetModuleInstance() const { return m_hInst; }
  HINSTANCE GetResourceInstance() const { return m_hInst; }
  HINSTANCE GetTypeLibInstance() const { return m_hInst; }
  const GUID& GetTypeLibId() const { return m_libid; }

  // The class object of a class in the map; CLASS_E_CLASSNOTAVAILABLE for any
  // other class.
  HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e && e->pclsid; ++e) {
      if (!IsEqualGUID(*e->pclsid, rclsid)) continue;
      std::lock_guard<std::mutex> guard(m_classObjectLock);
      if (!e->pCF) {
        HRESULT hr = e->pfnGetClassObject(reinterpret_cast<void*>(e->pfnCreateInstance), IID_IUnknown,
                                          reinterpret_cast<void**>(&e->pCF));
        if (FAILED(hr)) return hr;
      }
      return e->pCF->QueryInterface(riid, ppv);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
  }

  // Each class's registrar script (all classes, or the one given), then the
  // type library; stops at the first failing step.
  HRESULT RegisterServer(BOOL bRegTypeLib = FALSE, const CLSID* pCLSID = nullptr) {
    for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e && e->pclsid; ++e) {
      if (pCLSID && !IsEqualGUID(*pCLSID, *e->pclsid)) continue;
      HRESULT hr = e->pfnUpdateRegistry(TRUE);
      if (FAILED(hr)) return hr;
    }
    return bRegTypeLib ? AtlRegisterTypeLib(m_hInst, nullptr) : S_OK;
  }
  HRESULT UnregisterServer(BOOL bUnRegTypeLib, const CLSID* pCLSID = nullptr) {
    for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e && e->pclsid; ++e) {
      if (pCLSID && !IsEqualGUID(*pCLSID, *e->pclsid)) continue;
      HRESULT hr = e->pfnUpdateRegistry(FALSE);
      if (FAILED(hr)) return hr;
    }
    return bUnRegTypeLib ? AtlUnRegisterTypeLib(m_hInst, nullptr) : S_OK;
  }
  HRESULT UpdateRegistryFromResource(UINT nResID, BOOL bRegister, const _ATL_REGMAP_ENTRY* pMapEntries = nullptr) {
    return AtlUpdateRegistryFromResource(m_hInst, nResID, bRegister, pMapEntries);
  }

  // The bodies of the module's exports.
  HRESULT DllCanUnloadNow() const { return GetLockCount() == 0 ? S_OK : S_FALSE; }
  HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) { return GetClassObject(rclsid, riid, ppv); }
  HRESULT DllRegisterServer(BOOL bRegTypeLib = TRUE) { return RegisterServer(bRegTypeLib); }
  HRESULT DllUnregisterServer(BOOL bUnRegTypeLib = TRUE) { return UnregisterServer(bUnRegTypeLib); }

 private:
  _ATL_OBJMAP_ENTRY* m_pObjMap = nullptr;
  HINSTANCE m_hInst = nullptr;
  GUID m_libid{};
  std::atomic<LONG> m_nLockCnt{0};
  std::mutex m_classObjectLock;
};

// The module's lock count, where one exists (the layer's own objects have none).
inline void AtlModuleLock() {
  if (_pAtlModule) _pAtlModule->Lock();
}
inline void AtlModuleUnlock() {
  if (_pAtlModule) _pAtlModule->Unlock();
}

#pragma GCC visibility pop
