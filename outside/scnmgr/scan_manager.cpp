// The scan manager stand-in: the connected scanners as records, the current
// one, their scanner objects, and a failure a test injects per operation.
#include <cctype>
#include <cstring>
#include <optional>
#include <vector>

#include "ScanManagerStandIn.h"
#include "ScannerInterfaces.h"
#include "device_records.h"
#include "scanmanager/ScanManager.h"
#include "standin/com_module.h"
#include "standin/script.h"

namespace scnmgr {
namespace {

// Instance indexes compare as key names do, ignoring case.
bool SameIndex(const std::string& a, const std::string& b) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char may hold.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

// Keeps no device state in the object: each operation that needs the devices reads them anew
// through ConnectedDevices, and the current device is an index in the script. The work is passed
// as a lambda to Answer, so checks made inside it, null pointers included, are recorded and can be
// replaced by an injected failure.
class CScanManager : public CComObjectRootEx<CComMultiThreadModel>,
                     public CComCoClass<CScanManager, &CLSID_KQScnMgr>,
                     public IKQScnMgr,
                     public IScnMgrDeviceList {
 public:
  DECLARE_REGISTRY_RESOURCEID(101)
  BEGIN_COM_MAP(CScanManager)
  COM_INTERFACE_ENTRY(IKQScnMgr)
  COM_INTERFACE_ENTRY(IScnMgrDeviceList)
  END_COM_MAP()

  // Slots whose operations the package never calls.
  HRESULT STDMETHODCALLTYPE Reserved3() override { return E_NOTIMPL; }
  // These slots hold places in the interface's method table, so they must stay even though they do
  // nothing. They bypass Answer and are neither recorded nor open to injection.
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

  HRESULT STDMETHODCALLTYPE GetCurrentDevice(SCNMGR_DEVICE_INFO* pInfo) override {
    // An injected failure skips Fill, so the caller's record is then left as it was.
    return Answer("GetCurrentDevice", "", [&] { return Fill(pInfo, Current()); });
  }

  HRESULT STDMETHODCALLTYPE SetCurrentDevice(const SCNMGR_DEVICE_INFO* pInfo) override {
    // Taken before Answer because the record line needs it even when the pointer is null.
    const std::string index = pInfo ? IndexOf(*pInfo) : "";
    return Answer("SetCurrentDevice", index, [&]() -> HRESULT {
      if (!pInfo) return E_POINTER;
      // Just the index of the record counts; its other fields are ignored. Checking it first keeps
      // an index that no connected device has from replacing the current one.
      if (!Find(index)) return SCNMGR_E_NODEVICE;
      return standin::SetScriptString(kScanManagerScript, "Current", index) ? S_OK : E_FAIL;
    });
  }

  HRESULT STDMETHODCALLTYPE GetDeviceByNumber(ULONG ulNumber, SCNMGR_DEVICE_INFO* pInfo) override {
    // Numbers are positions in the device list from 0, not instance indexes: with two devices, 0
    // and 1 succeed and 2 gives SCNMGR_E_NODEVICE.
    return Answer("GetDeviceByNumber", std::to_string(ulNumber), [&] {
      auto devices = ConnectedDevices();
      return Fill(pInfo, ulNumber < devices.size() ? std::optional(devices[ulNumber]) : std::nullopt);
    });
  }

  HRESULT STDMETHODCALLTYPE GetDeviceByIndex(LPCWSTR pwszIndex, SCNMGR_DEVICE_INFO* pInfo) override {
    const std::string index = standin::Narrow(pwszIndex);
    return Answer("GetDeviceByIndex", index, [&]() -> HRESULT {
      // A null index is told apart from an unknown one: E_POINTER here, SCNMGR_E_NODEVICE from
      // Fill.
      if (!pwszIndex) return E_POINTER;
      return Fill(pInfo, Find(index));
    });
  }

  HRESULT STDMETHODCALLTYPE GetCurrentScannerInterface(SCNMGR_DEVICE_INFO* pInfo, IScanner** ppScanner) override {
    // Cleared outside Answer, so the pointer is null after an injected failure as well.
    if (ppScanner) *ppScanner = nullptr;
    return Answer("GetCurrentScannerInterface", "", [&] { return FillWithScanner(pInfo, ppScanner, Current()); });
  }

  HRESULT STDMETHODCALLTYPE GetScannerInterfaceByIndex(LPWSTR pwszIndex, SCNMGR_DEVICE_INFO* pInfo,
                                                       IScanner** ppScanner) override {
    if (ppScanner) *ppScanner = nullptr;
    const std::string index = standin::Narrow(pwszIndex);
    return Answer("GetScannerInterfaceByIndex", index, [&]() -> HRESULT {
      if (!pwszIndex) return E_POINTER;
      // The record is required here too: a null pInfo gives E_POINTER, and no scanner object is
      // created.
      return FillWithScanner(pInfo, ppScanner, Find(index));
    });
  }

  HRESULT STDMETHODCALLTYPE EnumConnectedDevices(USHORT* pCount, SCNMGR_DEVICE_INFO** ppDevices) override {
    if (pCount) *pCount = 0;
    if (ppDevices) *ppDevices = nullptr;
    return Answer("EnumConnectedDevices", "", [&]() -> HRESULT {
      if (!pCount || !ppDevices) return E_POINTER;
      auto devices = ConnectedDevices();
      // The count is a USHORT, and 65536 devices would otherwise be reported as 0.
      if (devices.size() > 0xFFFF) devices.resize(0xFFFF);
      // No devices is a success with count 0 and a null array, so a caller must look at the count
      // before using the array.
      if (devices.empty()) return S_OK;
      // The array comes from the task allocator: the caller frees it.
      auto* array = static_cast<SCNMGR_DEVICE_INFO*>(CoTaskMemAlloc(devices.size() * sizeof(SCNMGR_DEVICE_INFO)));
      if (!array) return E_OUTOFMEMORY;
      // A bytewise copy, which requires SCNMGR_DEVICE_INFO to stay a plain structure without
      // members that own memory. The outputs are set after it, so a failed allocation leaves them
      // at 0 and null.
      std::memcpy(array, devices.data(), devices.size() * sizeof(SCNMGR_DEVICE_INFO));
      *pCount = static_cast<USHORT>(devices.size());
      *ppDevices = array;
      return S_OK;
    });
  }

 private:
  template <class Work>
  HRESULT Answer(const char* operation, const std::string& argument, Work&& work) {
    // The presence of the value decides, not its content: a stored 0 returns S_OK with no work
    // done. Use ClearFailure to restore the operation.
    auto injected = standin::ScriptDword(kScanManagerFailures, operation);
    HRESULT hr = injected ? static_cast<HRESULT>(*injected) : work();
    standin::Record(kScanManagerScript, {operation, argument, standin::Hex(static_cast<DWORD>(hr))});
    return hr;
  }

  // Returns a copy, as the list searched is gone when the function ends.
  static std::optional<SCNMGR_DEVICE_INFO> Find(const std::string& index) {
    for (const auto& d : ConnectedDevices())
      if (SameIndex(IndexOf(d), index)) return d;
    return std::nullopt;
  }

  static std::optional<SCNMGR_DEVICE_INFO> Current() {
    auto devices = ConnectedDevices();
    if (devices.empty()) return std::nullopt;
    // A stored index whose device is no longer connected falls through to the first device. The
    // stored value is not erased, so the earlier choice returns when that device does.
    if (auto index = standin::ScriptString(kScanManagerScript, "Current"))
      for (const auto& d : devices)
        if (SameIndex(IndexOf(d), *index)) return d;
    return devices.front();
  }

  static HRESULT Fill(SCNMGR_DEVICE_INFO* pInfo, const std::optional<SCNMGR_DEVICE_INFO>& device) {
    // The pointer is checked before the device, so a null record gives E_POINTER even when nothing
    // is connected.
    if (!pInfo) return E_POINTER;
    if (!device) return SCNMGR_E_NODEVICE;
    *pInfo = *device;
    return S_OK;
  }

  static HRESULT FillWithScanner(SCNMGR_DEVICE_INFO* pInfo, IScanner** ppScanner,
                                 const std::optional<SCNMGR_DEVICE_INFO>& device) {
    if (!ppScanner) return E_POINTER;
    // Filled before the object is created: if creation fails, the caller gets that error but the
    // record already describes the device.
    HRESULT hr = Fill(pInfo, device);
    if (FAILED(hr)) return hr;
    // A new object of the record's class; the caller opens its session.
    return CoCreateInstance(device->clsidScanner, nullptr, CLSCTX_INPROC_SERVER, IID_IScanner,
                            reinterpret_cast<void**>(ppScanner));
  }
};

namespace {

BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_KQScnMgr, CScanManager)
END_OBJECT_MAP()

}  // namespace
}  // namespace scnmgr

// The map lies in an unnamed namespace inside scnmgr, so this line must stay in the same source
// file.
STANDIN_COM_MODULE(scnmgr::ObjectMap)
