// The context manager stand-in. Each call is appended as one line to
// C:\Windows\Temp\ctxmgr_calls.txt:
//   BeginNewContext "<id>" "<text2>" "<text3>" -> <n>
//   EndNewContext <n>
// where n numbers the contexts this process began, from 1. Other methods
// answer E_NOTIMPL.
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "ICtxMgr.h"
#include "atl/atlcom.h"
#include "standin/com_module.h"
#include "win/crt.h"
#include "win/modules.h"
#include "win/strings.h"

namespace {

// Guards the call file and g_live alike. It is not recursive, so a method that has locked it must
// leave that scope before it calls Record, which locks it again.
std::mutex g_fileLock;
std::atomic<int> g_contexts{0};
// Holds plain pointers without a reference of their own, so an entry here does not keep a context
// alive.
std::map<const IUnknown*, int> g_live;  // the contexts not yet released

// Whole, so the record shows every character the caller gave.
std::string Ansi(BSTR text) { return text ? lumora::WideToAnsi(text) : "(null)"; }

// Opens and closes the file for each line, so a line is on file when the call returns. _SH_DENYNO
// lets other processes have the file open meanwhile. If it cannot be opened, the line is dropped
// and the COM call still succeeds.
void Record(const std::string& line) {
  std::lock_guard guard(g_fileLock);
  FILE* f = _fsopen("C:\\Windows\\Temp\\ctxmgr_calls.txt", "ab", _SH_DENYNO);
  if (!f) return;
  std::fprintf(f, "%s\n", line.c_str());
  std::fclose(f);
}

// A context: an object that knows its number.
class CContext : public CComObjectRootEx<CComMultiThreadModel>, public IUnknown {
 public:
  BEGIN_COM_MAP(CContext)
  COM_INTERFACE_ENTRY(IUnknown)
  END_COM_MAP()
  void FinalRelease() {
    // Runs on the last Release. Without the erase, EndNewContext would still accept the pointer of
    // a destroyed context.
    std::lock_guard guard(g_fileLock);
    g_live.erase(static_cast<IUnknown*>(this));
  }
  int m_number = 0;
};

class CCtxMgr : public CComObjectRootEx<CComMultiThreadModel>,
                public CComCoClass<CCtxMgr, &CLSID_CtxMgr>,
                public ICtxMgr {
 public:
  DECLARE_REGISTRY_RESOURCEID(101)
  BEGIN_COM_MAP(CCtxMgr)
  COM_INTERFACE_ENTRY(ICtxMgr)
  END_COM_MAP()

  HRESULT STDMETHODCALLTYPE Reserved4() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved5() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved6() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved7() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved8() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved9() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved10() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved11() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved12() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved13() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved14() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved15() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved17() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved18() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved19() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved20() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved21() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved22() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved23() override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE BeginNewContext(BSTR id, BSTR text2, BSTR text3, IUnknown** context) override {
    if (!context) return E_POINTER;
    *context = nullptr;
    CComObject<CContext>* object = nullptr;
    HRESULT hr = CComObject<CContext>::CreateInstance(&object);
    if (FAILED(hr)) return hr;
    // Counted only after the object exists, so a failed creation uses up no number. The first
    // context gets 1, which leaves 0 free to mean "not found" in EndNewContext.
    object->m_number = ++g_contexts;
    // CreateInstance hands out an object with a reference count of zero; this reference is the one
    // the caller must release.
    object->AddRef();
    *context = static_cast<IUnknown*>(object);
    {
      // The inner block ends the lock before Record takes the same mutex.
      std::lock_guard guard(g_fileLock);
      g_live[*context] = object->m_number;
    }
    // A null text is written as (null) inside the quotes, so a first call with "A", "B" and null
    // gives: BeginNewContext "A" "B" "(null)" -> 1.
    Record("BeginNewContext \"" + Ansi(id) + "\" \"" + Ansi(text2) + "\" \"" + Ansi(text3) + "\" -> " +
           std::to_string(object->m_number));
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE EndNewContext(IUnknown* context) override {
    // Only a context this server began and that is still alive can end.
    int number = 0;
    {
      // The pointer is only compared with the map's keys, never dereferenced, so null or a
      // released context ends in E_INVALIDARG. The entry stays until the last Release, so ending
      // one context twice records two lines.
      std::lock_guard guard(g_fileLock);
      auto it = g_live.find(context);
      if (it != g_live.end()) number = it->second;
    }
    if (!number) return E_INVALIDARG;
    Record("EndNewContext " + std::to_string(number));
    return S_OK;
  }
};

BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_CtxMgr, CCtxMgr)
END_OBJECT_MAP()

}  // namespace

STANDIN_COM_MODULE(ObjectMap)
