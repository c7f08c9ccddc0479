// What the Still Image and imaging service stand-ins share inside the layer:
// a COM object of one interface, and string and number values of the
// registry as their callers read them.
#pragma once

#include <atomic>
#include <string>

#include "win/com.h"
#include "win/registry.h"

namespace lumora::sti {

// An object of interface I (and IUnknown), deleted with its last reference.
template <class I, const IID* piid>
class SingleInterfaceObject : public I {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, *piid)) return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<I*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --refs_;
    if (!n) delete this;
    return n;
  }

 protected:
  virtual ~SingleInterfaceObject() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

// A string value up to its NUL (at most 1023 bytes); empty when absent or of
// another type.
std::string ReadRegString(HKEY key, const char* name);
// A REG_DWORD value; 0 when absent or of another type.
DWORD ReadRegDword(HKEY key, const char* name);

}  // namespace lumora::sti
