// The USB retry filter: a lower filter in the scanner's USB stack that retries
// bulk and interrupt transfers failing with a transient USB error, after a
// pipe reset, on a worker thread of each device.
#pragma once

#include "wdm/usb.h"
#include "wdm/wdm.h"

// Pool tags, written as four-character constants ('VKTD' is "DTKV" in memory).
constexpr ULONG RETRY_TAG = MAKE_POOL_TAG("VKTD");
constexpr ULONG WDM_TAG = MAKE_POOL_TAG("Wdm ");
static_assert(RETRY_TAG == 0x564B5444);

constexpr int RETRY_ROUNDS = 50;

struct RETRY_CONTEXT;

struct FILTER_EXTENSION {
  PDEVICE_OBJECT device;
  PDEVICE_OBJECT lower;
  PDEVICE_OBJECT pdo;
  IO_REMOVE_LOCK removeLock;
  PDRIVER_OBJECT lowerDriver;
  PVOID workerThread;
  CHAR volatile stopping;
  CHAR volatile busy;
  RETRY_CONTEXT* volatile pendingRetry;
  KEVENT workerEvent;
  // The lower device's copied DRIVER_OBJECT; freed only once the remove lock
  // has drained, as requests in flight may still be calling through it.
  PDRIVER_OBJECT hookDriver;
  // Set once the filter has detached and its worker has ended.
  BOOLEAN removed;
};

// One intercepted transfer.
struct RETRY_CONTEXT {
  PDEVICE_OBJECT lower;
  _URB_BULK_OR_INTERRUPT_TRANSFER urb;  // the client's URB as submitted
  PIRP irp;
  PDEVICE_OBJECT device;
};

inline FILTER_EXTENSION* Extension(PDEVICE_OBJECT device) {
  return static_cast<FILTER_EXTENSION*>(device->DeviceExtension);
}

// Set at load on a WDM 1.10 system: the pipe reset is an abort there.
extern BOOLEAN g_bWdm110;

NTSTATUS FilterAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo);
NTSTATUS PassThroughDispatch(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS PowerDispatch(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS InternalControlDispatch(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS TransferCompletion(PDEVICE_OBJECT device, PIRP irp, PVOID context);
void RetryWorker(PVOID context);
void RetryTransfer(PDEVICE_OBJECT device, RETRY_CONTEXT* context);
NTSTATUS LowerPnpHook(PDEVICE_OBJECT lower, PIRP irp);

// Detaches from the lower device and ends the worker (a retry in progress
// finishes first).
void StopFiltering(FILTER_EXTENSION* extension);
// After the remove request has come back from the lower driver: waits for
// every request still holding the remove lock, then deletes the device.
void FinishRemoval(FILTER_EXTENSION* extension, PIRP irp);
