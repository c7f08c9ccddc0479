// Dispatch routines: everything passes down unchanged; bulk and interrupt
// transfers are watched on their way back for a failure worth retrying.
#include "usbretry.h"

namespace {

bool IsRetriedStatus(USBD_STATUS status) {
  return status == USBD_STATUS_DEV_NOT_RESPONDING || status == USBD_STATUS_DATA_TOGGLE_MISMATCH;
}

NTSTATUS CompleteWith(PIRP irp, NTSTATUS status) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = 0;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// Passes the IRP down under the remove lock, with callDriver (IoCallDriver or
// PoCallDriver). The remove request also ends the device once it is back.
NTSTATUS ForwardLocked(PDEVICE_OBJECT device, PIRP irp, NTSTATUS (*callDriver)(PDEVICE_OBJECT, PIRP)) {
  FILTER_EXTENSION* extension = Extension(device);
  NTSTATUS status = IoAcquireRemoveLock(&extension->removeLock, irp);
  if (!NT_SUCCESS(status)) return CompleteWith(irp, status);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  const bool removing = stack->MajorFunction == IRP_MJ_PNP && stack->MinorFunction == IRP_MN_REMOVE_DEVICE;
  IoSkipCurrentIrpStackLocation(irp);
  status = callDriver(extension->lower, irp);
  if (removing)
    FinishRemoval(extension, irp);
  else
    IoReleaseRemoveLock(&extension->removeLock, irp);
  return status;
}

// Hands a failed transfer to the worker unless a retry is pending or running
// or the worker is told to stop. busy is claimed before stopping is read, and
// the worker ends only with busy clear, so no hand-over is left to nobody.
bool HandToWorker(FILTER_EXTENSION* extension, RETRY_CONTEXT* context) {
  if (InterlockedExchange8(&extension->busy, 1) != 0) return false;
  if (InterlockedOr8(&extension->stopping, 0) != 0) {
    InterlockedExchange8(&extension->busy, 0);
    KeSetEvent(&extension->workerEvent, IO_NO_INCREMENT, FALSE);  // let it see busy clear
    return false;
  }
  InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&extension->pendingRetry), context);
  KeSetEvent(&extension->workerEvent, IO_NO_INCREMENT, FALSE);
  return true;
}

}  // namespace

NTSTATUS PassThroughDispatch(PDEVICE_OBJECT device, PIRP irp) { return ForwardLocked(device, irp, IoCallDriver); }

NTSTATUS PowerDispatch(PDEVICE_OBJECT device, PIRP irp) {
  PoStartNextPowerIrp(irp);
  return ForwardLocked(device, irp, PoCallDriver);
}

NTSTATUS InternalControlDispatch(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  auto* urb = static_cast<PURB>(stack->Parameters.Others.Argument1);
  // A URB too short for a transfer is left to the bus driver to refuse.
  if (stack->Parameters.DeviceIoControl.IoControlCode != IOCTL_INTERNAL_USB_SUBMIT_URB || !urb ||
      urb->UrbHeader.Function != URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER ||
      urb->UrbHeader.Length < sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER))
    return PassThroughDispatch(device, irp);

  FILTER_EXTENSION* extension = Extension(device);
  auto* context = static_cast<RETRY_CONTEXT*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(RETRY_CONTEXT), RETRY_TAG));
  if (!context) return CompleteWith(irp, STATUS_INSUFFICIENT_RESOURCES);
  NTSTATUS status = IoAcquireRemoveLock(&extension->removeLock, irp);
  if (!NT_SUCCESS(status)) {
    ExFreePool(context);
    return CompleteWith(irp, status);
  }
  context->lower = extension->lower;
  context->urb = urb->UrbBulkOrInterruptTransfer;
  context->irp = irp;
  context->device = device;

  // The worker may complete the IRP after this returns, so it is pending
  // whatever the lower driver answers.
  IoMarkIrpPending(irp);
  IoCopyCurrentIrpStackLocationToNext(irp);
  IoSetCompletionRoutine(irp, TransferCompletion, context, TRUE, TRUE, TRUE);
  IoCallDriver(extension->lower, irp);
  return STATUS_PENDING;
}

NTSTATUS TransferCompletion(PDEVICE_OBJECT device, PIRP irp, PVOID contextPointer) {
  FILTER_EXTENSION* extension = Extension(device);
  auto* context = static_cast<RETRY_CONTEXT*>(contextPointer);
  auto* urb = static_cast<PURB>(IoGetCurrentIrpStackLocation(irp)->Parameters.Others.Argument1);
  if (!NT_SUCCESS(irp->IoStatus.Status) && IsRetriedStatus(urb->UrbHeader.Status) &&
      HandToWorker(extension, context))
    return STATUS_MORE_PROCESSING_REQUIRED;  // the IRP is the worker's now
  ExFreePool(context);
  if (irp->PendingReturned) IoMarkIrpPending(irp);
  IoReleaseRemoveLock(&extension->removeLock, irp);
  return STATUS_CONTINUE_COMPLETION;
}
