// Device objects and their stacks, and IRPs: stack locations, calling down
// through the target's current DriverObject, and completion back up.
#include <cstdlib>
#include <cstring>

#include "kernel.h"

namespace wdm::sim {
namespace {

// Models the I/O manager's device stacks and the life of an IRP. Attaching links devices in both
// directions and records the stack's depth, which sets how many stack locations a built IRP gets.
// IoCallDriver moves the IRP down one location and runs the target's dispatch routine;
// IoCompleteRequest moves it back up, running completion routines, and finally frees it. The
// tracking calls in detail follow devices and IRPs from creation to release, and misuse found on
// the way goes to ReportFault.
constexpr ULONG kDeviceTag = PoolTag("Devo");
constexpr ULONG kIrpTag = PoolTag("Irp ");

// The locations follow the IRP header in the same allocation. Index 0 belongs to the lowest
// device, so CurrentLocation n matches index n - 1.
PIO_STACK_LOCATION Locations(PIRP irp) { return reinterpret_cast<PIO_STACK_LOCATION>(irp + 1); }

// What the I/O manager clears in a stack location that completion has left.
void ClearLocation(PIO_STACK_LOCATION location) {
  // MajorFunction and DeviceObject are left as they were. The caller must copy the routine,
  // context and control flags out first, since they are wiped here.
  location->MinorFunction = 0;
  location->Flags = 0;
  location->Control = 0;
  location->Parameters = {};
  location->FileObject = nullptr;
  location->CompletionRoutine = nullptr;
  location->Context = nullptr;
}

PDEVICE_OBJECT Top(PDEVICE_OBJECT device) {
  while (device->AttachedDevice) device = device->AttachedDevice;
  return device;
}

}  // namespace
}  // namespace wdm::sim

NTSTATUS IoCreateDevice(PDRIVER_OBJECT driverObject, ULONG deviceExtensionSize, PUNICODE_STRING, DEVICE_TYPE deviceType,
                        ULONG deviceCharacteristics, BOOLEAN, PDEVICE_OBJECT* deviceObject) {
  using namespace wdm::sim;
  detail::CheckIrql(PASSIVE_LEVEL, "IoCreateDevice");
  NTSTATUS status;
  if (detail::ShouldFail(Call::CreateDevice, &status)) return status;
  // One block holds the device object, its DEVOBJ_EXTENSION and the driver's extension, the last
  // aligned to 16 bytes: if the first two took 200 bytes, (200 + 15) & ~15 puts it at 208. A
  // single ExFreePool releases them all.
  SIZE_T extensionOffset = (sizeof(DEVICE_OBJECT) + sizeof(DEVOBJ_EXTENSION) + 15) & ~SIZE_T{15};
  auto* block = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, extensionOffset + deviceExtensionSize, kDeviceTag));
  if (!block) return STATUS_INSUFFICIENT_RESOURCES;
  std::memset(block, 0, extensionOffset + deviceExtensionSize);
  auto* device = reinterpret_cast<PDEVICE_OBJECT>(block);
  device->Type = 3;
  device->Size = static_cast<USHORT>(sizeof(DEVICE_OBJECT) + deviceExtensionSize);
  device->ReferenceCount = 0;
  device->DriverObject = driverObject;
  device->Flags = DO_DEVICE_INITIALIZING;
  device->Characteristics = deviceCharacteristics;
  device->DeviceType = deviceType;
  device->StackSize = 1;
  device->DeviceExtension = deviceExtensionSize ? block + extensionOffset : nullptr;
  device->DeviceObjectExtension = reinterpret_cast<DEVOBJ_EXTENSION*>(block + sizeof(DEVICE_OBJECT));
  device->DeviceObjectExtension->DeviceObject = device;
  // New devices go to the head of the driver's list, so it runs from newest to oldest.
  device->NextDevice = driverObject->DeviceObject;
  driverObject->DeviceObject = device;
  detail::TrackDevice(device);
  *deviceObject = device;
  return STATUS_SUCCESS;
}

// Attaches to the top of the target's stack, which need not be the target itself. The returned
// device is the one directly below the source, and is where the source should send IRPs.
PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT sourceDevice, PDEVICE_OBJECT targetDevice) {
  using namespace wdm::sim;
  detail::CheckIrql(PASSIVE_LEVEL, "IoAttachDeviceToDeviceStack");
  if (!detail::CheckDevice(sourceDevice, "IoAttachDeviceToDeviceStack") ||
      !detail::CheckDevice(targetDevice, "IoAttachDeviceToDeviceStack"))
    return nullptr;
  // An injected failure comes before any link changes, leaving both stacks as they were.
  if (detail::ShouldFail(Call::AttachDevice, nullptr)) return nullptr;
  PDEVICE_OBJECT top = Top(targetDevice);
  top->AttachedDevice = sourceDevice;
  sourceDevice->DeviceObjectExtension->AttachedTo = top;
  // One location for the new device plus those below it: attaching above a device with StackSize 2
  // gives 3.
  sourceDevice->StackSize = static_cast<CCHAR>(top->StackSize + 1);
  return top;
}

// Takes the lower device, the one that IoAttachDeviceToDeviceStack returned, not the one that is
// leaving. Both directions of the link are cleared together, because IoDeleteDevice checks each of
// them.
void IoDetachDevice(PDEVICE_OBJECT targetDevice) {
  using namespace wdm::sim;
  detail::CheckIrql(PASSIVE_LEVEL, "IoDetachDevice");
  if (!detail::CheckDevice(targetDevice, "IoDetachDevice")) return;
  PDEVICE_OBJECT above = targetDevice->AttachedDevice;
  if (!above) {
    ReportFault("IoDetachDevice on a device with nothing attached");
    return;
  }
  above->DeviceObjectExtension->AttachedTo = nullptr;
  targetDevice->AttachedDevice = nullptr;
}

void IoDeleteDevice(PDEVICE_OBJECT deviceObject) {
  using namespace wdm::sim;
  detail::CheckIrql(PASSIVE_LEVEL, "IoDeleteDevice");
  if (!detail::CheckDevice(deviceObject, "IoDeleteDevice")) return;
  // These two checks report but do not return; the device is still unlinked and freed.
  if (deviceObject->AttachedDevice) ReportFault("IoDeleteDevice on a device that another is attached to");
  if (deviceObject->DeviceObjectExtension->AttachedTo) ReportFault("IoDeleteDevice on a device still attached");
  // Walks the links rather than the devices, so removing the head and removing a later entry are
  // the same assignment.
  for (PDEVICE_OBJECT* link = &deviceObject->DriverObject->DeviceObject; *link; link = &(*link)->NextDevice) {
    if (*link == deviceObject) {
      *link = deviceObject->NextDevice;
      break;
    }
  }
  detail::UntrackDevice(deviceObject);
  ExFreePool(deviceObject);
}

PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP irp) { return irp->CurrentStackLocation; }

PIO_STACK_LOCATION IoGetNextIrpStackLocation(PIRP irp) { return irp->CurrentStackLocation - 1; }

// Cancels out the step down in IoCallDriver, so the next driver gets this same location:
// CurrentLocation goes from 2 to 3 and back to 2. A completion routine must not be set after this,
// as it would replace the one stored here by the driver above.
void IoSkipCurrentIrpStackLocation(PIRP irp) {
  irp->CurrentLocation++;
  irp->CurrentStackLocation++;
}

void IoCopyCurrentIrpStackLocationToNext(PIRP irp) {
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  // The copy stops short of CompletionRoutine; otherwise the routine of the driver above would run
  // once for this level and again for the one below.
  std::memcpy(next, irp->CurrentStackLocation, offsetof(IO_STACK_LOCATION, CompletionRoutine));
  next->Control = 0;
}

// The routine is stored in the location of the driver below and runs when that level completes.
// Call it after IoCopyCurrentIrpStackLocationToNext, which clears Control and with it the invoke
// flags.
void IoSetCompletionRoutine(PIRP irp, PIO_COMPLETION_ROUTINE completionRoutine, PVOID context, BOOLEAN invokeOnSuccess,
                            BOOLEAN invokeOnError, BOOLEAN invokeOnCancel) {
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->CompletionRoutine = completionRoutine;
  next->Context = context;
  next->Control = 0;
  if (invokeOnSuccess) next->Control |= SL_INVOKE_ON_SUCCESS;
  if (invokeOnError) next->Control |= SL_INVOKE_ON_ERROR;
  if (invokeOnCancel) next->Control |= SL_INVOKE_ON_CANCEL;
}

void IoMarkIrpPending(PIRP irp) { irp->CurrentStackLocation->Control |= SL_PENDING_RETURNED; }

NTSTATUS IoCallDriver(PDEVICE_OBJECT deviceObject, PIRP irp) {
  using namespace wdm::sim;
  detail::CheckIrql(DISPATCH_LEVEL, "IoCallDriver");
  if (!detail::CheckIrp(irp, "IoCallDriver") || !detail::CheckDevice(deviceObject, "IoCallDriver"))
    return STATUS_INVALID_PARAMETER;
  // Location 1 is the lowest. An IRP built for one level starts at 2, so the first call moves it
  // to 1 and a second is refused.
  if (irp->CurrentLocation <= 1) {
    ReportFault("IoCallDriver: no stack location left for the device");
    return STATUS_INVALID_PARAMETER;
  }
  irp->CurrentLocation--;
  irp->CurrentStackLocation--;
  PIO_STACK_LOCATION location = irp->CurrentStackLocation;
  location->DeviceObject = deviceObject;
  // Saved now because the dispatch routine may complete the IRP, which frees it before the call
  // returns.
  ULONGLONG serial = irp->SimSerial;
  int level = irp->CurrentLocation;
  // The target's current DriverObject: a filter may have pointed it at a copy.
  PDRIVER_DISPATCH dispatch = deviceObject->DriverObject->MajorFunction[location->MajorFunction];
  detail::NoteCallEntered(serial);
  NTSTATUS status = dispatch(deviceObject, irp);
  detail::NoteCallReturned(serial, level, status);
  return status;
}

NTSTATUS PoCallDriver(PDEVICE_OBJECT deviceObject, PIRP irp) { return IoCallDriver(deviceObject, irp); }

void PoStartNextPowerIrp(PIRP irp) { wdm::sim::detail::CheckIrp(irp, "PoStartNextPowerIrp"); }

void IoCompleteRequest(PIRP irp, CCHAR) {
  using namespace wdm::sim;
  detail::CheckIrql(DISPATCH_LEVEL, "IoCompleteRequest");
  if (!detail::CheckIrp(irp, "IoCompleteRequest")) return;
  if (irp->IoStatus.Status == STATUS_PENDING) ReportFault("IoCompleteRequest with STATUS_PENDING");
  ULONGLONG serial = irp->SimSerial;
  // Each pass finishes one level. An IRP with two locations completed at 1 goes through 1 and 2,
  // and leaves the loop at 3.
  while (irp->CurrentLocation <= irp->StackCount) {
    PIO_STACK_LOCATION location = irp->CurrentStackLocation;
    bool pending = location->Control & SL_PENDING_RETURNED;
    detail::NoteLevelCompleted(serial, irp->CurrentLocation, pending);
    PIO_COMPLETION_ROUTINE routine = location->CompletionRoutine;
    PVOID context = location->Context;
    UCHAR control = location->Control;
    ClearLocation(location);
    irp->PendingReturned = pending;
    irp->CurrentLocation++;
    irp->CurrentStackLocation++;
    bool atTop = irp->CurrentLocation > irp->StackCount;
    // The status is read afresh on each pass, so a routine that changes it decides which routines
    // above are invoked.
    bool invoke = routine && ((NT_SUCCESS(irp->IoStatus.Status) && (control & SL_INVOKE_ON_SUCCESS)) ||
                              (!NT_SUCCESS(irp->IoStatus.Status) && (control & SL_INVOKE_ON_ERROR)) ||
                              (irp->Cancel && (control & SL_INVOKE_ON_CANCEL)));
    if (invoke) {
      // The routine belongs to the level just reached, so it receives that level's device. Past
      // the top there is no location to read, and the issuer's own routine gets null.
      PDEVICE_OBJECT device = atTop ? nullptr : irp->CurrentStackLocation->DeviceObject;
      // The IRP now belongs to the routine's driver and may already be freed, so nothing here
      // touches it again. Since the location has already advanced, a later IoCompleteRequest
      // resumes with the next level up.
      if (routine(device, irp, context) == STATUS_MORE_PROCESSING_REQUIRED) return;
    } else if (pending && !atTop) {
      // With no routine invoked, the pending mark is carried up here. An invoked routine must do
      // it itself, guided by PendingReturned.
      IoMarkIrpPending(irp);
    }
  }
  // The I/O manager's part: hand the result to the issuer and free the IRP.
  if (irp->UserIosb) *irp->UserIosb = irp->IoStatus;
  // Read before the IRP is freed, and set only after the status block is filled. The issuer may
  // keep both on its stack and leave as soon as it wakes.
  PKEVENT event = irp->UserEvent;
  detail::UntrackIrp(irp);
  ExFreePool(irp);
  if (event) KeSetEvent(event, IO_NO_INCREMENT, FALSE);
}

PIRP IoBuildDeviceIoControlRequest(ULONG ioControlCode, PDEVICE_OBJECT deviceObject, PVOID inputBuffer,
                                   ULONG inputBufferLength, PVOID, ULONG outputBufferLength,
                                   BOOLEAN internalDeviceIoControl, PKEVENT event, PIO_STATUS_BLOCK ioStatusBlock) {
  using namespace wdm::sim;
  detail::CheckIrql(PASSIVE_LEVEL, "IoBuildDeviceIoControlRequest");
  if (!detail::CheckDevice(deviceObject, "IoBuildDeviceIoControlRequest")) return nullptr;
  if (detail::ShouldFail(Call::BuildIrp, nullptr)) return nullptr;
  // The depth is fixed at this moment; a device attached later gets no location in this IRP.
  int levels = deviceObject->StackSize;
  SIZE_T size = sizeof(IRP) + static_cast<SIZE_T>(levels) * sizeof(IO_STACK_LOCATION);
  auto* irp = static_cast<PIRP>(ExAllocatePoolWithTag(NonPagedPool, size, kIrpTag));
  if (!irp) return nullptr;
  std::memset(irp, 0, size);
  irp->Type = 6;
  irp->Size = static_cast<USHORT>(size);
  irp->StackCount = static_cast<CHAR>(levels);
  // Starts one past the last location, which no driver owns. With 3 levels CurrentLocation is 4,
  // and the next location, index 2, is the one filled below and the first that IoCallDriver
  // enters.
  irp->CurrentLocation = static_cast<CHAR>(levels + 1);
  irp->CurrentStackLocation = Locations(irp) + levels;
  irp->UserEvent = event;
  irp->UserIosb = ioStatusBlock;
  irp->SimSerial = detail::TrackIrp(irp, levels);
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = internalDeviceIoControl ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
  next->Parameters.DeviceIoControl.IoControlCode = ioControlCode;
  next->Parameters.DeviceIoControl.InputBufferLength = inputBufferLength;
  next->Parameters.DeviceIoControl.OutputBufferLength = outputBufferLength;
  next->Parameters.DeviceIoControl.Type3InputBuffer = inputBuffer;
  return irp;
}
