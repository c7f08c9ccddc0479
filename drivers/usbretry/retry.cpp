// The worker thread and the retry of one failed transfer: reset the pipe,
// then ask for the bytes still missing, up to RETRY_ROUNDS times.
#include "usbretry.h"

namespace {

// Sends urb to the lower device in a request of our own and waits for it.
// *sent tells whether the request could be built and sent at all.
NTSTATUS SubmitUrb(PDEVICE_OBJECT lower, PURB urb, bool* sent) {
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  IO_STATUS_BLOCK ioStatus{};
  PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, lower, nullptr, 0, nullptr, 0, TRUE, &event,
                                           &ioStatus);
  *sent = irp != nullptr;
  if (!irp) return STATUS_INSUFFICIENT_RESOURCES;
  IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = urb;
  NTSTATUS status = IoCallDriver(lower, irp);
  if (status == STATUS_PENDING) {
    KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
    status = ioStatus.Status;
  }
  return status;
}

NTSTATUS ResetPipe(PDEVICE_OBJECT lower, USBD_PIPE_HANDLE pipe) {
  URB urb;
  RtlZeroMemory(&urb, sizeof(_URB_PIPE_REQUEST));
  urb.UrbPipeRequest.Hdr.Length = sizeof(_URB_PIPE_REQUEST);
  urb.UrbPipeRequest.Hdr.Function = g_bWdm110 ? URB_FUNCTION_ABORT_PIPE : URB_FUNCTION_SYNC_RESET_PIPE;
  urb.UrbPipeRequest.PipeHandle = pipe;
  bool sent;
  return SubmitUrb(lower, &urb, &sent);
}

// A zeroed partial MDL for length bytes done bytes into the client's MDL,
// sized for the pages they span; NULL when the pool is out.
PMDL BuildRestMdl(PMDL client, ULONG done, ULONG length) {
  PVOID start = static_cast<PUCHAR>(MmGetMdlVirtualAddress(client)) + done;
  SIZE_T size = MmSizeOfMdl(start, length);
  auto* partial = static_cast<PMDL>(ExAllocatePoolWithTag(NonPagedPool, size, RETRY_TAG));
  if (!partial) return nullptr;
  RtlZeroMemory(partial, size);
  MmInitializeMdl(partial, start, length);
  IoBuildPartialMdl(client, partial, start, length);
  return partial;
}

}  // namespace

void RetryWorker(PVOID context) {
  auto* device = static_cast<PDEVICE_OBJECT>(context);
  FILTER_EXTENSION* extension = Extension(device);
  NT_ASSERT(KeGetCurrentIrql() == PASSIVE_LEVEL);
  for (;;) {
    KeWaitForSingleObject(&extension->workerEvent, Executive, KernelMode, FALSE, nullptr);
    auto* retry = static_cast<RETRY_CONTEXT*>(
        InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&extension->pendingRetry), nullptr));
    if (retry) RetryTransfer(device, retry);
    // Ends only with no hand-over under way (busy clear).
    if (InterlockedOr8(&extension->stopping, 0) && !InterlockedOr8(&extension->busy, 0))
      PsTerminateSystemThread(STATUS_SUCCESS);
  }
}

void RetryTransfer(PDEVICE_OBJECT device, RETRY_CONTEXT* context) {
  FILTER_EXTENSION* extension = Extension(device);
  PIRP irp = context->irp;
  const _URB_BULK_OR_INTERRUPT_TRANSFER& saved = context->urb;
  auto* clientUrb = static_cast<PURB>(IoGetCurrentIrpStackLocation(irp)->Parameters.Others.Argument1);
  IO_STATUS_BLOCK result = irp->IoStatus;
  const ULONG submitted = saved.TransferBufferLength;
  // A bus driver reporting more than was asked for cannot push done past the end.
  ULONG done = clientUrb->UrbBulkOrInterruptTransfer.TransferBufferLength;
  if (done > submitted) done = submitted;

  for (int round = 0; round < RETRY_ROUNDS; ++round) {
    if (!NT_SUCCESS(ResetPipe(context->lower, saved.PipeHandle))) continue;
    if (done == submitted) break;  // nothing missing

    URB rest;
    rest.UrbBulkOrInterruptTransfer = saved;
    auto& transfer = rest.UrbBulkOrInterruptTransfer;
    transfer.TransferBufferLength = submitted - done;
    PMDL partial = nullptr;
    if (saved.TransferBufferMDL) {
      ULONG mdlBytes = MmGetMdlByteCount(saved.TransferBufferMDL);
      if (done >= mdlBytes) continue;
      // Without a partial MDL the round fails: never resubmit over the start.
      partial = BuildRestMdl(saved.TransferBufferMDL, done, mdlBytes - done);
      if (!partial) continue;
      transfer.TransferBufferMDL = partial;
    } else {
      transfer.TransferBuffer = static_cast<PUCHAR>(saved.TransferBuffer) + done;
    }

    bool sent;
    NTSTATUS status = SubmitUrb(context->lower, &rest, &sent);
    if (partial) ExFreePool(partial);
    if (sent) {
      ULONG moved = transfer.TransferBufferLength;
      done += moved < submitted - done ? moved : submitted - done;
    }
    if (NT_SUCCESS(status)) {
      clientUrb->UrbBulkOrInterruptTransfer = transfer;
      clientUrb->UrbBulkOrInterruptTransfer.TransferBufferLength = done;
      clientUrb->UrbBulkOrInterruptTransfer.TransferBuffer = saved.TransferBuffer;
      clientUrb->UrbBulkOrInterruptTransfer.TransferBufferMDL = saved.TransferBufferMDL;
      result.Status = status;
      result.Information = done;
      break;
    }
  }

  IoReleaseRemoveLock(&extension->removeLock, irp);
  irp->IoStatus = result;
  // Free for the next failure before the client hears of this one, so that
  // a transfer it sends on completion can be retried too.
  InterlockedExchange8(&extension->busy, 0);
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  ExFreePool(context);
}
