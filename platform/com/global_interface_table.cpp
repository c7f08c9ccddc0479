// The Global Interface Table: one per process. Without marshalling, an entry
// is the registered pointer itself, handed out on any thread.
#include <map>
#include <mutex>
#include <vector>

#include "com_runtime.h"
#include "win/objidl.h"

namespace {

// An object that lives as long as the process: one interface, a nominal count.
template <class I, const IID* piid>
class CProcessObject : public I {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, *piid)) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    *ppv = static_cast<I*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

class CGlobalInterfaceTable final : public CProcessObject<IGlobalInterfaceTable, &IID_IGlobalInterfaceTable> {
 public:

  // Keeps the object's riid interface with a reference until revoked.
  HRESULT STDMETHODCALLTYPE RegisterInterfaceInGlobal(IUnknown* pUnk, REFIID riid, DWORD* pdwCookie) override {
    if (!pUnk || !pdwCookie) return E_INVALIDARG;
    *pdwCookie = 0;
    IUnknown* p = nullptr;
    HRESULT hr = pUnk->QueryInterface(riid, reinterpret_cast<void**>(&p));
    if (FAILED(hr)) return hr;
    std::lock_guard<std::mutex> guard(m_lock);
    DWORD cookie = NextCookie();
    m_entries[cookie] = Entry{p, riid};
    *pdwCookie = cookie;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE RevokeInterfaceFromGlobal(DWORD dwCookie) override {
    IUnknown* p;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      auto it = m_entries.find(dwCookie);
      if (it == m_entries.end()) return E_INVALIDARG;
      p = it->second.pUnk;
      m_entries.erase(it);
    }
    p->Release();  // outside the lock: the object may use the table as it goes
    return S_OK;
  }

  // The registered pointer with a new reference (asked for riid when that is
  // another interface than the one registered).
  HRESULT STDMETHODCALLTYPE GetInterfaceFromGlobal(DWORD dwCookie, REFIID riid, void** ppv) override {
    if (!ppv) return E_INVALIDARG;
    *ppv = nullptr;
    Entry entry;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      auto it = m_entries.find(dwCookie);
      if (it == m_entries.end()) return E_INVALIDARG;
      entry = it->second;
      entry.pUnk->AddRef();  // under the lock, so a concurrent revoke cannot free it first
    }
    if (IsEqualGUID(riid, entry.iid)) {
      *ppv = entry.pUnk;
      return S_OK;
    }
    HRESULT hr = entry.pUnk->QueryInterface(riid, ppv);
    entry.pUnk->Release();
    return hr;
  }

 private:
  struct Entry {
    IUnknown* pUnk = nullptr;
    IID iid{};
  };
  DWORD NextCookie() {
    do m_nextCookie += 0x100;
    while (m_nextCookie == 0 || m_entries.count(m_nextCookie));
    return m_nextCookie;
  }

  std::mutex m_lock;
  std::map<DWORD, Entry> m_entries;
  DWORD m_nextCookie = 0;
};

class CGlobalInterfaceTableFactory final : public CProcessObject<IClassFactory, &IID_IClassFactory> {
 public:
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (pUnkOuter) return CLASS_E_NOAGGREGATION;
    return Table().QueryInterface(riid, ppv);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  // Never destroyed: entries may hold objects of modules already gone at exit.
  static CGlobalInterfaceTable& Table() {
    static auto* table = new CGlobalInterfaceTable;
    return *table;
  }
};

}  // namespace

namespace lumora::com {

namespace {
// Filled by static initialisers of the library, before any activation.
std::vector<BuiltInClassServer>& ClassServers() {
  static std::vector<BuiltInClassServer> servers;
  return servers;
}
}  // namespace

void AddBuiltInClassServer(BuiltInClassServer server) { ClassServers().push_back(server); }

HRESULT GetBuiltInClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  static CGlobalInterfaceTableFactory factory;
  if (IsEqualGUID(clsid, CLSID_StdGlobalInterfaceTable)) return factory.QueryInterface(riid, ppv);
  for (BuiltInClassServer server : ClassServers()) {
    HRESULT hr = server(clsid, riid, ppv);
    if (hr != CLASS_E_CLASSNOTAVAILABLE) return hr;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace lumora::com
