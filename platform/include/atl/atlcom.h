// COM objects in the ATL manner: the object root, the QueryInterface table,
// plain, aggregated and cached objects, creators, the class factory, the
// coclass helper and the object map.
#pragma once

#include <cstddef>
#include <new>

#include "atl/atlbase.h"
#include "win/memory.h"

#pragma GCC visibility push(hidden)

// One row of a QueryInterface table: an identifier and how to reach that
// interface from the object.
struct _ATL_INTMAP_ENTRY {
  const IID* piid;
  void* (*pfnCast)(void* pThis);
};

class CComObjectRootBase {
 public:
  HRESULT FinalConstruct() { return S_OK; }
  void FinalRelease() {}
  // The per-class start-up (true) and shut-down (false) hook of the object map.
  static void ObjectMain(bool) {}
  void SetVoid(void*) {}

  // Looks iid up in the table in order; IUnknown is the first row's interface.
  static HRESULT InternalQueryInterface(void* pThis, const _ATL_INTMAP_ENTRY* pEntries, REFIID iid,
                                        void** ppvObject) {
    if (!ppvObject) return E_POINTER;
    *ppvObject = nullptr;
    const bool unknown = IsEqualGUID(iid, IID_IUnknown);
    for (const _ATL_INTMAP_ENTRY* e = pEntries; e->piid; ++e) {
      if (!unknown && !IsEqualGUID(*e->piid, iid)) continue;
      auto* p = static_cast<IUnknown*>(e->pfnCast(pThis));
      p->AddRef();
      *ppvObject = p;
      return S_OK;
    }
    return E_NOINTERFACE;
  }

  ULONG OuterAddRef() { return m_pOuterUnknown->AddRef(); }
  ULONG OuterRelease() { return m_pOuterUnknown->Release(); }
  HRESULT OuterQueryInterface(REFIID iid, void** ppvObject) { return m_pOuterUnknown->QueryInterface(iid, ppvObject); }

  std::atomic<LONG> m_dwRef{0};
  IUnknown* m_pOuterUnknown = nullptr;
};

// The count is atomic under every model; ThreadModel picks the object's lock.
template <class ThreadModel>
class CComObjectRootEx : public CComObjectRootBase {
 public:
  using _ThreadModel = ThreadModel;
  ULONG InternalAddRef() { return static_cast<ULONG>(++m_dwRef); }
  ULONG InternalRelease() { return static_cast<ULONG>(--m_dwRef); }
  void Lock() { m_critsec.Lock(); }
  void Unlock() { m_critsec.Unlock(); }

 private:
  typename ThreadModel::AutoCriticalSection m_critsec;
};

// Objects come from the layer's allocator, so injected allocation failures
// reach the creators' E_OUTOFMEMORY.
struct CComAllocated {
  static void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return lumora::SizedAlloc(n, false); }
  static void operator delete(void* p) noexcept { lumora::SizedFree(p); }
  static void operator delete(void* p, const std::nothrow_t&) noexcept { lumora::SizedFree(p); }
};

// The count of an object being destroyed, so a stray AddRef and Release in
// FinalRelease cannot destroy it a second time.
inline constexpr LONG kAtlDestroyingRef = -(0x7FFFFFFF / 2);

// Drops one reference of an object that owns its count; the last one
// destroys it.
template <class T>
ULONG AtlReleaseAndDelete(T* p) {
  ULONG l = p->InternalRelease();
  if (l == 0) delete p;
  return l;
}

// A plain object: it locks the module while it lives.
template <class Base>
class CComObject final : public Base, public CComAllocated {
 public:
  explicit CComObject(void* = nullptr) { AtlModuleLock(); }
  ~CComObject() {
    this->m_dwRef = kAtlDestroyingRef;
    this->FinalRelease();
    AtlModuleUnlock();
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return this->InternalAddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return AtlReleaseAndDelete(this); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppvObject) override {
    return this->_InternalQueryInterface(iid, ppvObject);
  }
  // A new object with a count of 0, FinalConstruct run; the caller adds the
  // first reference.
  static HRESULT CreateInstance(CComObject<Base>** pp) {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    auto* p = new (std::nothrow) CComObject<Base>();
    if (!p) return E_OUTOFMEMORY;
    p->InternalAddRef();
    HRESULT hr = p->FinalConstruct();
    p->InternalRelease();
    if (FAILED(hr)) {
      delete p;
      return hr;
    }
    *pp = p;
    return S_OK;
  }
};

// A class object kept by the module's object map: it locks the module only
// while a client holds it (a count above the map's own reference).
template <class Base>
class CComObjectCached final : public Base, public CComAllocated {
 public:
  explicit CComObjectCached(void* = nullptr) {}
  ~CComObjectCached() {
    this->m_dwRef = kAtlDestroyingRef;
    this->FinalRelease();
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    ULONG l = this->InternalAddRef();
    if (l == 2) AtlModuleLock();
    return l;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG l = this->InternalRelease();
    if (l == 0)
      delete this;
    else if (l == 1)
      AtlModuleUnlock();
    return l;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppvObject) override {
    return this->_InternalQueryInterface(iid, ppvObject);
  }
};

// The object inside an aggregate: its IUnknown is the outer object's.
template <class Base>
class CComContainedObject final : public Base {
 public:
  explicit CComContainedObject(void* pv) { this->m_pOuterUnknown = static_cast<IUnknown*>(pv); }
  ULONG STDMETHODCALLTYPE AddRef() override { return this->OuterAddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return this->OuterRelease(); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppvObject) override {
    return this->OuterQueryInterface(iid, ppvObject);
  }
  IUnknown* GetControllingUnknown() { return this->m_pOuterUnknown; }
};

// An aggregated object: this is the inner, non-delegating unknown the outer
// object holds; every other interface delegates to the outer one.
template <class contained>
class CComAggObject final : public IUnknown,
                            public CComObjectRootEx<typename contained::_ThreadModel::ThreadModelNoCS>,
                            public CComAllocated {
 public:
  explicit CComAggObject(void* pv) : m_contained(pv) { AtlModuleLock(); }
  ~CComAggObject() {
    this->m_dwRef = kAtlDestroyingRef;
    m_contained.FinalRelease();
    AtlModuleUnlock();
  }
  HRESULT FinalConstruct() { return m_contained.FinalConstruct(); }
  void SetVoid(void* pv) { m_contained.SetVoid(pv); }
  ULONG STDMETHODCALLTYPE AddRef() override { return this->InternalAddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return AtlReleaseAndDelete(this); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppvObject) override {
    if (!ppvObject) return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown)) {
      *ppvObject = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return m_contained._InternalQueryInterface(iid, ppvObject);
  }

  CComContainedObject<contained> m_contained;
};

// Creation as the class object does it: allocate, construct (the object locks
// the module), FinalConstruct under a temporary reference, then QueryInterface;
// any failure destroys the object and is returned.
template <class T>
class CComCreator {
 public:
  static HRESULT CreateInstance(void* pv, REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    T* p = new (std::nothrow) T(pv);
    if (!p) return E_OUTOFMEMORY;
    p->SetVoid(pv);
    p->InternalAddRef();
    HRESULT hr = p->FinalConstruct();
    p->InternalRelease();
    if (SUCCEEDED(hr)) hr = p->QueryInterface(riid, ppv);
    if (FAILED(hr)) delete p;
    return hr;
  }
};

// T1 without an outer unknown, T2 with one.
template <class T1, class T2>
class CComCreator2 {
 public:
  static HRESULT CreateInstance(void* pv, REFIID riid, LPVOID* ppv) {
    return pv == nullptr ? T1::CreateInstance(nullptr, riid, ppv) : T2::CreateInstance(pv, riid, ppv);
  }
};

template <HRESULT hr>
class CComFailCreator {
 public:
  static HRESULT CreateInstance(void*, REFIID, LPVOID* ppv) {
    if (ppv) *ppv = nullptr;
    return hr;
  }
};

#define DECLARE_NOT_AGGREGATABLE(x) \
  using _CreatorClass = CComCreator2<CComCreator<CComObject<x>>, CComFailCreator<CLASS_E_NOAGGREGATION>>;
#define DECLARE_AGGREGATABLE(x) \
  using _CreatorClass = CComCreator2<CComCreator<CComObject<x>>, CComCreator<CComAggObject<x>>>;
#define DECLARE_ONLY_AGGREGATABLE(x) \
  using _CreatorClass = CComCreator2<CComFailCreator<E_FAIL>, CComCreator<CComAggObject<x>>>;
#define DECLARE_PROTECT_FINAL_CONSTRUCT()  // FinalConstruct always runs under a temporary reference

// QueryInterface tables. COM_INTERFACE_ENTRY(I) needs the constant IID_I;
// COM_INTERFACE_ENTRY2(I, I2) answers I with the pointer of I2 (which
// derives from I); COM_INTERFACE_ENTRY_IID(iid, I) answers iid with I.
#define BEGIN_COM_MAP(x)                                                                                 \
 public:                                                                                                 \
  using _ComMapClass = x;                                                                                \
  IUnknown* GetUnknown() { return static_cast<IUnknown*>(_GetEntries()[0].pfnCast(this)); }              \
  HRESULT _InternalQueryInterface(REFIID iid, void** ppvObject) {                                        \
    return this->InternalQueryInterface(this, _GetEntries(), iid, ppvObject);                            \
  }                                                                                                      \
  static const _ATL_INTMAP_ENTRY* _GetEntries() {                                                        \
    static constexpr _ATL_INTMAP_ENTRY _entries[] = {
#define COM_INTERFACE_ENTRY_IID(iid, x) \
  {&(iid), [](void* p) -> void* { return static_cast<x*>(static_cast<_ComMapClass*>(p)); }},
#define COM_INTERFACE_ENTRY(x) COM_INTERFACE_ENTRY_IID(IID_##x, x)
#define COM_INTERFACE_ENTRY2(x, x2) \
  {&IID_##x, [](void* p) -> void* { return static_cast<x*>(static_cast<x2*>(static_cast<_ComMapClass*>(p))); }},
#define END_COM_MAP()                                                            \
  {nullptr, nullptr}};                                                           \
  return _entries;                                                               \
  }                                                                              \
  ULONG STDMETHODCALLTYPE AddRef() override = 0;                                 \
  ULONG STDMETHODCALLTYPE Release() override = 0;                                \
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override = 0;

// The class object: creates through the class's creator and counts server
// locks on the module.
class CComClassFactory : public IClassFactory, public CComObjectRootEx<CComGlobalsThreadModel> {
 public:
  BEGIN_COM_MAP(CComClassFactory)
  COM_INTERFACE_ENTRY(IClassFactory)
  END_COM_MAP()

  // With an outer unknown only IUnknown may be asked for (the inner unknown).
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObj) override {
    if (!ppvObj) return E_POINTER;
    *ppvObj = nullptr;
    if (pUnkOuter && !IsEqualGUID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    return m_pfnCreateInstance(pUnkOuter, riid, ppvObj);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) override {
    if (fLock)
      AtlModuleLock();
    else
      AtlModuleUnlock();
    return S_OK;
  }
  void SetVoid(void* pv) { m_pfnCreateInstance = reinterpret_cast<_ATL_CREATORFUNC*>(pv); }

 private:
  _ATL_CREATORFUNC* m_pfnCreateInstance = nullptr;
};

#define DECLARE_CLASSFACTORY() using _ClassFactoryCreatorClass = CComCreator<CComObjectCached<CComClassFactory>>;

// The coclass helper: a plain class factory and aggregation allowed unless
// the class says otherwise.
template <class T, const CLSID* pclsid>
class CComCoClass {
 public:
  DECLARE_CLASSFACTORY()
  DECLARE_AGGREGATABLE(T)
  static const CLSID& GetObjectCLSID() { return *pclsid; }
};

#define DECLARE_REGISTRY_RESOURCEID(x) \
  static HRESULT UpdateRegistry(BOOL bRegister) { return _pAtlModule->UpdateRegistryFromResource(x, bRegister); }
#define DECLARE_NO_REGISTRY() \
  static HRESULT UpdateRegistry(BOOL) { return S_OK; }

#define BEGIN_OBJECT_MAP(x) static _ATL_OBJMAP_ENTRY x[] = {
#define OBJECT_ENTRY(clsid, cls)                                                                    \
  {&(clsid), cls::UpdateRegistry, cls::_ClassFactoryCreatorClass::CreateInstance,               \
   cls::_CreatorClass::CreateInstance, nullptr, cls::ObjectMain},
#define END_OBJECT_MAP() {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}};

#pragma GCC visibility pop
