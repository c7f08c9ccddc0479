// A small minidriver for the service's tests: a root folder and one image
// item, a handful of properties with the kinds of valid values the real
// driver uses, validation that derives and refuses values, and an
// acquisition of a known test image by callback or into a file.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "win/kernel.h"
#include "win/sti.h"
#include "win/wia.h"

namespace lumora::test {

class TestMiniDriver final : public IStiUSD, public IWiaMiniDrv {
 public:
  TestMiniDriver();
  // The calls made, in order ("Initialize \\.\usbscan0 subtype 4", "drvInitializeWia", ...).
  std::vector<std::string> Calls() const;
  // Set when the last reference went; the object itself stays for inspection.
  bool Destroyed() const { return destroyed_; }

  // Acquisition settings.
  int pagesInFeeder = 1;            // pages a feeder callback run delivers
  LONG chunkRows = 3;               // rows per data message
  bool waitForCancel = false;       // after the first chunk, wait for a cancel event
  HANDLE firstChunkSent = nullptr;  // signalled after the first chunk
  // What validation saw of "Data Type": old and current value.
  std::atomic<LONG> seenOldDataType{-1}, seenCurrentDataType{-1};
  // The test image's pixel byte at (row, byte).
  static BYTE Pixel(LONG row, LONG col) { return static_cast<BYTE>(row * 7 + col * 3); }
  // Latches an event for GetNotificationData and signals the service (or,
  // without a notification handle, marks it pending for GetStatus).
  void RaiseEvent(const GUID& event);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IStiUSD
  HRESULT STDMETHODCALLTYPE Initialize(PSTIDEVICECONTROL pHelDcb, DWORD dwStiVersion, HKEY hParametersKey) override;
  HRESULT STDMETHODCALLTYPE GetCapabilities(PSTI_USD_CAPS pDevCaps) override;
  HRESULT STDMETHODCALLTYPE GetStatus(PSTI_DEVICE_STATUS pDevStatus) override;
  HRESULT STDMETHODCALLTYPE DeviceReset() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Diagnostic(LPSTI_DIAG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Escape(STI_RAW_CONTROL_CODE, LPVOID, DWORD, LPVOID, DWORD, LPDWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetLastError(LPDWORD p) override { return p ? (*p = 0, S_OK) : E_INVALIDARG; }
  HRESULT STDMETHODCALLTYPE LockDevice() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE UnLockDevice() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RawReadData(LPVOID, LPDWORD, LPOVERLAPPED) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RawWriteData(LPVOID, DWORD, LPOVERLAPPED) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RawReadCommand(LPVOID, LPDWORD, LPOVERLAPPED) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RawWriteCommand(LPVOID, DWORD, LPOVERLAPPED) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetNotificationHandle(HANDLE hEvent) override;
  HRESULT STDMETHODCALLTYPE GetNotificationData(LPSTINOTIFY lpNotify) override;
  HRESULT STDMETHODCALLTYPE GetLastErrorInfo(STI_ERROR_INFO*) override { return S_OK; }

  // IWiaMiniDrv
  HRESULT STDMETHODCALLTYPE drvInitializeWia(BYTE* ctx, LONG, BSTR deviceId, BSTR rootName, IUnknown*, IUnknown*,
                                             IWiaDrvItem** root, IUnknown** inner, LONG* devErr) override;
  HRESULT STDMETHODCALLTYPE drvAcquireItemData(BYTE* ctx, LONG, PMINIDRV_TRANSFER_CONTEXT pmdtc,
                                               LONG* devErr) override;
  HRESULT STDMETHODCALLTYPE drvInitItemProperties(BYTE* ctx, LONG, LONG* devErr) override;
  HRESULT STDMETHODCALLTYPE drvValidateItemProperties(BYTE* ctx, LONG, ULONG n, const PROPSPEC* specs,
                                                      LONG* devErr) override;
  HRESULT STDMETHODCALLTYPE drvWriteItemProperties(BYTE* ctx, LONG, PMINIDRV_TRANSFER_CONTEXT, LONG* devErr) override;
  HRESULT STDMETHODCALLTYPE drvReadItemProperties(BYTE* ctx, LONG, ULONG n, const PROPSPEC* specs,
                                                  LONG* devErr) override;
  HRESULT STDMETHODCALLTYPE drvLockWiaDevice(BYTE*, LONG, LONG*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE drvUnLockWiaDevice(BYTE*, LONG, LONG*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE drvAnalyzeItem(BYTE*, LONG, LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE drvGetDeviceErrorStr(LONG, LONG, LPOLESTR*, LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE drvDeviceCommand(BYTE*, LONG, const GUID*, IWiaDrvItem**, LONG*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE drvGetCapabilities(BYTE*, LONG, LONG*, WIA_DEV_CAP_DRV**, LONG*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE drvDeleteItem(BYTE*, LONG, LONG*) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE drvFreeDrvItemContext(LONG, BYTE*, LONG*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE drvGetWiaFormatInfo(BYTE*, LONG, LONG* pcelt, WIA_FORMAT_INFO** ppwfi,
                                                LONG* devErr) override;
  HRESULT STDMETHODCALLTYPE drvNotifyPnpEvent(const GUID* event, BSTR, ULONG) override;
  HRESULT STDMETHODCALLTYPE drvUnInitializeWia(BYTE* ctx) override;

 private:
  void Log(std::string s);
  HRESULT ValidateRoot(BYTE* ctx, ULONG n, const PROPSPEC* specs);
  HRESULT ScanPage(BYTE* ctx, PMINIDRV_TRANSFER_CONTEXT pmdtc);
  mutable std::mutex lock_;
  std::vector<std::string> calls_;
  std::atomic<ULONG> refs_{1};
  std::atomic<bool> destroyed_{false};
  std::atomic<bool> pending_{false};
  IWiaDrvItem* root_ = nullptr;
  HANDLE notify_ = nullptr;
  HANDLE cancel_ = nullptr;
  GUID latched_{};
  WIA_FORMAT_INFO formats_[2];
};

}  // namespace lumora::test
