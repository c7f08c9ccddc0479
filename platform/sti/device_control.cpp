// The device control the service starts a driver with.
#include <atomic>
#include <new>

#include "lumora/sti_service.h"

namespace {

class CStiDeviceControl final : public IStiDeviceControl {
 public:
  explicit CStiDeviceControl(std::u16string port) : port_(std::move(port)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IStiDeviceControl)) return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<IStiDeviceControl*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --refs_;
    if (!n) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE GetMyDevicePortName(LPWSTR buf, DWORD size) override {
    if (!buf) return E_POINTER;
    if (port_.size() + 1 > size) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    port_.copy(buf, port_.size());
    buf[port_.size()] = 0;
    return S_OK;
  }

 private:
  std::atomic<ULONG> refs_{1};
  std::u16string port_;
};

}  // namespace

namespace lumora {
IStiDeviceControl* CreateStiDeviceControl(const std::u16string& portName) {
  return new (std::nothrow) CStiDeviceControl(portName);
}
}  // namespace lumora
