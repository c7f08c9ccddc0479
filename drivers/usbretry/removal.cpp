// Removal: the hook on the lower device's copied driver object sees the
// remove request reach the lower device; the filter's own pass-through of it
// finishes the job once the lower driver is done.
#include "usbretry.h"

void StopFiltering(FILTER_EXTENSION* extension) {
  extension->removed = TRUE;
  IoDetachDevice(extension->lower);
  if (InterlockedExchange8(&extension->stopping, 1) == 0)
    KeSetEvent(&extension->workerEvent, IO_NO_INCREMENT, FALSE);
  if (extension->workerThread) {
    KeWaitForSingleObject(extension->workerThread, Executive, KernelMode, FALSE, nullptr);
    ObDereferenceObject(extension->workerThread);
    extension->workerThread = nullptr;
  }
}

NTSTATUS LowerPnpHook(PDEVICE_OBJECT lower, PIRP irp) {
  FILTER_EXTENSION* extension = Extension(lower->AttachedDevice);
  PDRIVER_DISPATCH lowerPnp = extension->lowerDriver->MajorFunction[IRP_MJ_PNP];
  if (IoGetCurrentIrpStackLocation(irp)->MinorFunction == IRP_MN_REMOVE_DEVICE) {
    InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&lower->DriverObject), extension->lowerDriver);
    StopFiltering(extension);
  }
  return lowerPnp(lower, irp);
}

void FinishRemoval(FILTER_EXTENSION* extension, PIRP irp) {
  if (!extension->removed) StopFiltering(extension);  // no hook: the request went straight down
  IoReleaseRemoveLockAndWait(&extension->removeLock, irp);
  if (extension->hookDriver) ExFreePool(extension->hookDriver);
  IoDeleteDevice(extension->device);
}
