// In-process activation: HKCR\CLSID\{clsid}\InprocServer32 names the module;
// COM loads it once, asks its DllGetClassObject, and frees it again only when
// CoFreeUnusedLibraries finds its DllCanUnloadNow answering S_OK.
#include <strings.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "com_runtime.h"
#include "com_text.h"
#include "win/modules.h"
#include "win/registry.h"

namespace lumora::com {
namespace {

using DllGetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, LPVOID*);
using DllCanUnloadNowFn = HRESULT (*)();

// A module COM loaded. `inFlight` counts activations using it right now, so
// it is never freed between its DllGetClassObject and the object's creation.
struct Server {
  std::string path;
  HMODULE module = nullptr;
  DllGetClassObjectFn getClassObject = nullptr;
  DllCanUnloadNowFn canUnloadNow = nullptr;
  int inFlight = 0;
};

// A class activated before: its InprocServer32 key stays open and the server
// its path named is remembered. The path is still read on every activation,
// so a changed or removed registration is seen at once.
struct KnownClass {
  CLSID clsid{};
  HKEY inproc = nullptr;
  std::string path;
  Server* server = nullptr;
};

class Activator {
 public:
  // The server of clsid, held for one activation until Done.
  HRESULT Acquire(REFCLSID clsid, Server** out) {
    char path[1024];
    std::unique_lock<std::mutex> guard(m_lock);
    KnownClass* known = Find(clsid);
    if (!known) {
      known = &m_classes.emplace_back();
      known->clsid = clsid;
    }
    if (!ReadServerPath(known, path, sizeof path)) {
      if (known->inproc) RegCloseKey(known->inproc);
      m_classes.erase(m_classes.begin() + (known - m_classes.data()));
      return REGDB_E_CLASSNOTREG;
    }
    if (!known->server || strcasecmp(known->path.c_str(), path) != 0) {
      known->path = path;
      known->server = FindServer(path, nullptr);
    }
    if (known->server) return Hold(known->server, out);
    guard.unlock();
    return Load(clsid, path, out);
  }

  void Done(Server* s) {
    std::lock_guard<std::mutex> guard(m_lock);
    --s->inFlight;
  }

  void FreeUnused() {
    std::vector<HMODULE> unload;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      for (auto it = m_servers.begin(); it != m_servers.end();) {
        Server* s = it->get();
        if (s->inFlight == 0 && s->canUnloadNow && s->canUnloadNow() == S_OK) {
          for (KnownClass& c : m_classes)
            if (c.server == s) c.server = nullptr;
          unload.push_back(s->module);
          it = m_servers.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (HMODULE m : unload) FreeLibrary(m);
  }

  // Forgets every server and class without freeing the modules (the caller
  // unloads them), closing the kept keys.
  void Forget() {
    std::lock_guard<std::mutex> guard(m_lock);
    for (KnownClass& c : m_classes)
      if (c.inproc) RegCloseKey(c.inproc);
    m_classes.clear();
    m_servers.clear();
  }

 private:
  KnownClass* Find(REFCLSID clsid) {
    for (KnownClass& c : m_classes)
      if (IsEqualGUID(c.clsid, clsid)) return &c;
    return nullptr;
  }

  // The InprocServer32 default value, through the kept key; the key is opened
  // anew when it was deleted (a re-registration makes it afresh).
  static bool ReadServerPath(KnownClass* known, char* path, DWORD size) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!known->inproc) {
        std::string subKey = "CLSID\\" + GuidToAnsi(known->clsid) + "\\InprocServer32";
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, subKey.c_str(), 0, KEY_QUERY_VALUE, &known->inproc) != ERROR_SUCCESS) {
          known->inproc = nullptr;
          return false;
        }
      }
      DWORD type = 0, cb = size - 1;
      LSTATUS rc = RegQueryValueExA(known->inproc, "", nullptr, &type, reinterpret_cast<BYTE*>(path), &cb);
      if (rc == ERROR_SUCCESS) {
        path[cb] = 0;  // the stored NUL, if any, ends it earlier
        return (type == REG_SZ || type == REG_EXPAND_SZ) && path[0] != 0;
      }
      RegCloseKey(known->inproc);
      known->inproc = nullptr;
    }
    return false;
  }

  // Loading runs the module's start-up code, which may use COM itself: the
  // table is not locked meanwhile.
  HRESULT Load(REFCLSID clsid, const std::string& path, Server** out) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) {
      DWORD err = GetLastError();
      return err ? HRESULT_FROM_WIN32(err) : CO_E_DLLNOTFOUND;
    }
    auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(GetProcAddress(module, "DllGetClassObject"));
    if (!getClassObject) {
      FreeLibrary(module);
      return CO_E_ERRORINDLL;
    }
    std::unique_lock<std::mutex> guard(m_lock);
    Server* s = FindServer(path, module);  // loaded meanwhile, or under another spelling
    if (s) {
      guard.unlock();
      FreeLibrary(module);
      guard.lock();
    } else {
      auto fresh = std::make_unique<Server>();
      fresh->path = path;
      fresh->module = module;
      fresh->getClassObject = getClassObject;
      fresh->canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(GetProcAddress(module, "DllCanUnloadNow"));
      s = fresh.get();
      m_servers.push_back(std::move(fresh));
    }
    if (KnownClass* known = Find(clsid); known && known->path == path) known->server = s;
    return Hold(s, out);
  }

  Server* FindServer(const std::string& path, HMODULE module) {
    for (auto& s : m_servers)
      if (s->module == module || strcasecmp(s->path.c_str(), path.c_str()) == 0) return s.get();
    return nullptr;
  }
  static HRESULT Hold(Server* s, Server** out) {
    ++s->inFlight;
    *out = s;
    return S_OK;
  }

  std::mutex m_lock;
  std::vector<std::unique_ptr<Server>> m_servers;
  std::vector<KnownClass> m_classes;
};

// Never destroyed: modules stay loaded to the end of the process.
Activator& Servers() {
  static auto* activator = new Activator;
  return *activator;
}

// The default string value of HKCR\subKey; false when there is none.
bool ReadClassesString(const std::string& subKey, std::string* value) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, subKey.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  char buf[1024];
  DWORD type = 0, size = sizeof buf - 1;
  LSTATUS rc = RegQueryValueExA(key, "", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  buf[size] = 0;
  *value = buf;  // up to the first NUL: the stored NUL, if any, is not part of it
  return !value->empty();
}

// Runs fn with the class object of clsid and riid; the server stays held
// while fn runs.
template <class Fn>
HRESULT WithClassObject(REFCLSID clsid, DWORD context, REFIID riid, Fn fn) {
  if ((context & CLSCTX_ALL) == 0) return E_INVALIDARG;
  if (!ProcessInitialised()) return CO_E_NOTINITIALIZED;
  void* object = nullptr;
  HRESULT hr = GetBuiltInClassObject(clsid, riid, &object);
  if (hr != CLASS_E_CLASSNOTAVAILABLE) return SUCCEEDED(hr) ? fn(object) : hr;

  Server* server;
  hr = Servers().Acquire(clsid, &server);
  if (FAILED(hr)) return hr;
  hr = server->getClassObject(clsid, riid, &object);
  if (SUCCEEDED(hr) && !object) hr = E_UNEXPECTED;
  if (SUCCEEDED(hr)) hr = fn(object);
  Servers().Done(server);
  return hr;
}

}  // namespace
}  // namespace lumora::com

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, COSERVERINFO*, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  return lumora::com::WithClassObject(rclsid, dwClsContext, riid, [ppv](void* object) {
    *ppv = object;
    return S_OK;
  });
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  return lumora::com::WithClassObject(rclsid, dwClsContext, IID_IClassFactory, [&](void* object) {
    auto* factory = static_cast<IClassFactory*>(object);
    HRESULT hr = factory->CreateInstance(pUnkOuter, riid, ppv);
    factory->Release();
    return hr;
  });
}

void CoFreeUnusedLibraries() { lumora::com::Servers().FreeUnused(); }

void lumora::ForgetComServers() { lumora::com::Servers().Forget(); }

HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid) {
  if (!lpszProgID || !lpclsid) return E_INVALIDARG;
  *lpclsid = GUID_NULL;
  std::string progid = lumora::com::WideToAnsi(std::u16string_view(lpszProgID, lumora::com::WideLength(lpszProgID)));
  std::string text;
  if (progid.empty() || !lumora::com::ReadClassesString(progid + "\\CLSID", &text)) return CO_E_CLASSSTRING;
  return lumora::com::ParseGuid(lumora::com::AnsiToWide(text), lpclsid) ? S_OK : CO_E_CLASSSTRING;
}
