// A filter device per scanner: attached, its worker started, and the hook
// installed on the lower device's driver object.
#include "usbretry.h"

namespace {

// Device flags taken over from the lower device.
constexpr ULONG kInheritedFlags = DO_BUFFERED_IO | DO_DIRECT_IO | DO_POWER_PAGABLE | DO_POWER_INRUSH;
static_assert(kInheritedFlags == 0x6014);

// Points the lower device at a copy of its driver object whose PnP entry is
// LowerPnpHook, so that the remove request reaching it comes to us. Without
// pool there is no hook.
void InstallHook(FILTER_EXTENSION* extension) {
  auto* copy = static_cast<PDRIVER_OBJECT>(ExAllocatePoolWithTag(NonPagedPool, sizeof(DRIVER_OBJECT), WDM_TAG));
  if (!copy) return;
  *copy = *extension->lower->DriverObject;
  copy->MajorFunction[IRP_MJ_PNP] = LowerPnpHook;
  extension->lowerDriver = extension->lower->DriverObject;
  extension->hookDriver = copy;
  InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&extension->lower->DriverObject), copy);
}

}  // namespace

NTSTATUS FilterAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
  PDEVICE_OBJECT device;
  NTSTATUS status = IoCreateDevice(driver, sizeof(FILTER_EXTENSION), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  FILTER_EXTENSION* extension = Extension(device);
  IoInitializeRemoveLockEx(&extension->removeLock, 0, 0, 0, sizeof(IO_REMOVE_LOCK));
  extension->device = device;
  extension->pdo = pdo;
  extension->lower = IoAttachDeviceToDeviceStack(device, pdo);
  if (!extension->lower) {
    IoDeleteDevice(device);
    return STATUS_NO_SUCH_DEVICE;
  }

  device->Flags |= extension->lower->Flags & kInheritedFlags;
  device->DeviceType = extension->lower->DeviceType;
  device->Characteristics = extension->lower->Characteristics;
  device->AlignmentRequirement = extension->lower->AlignmentRequirement;

  // A synchronization event: each signal wakes the worker once.
  KeInitializeEvent(&extension->workerEvent, SynchronizationEvent, FALSE);
  HANDLE thread;
  status = PsCreateSystemThread(&thread, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, RetryWorker, device);
  if (!NT_SUCCESS(status)) {
    // Without a worker a taken retry would never complete: no device at all.
    IoDetachDevice(extension->lower);
    IoDeleteDevice(device);
    return status;
  }
  status = ObReferenceObjectByHandle(thread, THREAD_ALL_ACCESS, nullptr, KernelMode, &extension->workerThread, nullptr);
  NT_ASSERT(NT_SUCCESS(status));  // the handle was made just now
  ZwClose(thread);

  device->Flags &= ~DO_DEVICE_INITIALIZING;
  InstallHook(extension);
  return STATUS_SUCCESS;
}
