// What the parts of the simulated kernel share: failure injection, IRQL
// checks and the trackers behind wdm/sim.h.
#pragma once

#include "wdm/sim.h"
#include "wdm/wdm.h"

namespace wdm::sim::detail {

// Whether this call of `call` is to fail (and with what status).
bool ShouldFail(Call call, NTSTATUS* status);
bool ShouldFailPool(ULONG tag);

// Records a fault unless the thread's IRQL is at most `highest`.
void CheckIrql(KIRQL highest, const char* function);

void TrackDevice(PDEVICE_OBJECT device);
void UntrackDevice(PDEVICE_OBJECT device);
// Whether device is a live device; records a fault naming function if not.
bool CheckDevice(PDEVICE_OBJECT device, const char* function);

// IRPs keep a record by serial, so that the pending rule (a level returns
// STATUS_PENDING exactly when its stack location was marked pending) can be
// checked after the IRP itself has gone.
ULONGLONG TrackIrp(PIRP irp, int levels);
void UntrackIrp(PIRP irp);
bool CheckIrp(PIRP irp, const char* function);
void NoteCallEntered(ULONGLONG serial);
void NoteCallReturned(ULONGLONG serial, int level, NTSTATUS status);
void NoteLevelCompleted(ULONGLONG serial, int level, bool markedPending);

void NoteThreadStarted();
void NoteThreadEnded();
void NoteThreadObject(int delta);

// Page entries an MDL has room for.
ULONG MdlPageRoom(PMDL mdl);

void NoteLockAcquired(PIO_REMOVE_LOCK lock, PVOID tag);
void NoteLockReleased(PIO_REMOVE_LOCK lock, PVOID tag);

}  // namespace wdm::sim::detail
