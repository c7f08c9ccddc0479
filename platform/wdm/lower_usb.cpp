// The simulated USB bus driver: answers URBs from scripts, moves the bytes of
// bulk and interrupt transfers, holds requests that a test completes later.
#include "wdm/lower_usb.h"

#include <algorithm>
#include <cstring>

#include "kernel.h"

namespace wdm::sim {

// Answers the requests that reach the bottom of a device stack, standing in for a bus driver
// behind one physical device object. A dispatch entry first logs the request through Record; URB
// requests then take an outcome from a script queue, or a default one, and pass through Answer,
// which either runs Finish at once or parks the request in m_held for CompletePending. Finish
// moves the bytes, fills in the results and completes the IRP. The scripts, log, held list, stream
// position, sink and removed flag are shared under m_mutex, which is let go before an IRP is
// completed, since completion runs other drivers' code that may call back in here.
LowerUsbStack::LowerUsbStack() {
  m_driver.Type = 4;
  m_driver.Size = sizeof(DRIVER_OBJECT);
  m_driver.DriverExtension = &m_extension;
  m_extension.DriverObject = &m_driver;
  for (auto& dispatch : m_driver.MajorFunction) dispatch = DispatchOther;
  m_driver.MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = DispatchInternal;
  m_driver.MajorFunction[IRP_MJ_PNP] = DispatchPnp;
  m_driver.MajorFunction[IRP_MJ_POWER] = DispatchPower;
  if (!NT_SUCCESS(IoCreateDevice(&m_driver, sizeof(LowerUsbStack*), nullptr, FILE_DEVICE_UNKNOWN,
                                 FILE_DEVICE_SECURE_OPEN, FALSE, &m_pPdo))) {
    ReportFault("LowerUsbStack: no PDO");
    return;
  }
  *static_cast<LowerUsbStack**>(m_pPdo->DeviceExtension) = this;
  m_pPdo->Flags = (m_pPdo->Flags | DO_DIRECT_IO | DO_POWER_PAGABLE) & ~DO_DEVICE_INITIALIZING;
  m_pPdo->AlignmentRequirement = 1;
}

// Held requests are completed while the device still exists; the null check covers a constructor
// that stopped when the device could not be created.
LowerUsbStack::~LowerUsbStack() {
  CompletePending();
  if (m_pPdo) IoDeleteDevice(m_pPdo);
}

LowerUsbStack& LowerUsbStack::Of(PDEVICE_OBJECT device) {
  return **static_cast<LowerUsbStack**>(device->DeviceExtension);
}

void LowerUsbStack::ScriptTransfers(std::vector<UsbOutcome> outcomes) {
  std::lock_guard lock(m_mutex);
  m_transfers.insert(m_transfers.end(), outcomes.begin(), outcomes.end());
}

void LowerUsbStack::ScriptResets(std::vector<UsbOutcome> outcomes) {
  std::lock_guard lock(m_mutex);
  m_resets.insert(m_resets.end(), outcomes.begin(), outcomes.end());
}

// The held list is swapped out under the lock and finished outside it, because Finish takes
// m_mutex itself and completion routines may send new requests. A request parked during the loop
// lands in the emptied m_held and waits for the next call. The raised IRQL makes completion
// routines run at DISPATCH_LEVEL, the strictest level they must cope with.
void LowerUsbStack::CompletePending() {
  std::vector<Held> held;
  {
    std::lock_guard lock(m_mutex);
    held.swap(m_held);
  }
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  for (const Held& h : held) Finish(h);
  KeLowerIrql(old);
}

// Blocks without a time limit until at least count requests are held at once; requests already
// released by CompletePending no longer count.
void LowerUsbStack::WaitForPending(size_t count) {
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [&] { return m_held.size() >= count; });
}

size_t LowerUsbStack::Outstanding() {
  std::lock_guard lock(m_mutex);
  return m_held.size();
}

std::vector<UsbRecord> LowerUsbStack::Records() {
  std::lock_guard lock(m_mutex);
  return m_records;
}

// Tests the URB pointer without following it, as the caller may have freed the URB since; the
// function number was copied when the request arrived.
std::vector<UsbRecord> LowerUsbStack::Records(USHORT urbFunction) {
  std::lock_guard lock(m_mutex);
  std::vector<UsbRecord> out;
  for (const UsbRecord& r : m_records)
    if (r.urb && r.function == urbFunction) out.push_back(r);
  return out;
}

bool LowerUsbStack::Removed() {
  std::lock_guard lock(m_mutex);
  return m_bRemoved;
}

// A pure function of the position, so a reader can work out the expected bytes without a copy of
// the stream. Position 0 gives 0x5A, position 1 gives 0xD9 and position 256 gives 0x5D.
UCHAR LowerUsbStack::StreamByte(ULONGLONG position) {
  // Not periodic at any power of two a transfer would line up with.
  return static_cast<UCHAR>((position * 131 + (position >> 8) * 7 + (position >> 16)) ^ 0x5A);
}

ULONGLONG LowerUsbStack::StreamPosition() {
  std::lock_guard lock(m_mutex);
  return m_streamPosition;
}

std::vector<UCHAR> LowerUsbStack::Sink() {
  std::lock_guard lock(m_mutex);
  return m_sink;
}

// Must run before the request is answered: Finish overwrites the transfer length with the bytes
// moved, and after completion neither the IRP nor the URB may be touched. The URB and buffer are
// kept as pointers, not copied, so they can be followed only as long as the sender keeps them.
void LowerUsbStack::Record(PIRP irp) {
  PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
  UsbRecord r;
  r.major = location->MajorFunction;
  r.minor = location->MinorFunction;
  if (r.major == IRP_MJ_INTERNAL_DEVICE_CONTROL) {
    r.ioControlCode = location->Parameters.DeviceIoControl.IoControlCode;
    if (r.ioControlCode == IOCTL_INTERNAL_USB_SUBMIT_URB) r.urb = static_cast<PURB>(location->Parameters.Others.Argument1);
  }
  if (r.urb) {
    r.urbLength = r.urb->UrbHeader.Length;
    r.function = r.urb->UrbHeader.Function;
    // Control transfers are read through the bulk structure, which works because both begin with
    // the same fields up to the MDL.
    if (r.function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER || r.function == URB_FUNCTION_CONTROL_TRANSFER) {
      const auto& t = r.urb->UrbBulkOrInterruptTransfer;
      r.pipe = t.PipeHandle;
      r.length = t.TransferBufferLength;
      r.viaMdl = t.TransferBufferMDL != nullptr;
      r.buffer = static_cast<const UCHAR*>(
          r.viaMdl ? MmGetSystemAddressForMdlSafe(t.TransferBufferMDL, NormalPagePriority) : t.TransferBuffer);
      if (r.viaMdl) {
        r.mdlByteCount = MmGetMdlByteCount(t.TransferBufferMDL);
        r.mdlPageRoom = detail::MdlPageRoom(t.TransferBufferMDL);
      }
    } else if (r.function == URB_FUNCTION_SYNC_RESET_PIPE || r.function == URB_FUNCTION_ABORT_PIPE) {
      r.pipe = r.urb->UrbPipeRequest.PipeHandle;
    }
  }
  std::lock_guard lock(m_mutex);
  m_records.push_back(r);
}

NTSTATUS LowerUsbStack::DispatchInternal(PDEVICE_OBJECT device, PIRP irp) {
  LowerUsbStack& self = Of(device);
  self.Record(irp);
  PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
  // Argument1 is a URB only for the submit code, so the pointer must not be followed before the
  // test below.
  auto* urb = static_cast<PURB>(location->Parameters.Others.Argument1);
  if (location->Parameters.DeviceIoControl.IoControlCode != IOCTL_INTERNAL_USB_SUBMIT_URB || !urb)
    return self.Answer(irp, nullptr, {});
  UsbOutcome outcome;
  {
    std::lock_guard lock(self.m_mutex);
    std::deque<UsbOutcome>* script = nullptr;
    // Transfers and pipe requests use up separate queues, each in order of arrival. Any other
    // function leaves script null and gets the default outcome.
    switch (urb->UrbHeader.Function) {
      case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER: script = &self.m_transfers; break;
      case URB_FUNCTION_SYNC_RESET_PIPE:
      case URB_FUNCTION_ABORT_PIPE: script = &self.m_resets; break;
      default: break;
    }
    // Removal wins over the scripts and leaves their entries unused.
    if (self.m_bRemoved) {
      outcome = {USBD_STATUS_DEVICE_GONE, 0, STATUS_NO_SUCH_DEVICE, false};
    } else if (script && !script->empty()) {
      outcome = script->front();
      script->pop_front();
    }
  }
  return self.Answer(irp, urb, outcome);
}

NTSTATUS LowerUsbStack::Answer(PIRP irp, PURB urb, UsbOutcome outcome) {
  Held held{irp, urb, outcome};
  if (!outcome.pend) return Finish(held);
  // Marking comes before queueing: once the request is in m_held, another thread can complete it
  // through CompletePending, and the IRP must not be touched after that. A marked request has to
  // return STATUS_PENDING.
  IoMarkIrpPending(irp);
  {
    std::lock_guard lock(m_mutex);
    m_held.push_back(held);
  }
  m_changed.notify_all();
  return STATUS_PENDING;
}

// Carries out a request and completes it; returns the status it completed with.
NTSTATUS LowerUsbStack::Finish(const Held& held) {
  UsbOutcome outcome = held.outcome;
  PURB urb = held.urb;
  if (urb && urb->UrbHeader.Function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER) {
    auto& t = urb->UrbBulkOrInterruptTransfer;
    PMDL mdl = t.TransferBufferMDL;
    auto* buffer = static_cast<PUCHAR>(mdl ? MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority) : t.TransferBuffer);
    // An MDL fits when its byte count covers the transfer and its first page entry is the page
    // number of StartVa; with 4 KB pages, StartVa 0x12345000 needs 0x12345. Otherwise the scripted
    // outcome is replaced by one that moves nothing.
    bool fits = !mdl || (t.TransferBufferLength <= MmGetMdlByteCount(mdl) &&
                         MmGetMdlPfnArray(mdl)[0] == reinterpret_cast<ULONG_PTR>(mdl->StartVa) >> PAGE_SHIFT);
    if (!fits) {
      ReportFault("bulk transfer over an MDL that does not describe its buffer");
      outcome = {USBD_STATUS_INVALID_PARAMETER, 0, STATUS_INVALID_PARAMETER, false};
    }
    // Success moves the whole length and ignores failAfter. A failure moves at most failAfter
    // bytes: 10 of 64 for failAfter 10, all 64 for failAfter 100.
    ULONG moved = outcome.usbdStatus == USBD_STATUS_SUCCESS ? t.TransferBufferLength
                                                            : std::min(outcome.failAfter, t.TransferBufferLength);
    std::lock_guard lock(m_mutex);
    if (t.TransferFlags & USBD_TRANSFER_DIRECTION_IN) {
      for (ULONG i = 0; i < moved; ++i) buffer[i] = StreamByte(m_streamPosition + i);
      // The stream carries on across transfers, so after a failed read that moved 10 bytes the
      // next one starts at position 10.
      m_streamPosition += moved;
    } else {
      m_sink.insert(m_sink.end(), buffer, buffer + moved);
    }
    t.TransferBufferLength = moved;
  }
  if (urb) urb->UrbHeader.Status = outcome.usbdStatus;
  // irpStatus counts only when the USB status is a failure.
  NTSTATUS status = outcome.usbdStatus == USBD_STATUS_SUCCESS ? STATUS_SUCCESS : outcome.irpStatus;
  held.irp->IoStatus.Status = status;
  held.irp->IoStatus.Information = 0;
  // The IRP and URB may be gone once this returns, hence the local copy of the status.
  IoCompleteRequest(held.irp, IO_NO_INCREMENT);
  return status;
}

// Removal only sets the flag that makes later URBs fail; requests already held stay held until
// CompletePending.
NTSTATUS LowerUsbStack::DispatchPnp(PDEVICE_OBJECT device, PIRP irp) {
  LowerUsbStack& self = Of(device);
  self.Record(irp);
  if (IoGetCurrentIrpStackLocation(irp)->MinorFunction == IRP_MN_REMOVE_DEVICE) {
    std::lock_guard lock(self.m_mutex);
    self.m_bRemoved = true;
  }
  irp->IoStatus.Status = STATUS_SUCCESS;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_SUCCESS;
}

NTSTATUS LowerUsbStack::DispatchPower(PDEVICE_OBJECT device, PIRP irp) {
  Of(device).Record(irp);
  // Has to come before completion, while the current stack location still belongs to this driver.
  PoStartNextPowerIrp(irp);
  irp->IoStatus.Status = STATUS_SUCCESS;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_SUCCESS;
}

NTSTATUS LowerUsbStack::DispatchOther(PDEVICE_OBJECT device, PIRP irp) {
  Of(device).Record(irp);
  irp->IoStatus.Status = STATUS_SUCCESS;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_SUCCESS;
}

}  // namespace wdm::sim
