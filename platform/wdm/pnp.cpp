// The Plug and Play and I/O manager's side: driver objects, DriverEntry,
// AddDevice, requests from above, unload.
#include "wdm/pnp.h"

#include <cstring>
#include <vector>

#include "kernel.h"

namespace wdm::sim {
namespace {

// What a driver object's entries do until the driver sets them.
NTSTATUS InvalidDeviceRequest(PDEVICE_OBJECT, PIRP irp) {
  irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
  irp->IoStatus.Information = 0;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_INVALID_DEVICE_REQUEST;
}

}  // namespace

// Every dispatch slot gets a routine that fails the request, so a major function the driver never
// sets does not lead to a call through null. The driver's entry point runs only in Load.
LoadedDriver::LoadedDriver(PDRIVER_INITIALIZE entry) : m_pEntry(entry), m_pObject(new DRIVER_OBJECT{}) {
  m_pObject->Type = 4;
  m_pObject->Size = sizeof(DRIVER_OBJECT);
  m_pObject->DriverExtension = new DRIVER_EXTENSION{};
  m_pObject->DriverExtension->DriverObject = m_pObject;
  m_pObject->DriverInit = entry;
  for (auto& dispatch : m_pObject->MajorFunction) dispatch = InvalidDeviceRequest;
}

LoadedDriver::~LoadedDriver() {
  // Unloading comes first because DriverUnload is handed the object deleted below.
  if (m_bLoaded) Unload();
  delete m_pObject->DriverExtension;
  delete m_pObject;
}

// The path is lent for the length of the entry call, so a driver that needs it later must copy it.
// With two-byte characters, a path of 5 has Length 10 and MaximumLength 12, the terminator counted
// only in the latter. A failed entry leaves m_bLoaded false, and DriverUnload is then not called.
NTSTATUS LoadedDriver::Load(std::u16string_view registryPath) {
  std::vector<WCHAR> buffer(registryPath.begin(), registryPath.end());
  buffer.push_back(0);
  UNICODE_STRING path{static_cast<USHORT>(registryPath.size() * sizeof(WCHAR)),
                      static_cast<USHORT>(buffer.size() * sizeof(WCHAR)), buffer.data()};
  NTSTATUS status = m_pEntry(m_pObject, &path);
  m_bLoaded = NT_SUCCESS(status);
  return status;
}

NTSTATUS LoadedDriver::AddDevice(PDEVICE_OBJECT pdo) {
  if (!m_pObject->DriverExtension->AddDevice) return STATUS_NOT_SUPPORTED;
  return m_pObject->DriverExtension->AddDevice(m_pObject, pdo);
}

void LoadedDriver::Unload() {
  if (!m_bLoaded) return;
  if (m_pObject->DeviceObject) ReportFault("driver unloaded with a device it has not deleted");
  if (m_pObject->DriverUnload) m_pObject->DriverUnload(m_pObject);
  m_bLoaded = false;
}

PDEVICE_OBJECT TopOfStack(PDEVICE_OBJECT pdo) {
  while (pdo->AttachedDevice) pdo = pdo->AttachedDevice;
  return pdo;
}

// Builds a device control request, then rewrites its next stack location into the wanted major and
// minor function before sending it. The event and status block live on this stack frame, so a
// pending request must be waited for here.
NTSTATUS SendIrp(PDEVICE_OBJECT pdo, UCHAR major, UCHAR minor) {
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  IO_STATUS_BLOCK ioStatus{};
  PDEVICE_OBJECT top = TopOfStack(pdo);
  PIRP irp = IoBuildDeviceIoControlRequest(0, top, nullptr, 0, nullptr, 0, FALSE, &event, &ioStatus);
  if (!irp) return STATUS_INSUFFICIENT_RESOURCES;
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = major;
  next->MinorFunction = minor;
  next->Parameters = {};
  // Plug and Play requests start out unhandled.
  irp->IoStatus.Status = major == IRP_MJ_PNP ? STATUS_NOT_SUPPORTED : STATUS_SUCCESS;
  NTSTATUS status = IoCallDriver(top, irp);
  if (status == STATUS_PENDING) {
    KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
    status = ioStatus.Status;
  }
  return status;
}

// Sends the request from the constructor. Completion writes to m_event and m_ioStatus, so the
// object must stay in place until then.
UrbRequest::UrbRequest(PDEVICE_OBJECT pdo, PURB urb, ULONG ioControlCode) {
  KeInitializeEvent(&m_event, NotificationEvent, FALSE);
  PDEVICE_OBJECT top = TopOfStack(pdo);
  PIRP irp = IoBuildDeviceIoControlRequest(ioControlCode, top, nullptr, 0, nullptr, 0, TRUE, &m_event, &m_ioStatus);
  if (!irp) {
    m_returned = m_ioStatus.Status = STATUS_INSUFFICIENT_RESOURCES;
    // Signalled by hand so that Wait and Completed see a finished request instead of one that
    // never ends.
    KeSetEvent(&m_event, IO_NO_INCREMENT, FALSE);
    return;
  }
  IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = urb;
  m_returned = IoCallDriver(top, irp);
}

bool UrbRequest::Completed() {
  // A zero timeout polls without blocking, and a notification event stays signalled, so asking
  // again gives the same answer.
  LARGE_INTEGER now{};
  return KeWaitForSingleObject(&m_event, Executive, KernelMode, FALSE, &now) == STATUS_SUCCESS;
}

IO_STATUS_BLOCK UrbRequest::Wait() {
  KeWaitForSingleObject(&m_event, Executive, KernelMode, FALSE, nullptr);
  return m_ioStatus;
}

}  // namespace wdm::sim
