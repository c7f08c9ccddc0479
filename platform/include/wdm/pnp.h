// The Plug and Play and I/O manager side of the simulated kernel: loading a
// driver, adding it over a device, sending it requests from above, removal and
// unload.
#pragma once

#include <string_view>

#include "wdm/usb.h"
#include "wdm/wdm.h"

namespace wdm::sim {

// A driver as the system holds it: its DRIVER_OBJECT, entry and unload.
class LoadedDriver {
 public:
  explicit LoadedDriver(PDRIVER_INITIALIZE entry);
  ~LoadedDriver();  // unloads when still loaded
  LoadedDriver(const LoadedDriver&) = delete;
  LoadedDriver& operator=(const LoadedDriver&) = delete;

  // Calls DriverEntry with the registry path; the path's buffer lives only
  // for the call, as on Windows.
  NTSTATUS Load(std::u16string_view registryPath);
  // Calls the driver's AddDevice for pdo.
  NTSTATUS AddDevice(PDEVICE_OBJECT pdo);
  // Calls DriverUnload; a device the driver still has is a fault.
  void Unload();
  PDRIVER_OBJECT Object() { return m_pObject; }

 private:
  PDRIVER_INITIALIZE m_pEntry;
  PDRIVER_OBJECT m_pObject;
  bool m_bLoaded = false;
};

// The device on top of the stack that pdo is in.
PDEVICE_OBJECT TopOfStack(PDEVICE_OBJECT pdo);

// Sends a request with major and minor function to the top of pdo's stack
// and waits for its completion; returns its final status.
NTSTATUS SendIrp(PDEVICE_OBJECT pdo, UCHAR major, UCHAR minor = 0);

// An internal device control request sent to the top of pdo's stack as a
// function driver sends a URB; Wait() for it when it is still pending.
class UrbRequest {
 public:
  UrbRequest(PDEVICE_OBJECT pdo, PURB urb, ULONG ioControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB);
  UrbRequest(const UrbRequest&) = delete;
  UrbRequest& operator=(const UrbRequest&) = delete;

  NTSTATUS Returned() const { return m_returned; }
  // Whether the request has completed (it always has unless it returned STATUS_PENDING).
  bool Completed();
  // Waits for completion and gives its final status and information.
  IO_STATUS_BLOCK Wait();

 private:
  KEVENT m_event;
  IO_STATUS_BLOCK m_ioStatus{};
  NTSTATUS m_returned;
};

}  // namespace wdm::sim
