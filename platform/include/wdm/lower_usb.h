// The simulated USB bus driver below a filter: it owns the physical device
// object (PDO) and answers URBs as a test scripts them. Bulk and interrupt
// transfers move data from a device stream (IN) or into a device sink (OUT).
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "wdm/usb.h"
#include "wdm/wdm.h"

namespace wdm::sim {

// How the bus driver answers one request.
struct UsbOutcome {
  USBD_STATUS usbdStatus = USBD_STATUS_SUCCESS;
  // For a failed transfer: the bytes moved before the failure.
  ULONG failAfter = 0;
  // The IRP's status for a failure (a success keeps STATUS_SUCCESS).
  NTSTATUS irpStatus = STATUS_UNSUCCESSFUL;
  // Held until CompletePending() instead of completed in the call.
  bool pend = false;
};

// A request the bus driver has seen.
struct UsbRecord {
  UCHAR major = 0;
  UCHAR minor = 0;
  ULONG ioControlCode = 0;
  PURB urb = nullptr;
  USHORT urbLength = 0;
  USHORT function = 0;
  USBD_PIPE_HANDLE pipe = nullptr;
  ULONG length = 0;                // TransferBufferLength asked for
  const UCHAR* buffer = nullptr;   // where the bytes went (MDL's or TransferBuffer)
  bool viaMdl = false;
  ULONG mdlByteCount = 0;
  ULONG mdlPageRoom = 0;           // page entries the MDL has room for
};

class LowerUsbStack {
 public:
  LowerUsbStack();
  ~LowerUsbStack();  // deletes the PDO; a filter still on it is a fault
  LowerUsbStack(const LowerUsbStack&) = delete;
  LowerUsbStack& operator=(const LowerUsbStack&) = delete;

  PDEVICE_OBJECT Pdo() { return m_pPdo; }
  PDRIVER_OBJECT Driver() { return &m_driver; }

  // Outcomes of the coming bulk/interrupt transfers, in order; once used up,
  // transfers succeed with every byte.
  void ScriptTransfers(std::vector<UsbOutcome> outcomes);
  // Outcomes of the coming pipe resets and aborts; then they succeed.
  void ScriptResets(std::vector<UsbOutcome> outcomes);

  // Completes every held request (at DISPATCH_LEVEL, as from a DPC).
  void CompletePending();
  // Blocks until at least count requests are held.
  void WaitForPending(size_t count);
  size_t Outstanding();

  std::vector<UsbRecord> Records();
  std::vector<UsbRecord> Records(USHORT urbFunction);
  bool Removed();

  // Byte position of the IN stream, and its content at any position.
  static UCHAR StreamByte(ULONGLONG position);
  ULONGLONG StreamPosition();
  // Bytes that OUT transfers have delivered.
  std::vector<UCHAR> Sink();

 private:
  struct Held {
    PIRP irp;
    PURB urb;
    UsbOutcome outcome;
  };
  static NTSTATUS DispatchInternal(PDEVICE_OBJECT device, PIRP irp);
  static NTSTATUS DispatchPnp(PDEVICE_OBJECT device, PIRP irp);
  static NTSTATUS DispatchPower(PDEVICE_OBJECT device, PIRP irp);
  static NTSTATUS DispatchOther(PDEVICE_OBJECT device, PIRP irp);
  static LowerUsbStack& Of(PDEVICE_OBJECT device);
  NTSTATUS Answer(PIRP irp, PURB urb, UsbOutcome outcome);
  NTSTATUS Finish(const Held& held);
  void Record(PIRP irp);

  DRIVER_OBJECT m_driver{};
  DRIVER_EXTENSION m_extension{};
  PDEVICE_OBJECT m_pPdo = nullptr;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<UsbOutcome> m_transfers;
  std::deque<UsbOutcome> m_resets;
  std::vector<Held> m_held;
  std::vector<UsbRecord> m_records;
  std::vector<UCHAR> m_sink;
  ULONGLONG m_streamPosition = 0;
  bool m_bRemoved = false;
};

}  // namespace wdm::sim
