// The imaging service stand-in: starts a minidriver for one device, keeps its
// item contexts, and plays the service's part in property reads and writes,
// acquisitions and Plug and Play events, as the WIA service does for an
// application.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "win/sti.h"
#include "win/wia.h"

namespace lumora {

namespace wia {
class ItemContext;
}

struct WiaDeviceConfig {
  std::u16string deviceId;        // e.g. u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000"
  std::u16string portName;        // e.g. u"\\\\.\\usbscan0"
  std::string driverKeyPath;      // under HKLM: the device's Image class instance key
  std::u16string vendor, description, deviceName;
};

// One item as the service shows it.
struct WiaItemInfo {
  BYTE* context = nullptr;  // the item's pWiasContext
  std::u16string name, fullName;
  LONG flags = 0;
};

// One property as `lumora props` prints it.
struct WiaPropertyText {
  PROPID id = 0;
  std::string name, value, valid, access;
};

class WiaDevice {
 public:
  // Starts the driver object (IStiUSD::Initialize with the device control and
  // the driver key, then one WIA session: drvInitializeWia, the service's root
  // properties, drvInitItemProperties for every item). The driver reference is
  // taken. devErr receives the driver's device error of a failed step.
  static HRESULT Start(IUnknown* driver, const WiaDeviceConfig& config, std::unique_ptr<WiaDevice>* out,
                       LONG* devErr = nullptr);
  ~WiaDevice();  // drvUnInitializeWia, then the last Release
  WiaDevice(const WiaDevice&) = delete;
  WiaDevice& operator=(const WiaDevice&) = delete;

  IWiaMiniDrv* MiniDrv() const { return miniDrv_; }
  IStiUSD* Usd() const { return usd_; }
  const std::vector<WiaItemInfo>& Items() const { return items_; }
  // The item of that name ("Root", "\Top") or full name; null when none.
  BYTE* Item(std::u16string_view name) const;
  BYTE* RootItem() const { return items_.empty() ? nullptr : items_.front().context; }

  // An application's read: drvReadItemProperties, then copies of the values.
  HRESULT ReadProperties(BYTE* item, const std::vector<PROPID>& ids, std::vector<PROPVARIANT>* values,
                         LONG* devErr = nullptr);
  HRESULT ReadLong(BYTE* item, PROPID id, LONG* value);
  // An application's write: every property must exist, be writable and get a
  // value of its declared type; the old values are kept, the new ones stored,
  // drvValidateItemProperties runs, and on its failure every value of every
  // item is put back as it was.
  HRESULT WriteProperties(BYTE* item, const std::vector<PROPID>& ids, const std::vector<PROPVARIANT>& values,
                          LONG* devErr = nullptr);
  HRESULT WriteLong(BYTE* item, PROPID id, LONG value, LONG* devErr = nullptr);

  // A callback transfer into a buffer of bufferSize bytes (0: the item's
  // "Minimum Buffer Size"): drvWriteItemProperties, then drvAcquireItemData.
  HRESULT AcquireToCallback(BYTE* item, IWiaMiniDrvCallBack* client, LONG bufferSize, LONG* devErr = nullptr);
  // A file transfer into a new file at windowsPath (BMP format).
  HRESULT AcquireToFile(BYTE* item, const std::string& windowsPath, IWiaMiniDrvCallBack* client,
                        LONG* devErr = nullptr);
  // drvNotifyPnpEvent, from any thread.
  HRESULT NotifyPnpEvent(const GUID& event);

  // Every property of the item, with its value and valid values as text.
  std::vector<WiaPropertyText> DescribeProperties(BYTE* item);

 private:
  WiaDevice() = default;
  HRESULT Acquire(BYTE* item, MINIDRV_TRANSFER_CONTEXT* ctx, LONG* devErr);
  void AddContexts(wia::ItemContext* parent, IWiaDrvItem* item);

  IUnknown* driver_ = nullptr;
  IStiUSD* usd_ = nullptr;
  IWiaMiniDrv* miniDrv_ = nullptr;
  bool sessionOpen_ = false;
  WiaDeviceConfig config_;
  std::unique_ptr<wia::ItemContext> root_;
  std::vector<WiaItemInfo> items_;
};

// A client of a callback transfer: collects the bytes of IT_MSG_DATA
// messages, records every message and can cancel (answer S_FALSE) at a
// chosen one or from another thread, and can move the transfer buffer
// between callbacks as a client may.
class RecordingCallback final : public IWiaMiniDrvCallBack {
 public:
  struct Message {
    LONG reason, status, percent, offset, length;
  };
  RecordingCallback() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }  // lives on the caller's stack or heap
  HRESULT STDMETHODCALLTYPE MiniDrvCallback(LONG lReason, LONG lStatus, LONG lPercentComplete, LONG lOffset,
                                            LONG lLength, PMINIDRV_TRANSFER_CONTEXT pTranCtx,
                                            LONG lReserved) override;

  // Answer S_FALSE to the n-th message (counted from 1); 0 never.
  void CancelAt(int n) { cancelAt_ = n; }
  void Cancel() { cancelled_ = true; }
  // Hand the driver a fresh buffer after every data message.
  void MoveBuffers(bool move) { moveBuffers_ = move; }
  // Called with every message (for progress output); return false to cancel.
  void OnMessage(std::function<bool(const Message&)> f) { onMessage_ = std::move(f); }

  std::vector<Message> Messages() const;
  // The bytes of the current page; NewPage starts the next one.
  std::vector<std::vector<BYTE>> Pages() const;

 private:
  mutable std::mutex lock_;
  std::atomic<ULONG> refs_{1};
  int cancelAt_ = 0;
  std::atomic<bool> cancelled_{false};
  bool moveBuffers_ = false;
  std::function<bool(const Message&)> onMessage_;
  std::vector<Message> messages_;
  std::vector<std::vector<BYTE>> pages_{1};
  std::vector<std::unique_ptr<std::vector<BYTE>>> buffers_;
};

}  // namespace lumora
