// Driver entry and unload.
#include "usbretry.h"

// True only when the newest WDM version found is 1.10; ResetPipe then aborts the pipe instead of
// resetting it.
BOOLEAN g_bWdm110 = FALSE;

namespace {

// The driver's own copy of the path, held from DriverEntry until FilterUnload frees it.
UNICODE_STRING g_registryPath;

// WDM minor versions (of major 1) asked for, newest first.
constexpr UCHAR kWdmMinorVersions[] = {0x30, 0x20, 0x10, 0x05, 0x00};

void FilterUnload(PDRIVER_OBJECT) {
  DbgPrint("Driver unloaded!\n");
  if (g_registryPath.Buffer) ExFreePool(g_registryPath.Buffer);
  g_registryPath = {};
}

}  // namespace

extern "C" __attribute__((visibility("default"))) NTSTATUS DriverEntry(PDRIVER_OBJECT driver,
                                                                       PUNICODE_STRING registryPath) {
  DbgPrint("VKTUSBFD compiled on %s %s loading\n", __DATE__, __TIME__);
  if (!IoIsWdmVersionAvailable(1, 0x00)) return STATUS_UNSUCCESSFUL;
  g_bWdm110 = FALSE;
  // A system also reports the versions older than its own, so the search stops at the first hit:
  // on 1.20, 0x20 matches, the loop ends and the flag stays FALSE although 0x10 would match too.
  for (UCHAR minor : kWdmMinorVersions) {
    if (IoIsWdmVersionAvailable(1, minor)) {
      g_bWdm110 = minor == 0x10;
      break;
    }
  }

  g_registryPath.Buffer =
      static_cast<PWSTR>(ExAllocatePoolWithTag(NonPagedPool, registryPath->MaximumLength, WDM_TAG));
  if (!g_registryPath.Buffer) return STATUS_INSUFFICIENT_RESOURCES;
  g_registryPath.MaximumLength = registryPath->MaximumLength;
  g_registryPath.Length = registryPath->Length < registryPath->MaximumLength ? registryPath->Length
                                                                             : registryPath->MaximumLength;
  RtlCopyMemory(g_registryPath.Buffer, registryPath->Buffer, g_registryPath.Length);

  driver->DriverUnload = FilterUnload;
  driver->DriverExtension->AddDevice = FilterAddDevice;
  // The default fills the whole table first; the two special entries must be set after it or they
  // would be overwritten.
  for (auto& dispatch : driver->MajorFunction) dispatch = PassThroughDispatch;
  driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = InternalControlDispatch;
  driver->MajorFunction[IRP_MJ_POWER] = PowerDispatch;
  return STATUS_SUCCESS;
}
