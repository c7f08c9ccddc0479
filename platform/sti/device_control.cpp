// The device control the service starts a driver with.
#include <new>

#include "lumora/sti_service.h"
#include "sti_internal.h"

namespace {

class CStiDeviceControl final : public lumora::sti::SingleInterfaceObject<IStiDeviceControl, &IID_IStiDeviceControl> {
 public:
  explicit CStiDeviceControl(std::u16string port) : port_(std::move(port)) {}
  HRESULT STDMETHODCALLTYPE GetMyDevicePortName(LPWSTR buf, DWORD size) override {
    if (!buf) return E_POINTER;
    // The size counts UTF-16 units with the NUL, so a name of 4 units needs 5. A shorter buffer is
    // left untouched.
    if (port_.size() + 1 > size) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    port_.copy(buf, port_.size());
    buf[port_.size()] = 0;
    return S_OK;
  }

 private:
  std::u16string port_;
};

}  // namespace

namespace lumora {
// Returns null when there is no memory for the object, since nothrow new does not throw, so
// callers must check the result.
IStiDeviceControl* CreateStiDeviceControl(const std::u16string& portName) {
  return new (std::nothrow) CStiDeviceControl(portName);
}
}  // namespace lumora
