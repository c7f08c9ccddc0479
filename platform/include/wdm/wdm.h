// The simulated Windows kernel (WDM) that kernel-mode drivers are built against:
// status codes, IRQL, driver and device objects, IRPs, remove locks, events,
// system threads, pool and MDLs. Its own world, apart from the user-mode layer.
#pragma once

#include <cstddef>

#include "win/types.h"

// ---- Base types ----
using NTSTATUS = LONG;
using CSHORT = SHORT;
using CCHAR = char;
using KIRQL = UCHAR;
using PKIRQL = KIRQL*;
using KPROCESSOR_MODE = CCHAR;
using ACCESS_MASK = ULONG;
using DEVICE_TYPE = ULONG;
using PFN_NUMBER = ULONG_PTR;
using PUCHAR = UCHAR*;
using PULONG = ULONG*;
using PCHAR = CHAR*;

constexpr bool NT_SUCCESS(NTSTATUS status) { return status >= 0; }

constexpr NTSTATUS STATUS_SUCCESS = 0;
constexpr NTSTATUS STATUS_TIMEOUT = 0x00000102;
constexpr NTSTATUS STATUS_PENDING = 0x00000103;
constexpr NTSTATUS STATUS_UNSUCCESSFUL = static_cast<NTSTATUS>(0xC0000001);
constexpr NTSTATUS STATUS_NOT_IMPLEMENTED = static_cast<NTSTATUS>(0xC0000002);
constexpr NTSTATUS STATUS_INVALID_PARAMETER = static_cast<NTSTATUS>(0xC000000D);
constexpr NTSTATUS STATUS_NO_SUCH_DEVICE = static_cast<NTSTATUS>(0xC000000E);
constexpr NTSTATUS STATUS_INVALID_DEVICE_REQUEST = static_cast<NTSTATUS>(0xC0000010);
constexpr NTSTATUS STATUS_MORE_PROCESSING_REQUIRED = static_cast<NTSTATUS>(0xC0000016);
constexpr NTSTATUS STATUS_INSUFFICIENT_RESOURCES = static_cast<NTSTATUS>(0xC000009A);
constexpr NTSTATUS STATUS_NOT_SUPPORTED = static_cast<NTSTATUS>(0xC00000BB);
constexpr NTSTATUS STATUS_CANCELLED = static_cast<NTSTATUS>(0xC0000120);
constexpr NTSTATUS STATUS_DELETE_PENDING = static_cast<NTSTATUS>(0xC0000056);
constexpr NTSTATUS STATUS_CONTINUE_COMPLETION = STATUS_SUCCESS;

// ---- IRQL (asserted, not scheduled) ----
constexpr KIRQL PASSIVE_LEVEL = 0;
constexpr KIRQL APC_LEVEL = 1;
constexpr KIRQL DISPATCH_LEVEL = 2;

// The calling thread's IRQL.
KIRQL KeGetCurrentIrql();
// Raises the thread's IRQL to newIrql (never lowers) and returns the old one.
void KeRaiseIrql(KIRQL newIrql, PKIRQL oldIrql);
// Lowers the thread's IRQL back to what KeRaiseIrql returned.
void KeLowerIrql(KIRQL newIrql);

// A failed assertion is recorded as a kernel fault (a bug check on Windows)
// that tests read back; execution goes on.
void NtAssertFailed(const char* expression, const char* file, int line);
#define NT_ASSERT(e) ((e) ? (void)0 : NtAssertFailed(#e, __FILE__, __LINE__))

// ---- Strings and debugger output ----
struct UNICODE_STRING {
  USHORT Length;         // bytes in use, without a terminator
  USHORT MaximumLength;  // bytes of Buffer
  PWSTR Buffer;
};
static_assert(sizeof(UNICODE_STRING) == 16 && offsetof(UNICODE_STRING, Buffer) == 8);
using PUNICODE_STRING = UNICODE_STRING*;

// printf-style text to the kernel debugger; the simulation keeps it in a capture.
extern "C" ULONG DbgPrint(PCSTR format, ...) __attribute__((format(printf, 1, 2)));

// ---- Interlocked operations (full barriers) ----
// Stores value and returns what was there.
LONG InterlockedExchange(LONG volatile* target, LONG value);
// Adds one and returns the new value.
LONG InterlockedIncrement(LONG volatile* target);
// Subtracts one and returns the new value.
LONG InterlockedDecrement(LONG volatile* target);
// Stores a byte and returns what was there.
CHAR InterlockedExchange8(CHAR volatile* target, CHAR value);
// ORs bits into a byte and returns what was there (with 0: an ordered read).
CHAR InterlockedOr8(CHAR volatile* target, CHAR value);
// Stores a pointer and returns what was there.
PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value);

// ---- Pool ----
enum POOL_TYPE { NonPagedPool = 0, PagedPool = 1 };

// A block of numberOfBytes from the pool, kept under tag (uninitialised
// contents); NULL when the pool is out.
PVOID ExAllocatePoolWithTag(POOL_TYPE poolType, SIZE_T numberOfBytes, ULONG tag);
// A pool tag as the four-character constant 'abcd' gives it (bytes "dcba" in memory).
constexpr ULONG MAKE_POOL_TAG(const char (&text)[5]) {
  return (static_cast<ULONG>(static_cast<UCHAR>(text[0])) << 24) |
         (static_cast<ULONG>(static_cast<UCHAR>(text[1])) << 16) |
         (static_cast<ULONG>(static_cast<UCHAR>(text[2])) << 8) | static_cast<UCHAR>(text[3]);
}
// Returns a pool block.
void ExFreePool(PVOID block);
// Fills length bytes with zero.
inline void RtlZeroMemory(PVOID destination, SIZE_T length) { __builtin_memset(destination, 0, length); }
// Copies length bytes (the ranges do not overlap).
inline void RtlCopyMemory(PVOID destination, const void* source, SIZE_T length) {
  __builtin_memcpy(destination, source, length);
}

// ---- Dispatcher objects: events and threads ----
enum EVENT_TYPE { NotificationEvent = 0, SynchronizationEvent = 1 };
constexpr UCHAR ThreadObject = 6;  // DISPATCHER_HEADER::Type of a thread

struct LIST_ENTRY {
  LIST_ENTRY* Flink;
  LIST_ENTRY* Blink;
};

struct DISPATCHER_HEADER {
  UCHAR Type;  // EVENT_TYPE of an event, ThreadObject of a thread
  UCHAR Absolute;
  UCHAR Size;
  UCHAR Inserted;
  LONG volatile SignalState;
  LIST_ENTRY WaitListHead;
};
static_assert(sizeof(DISPATCHER_HEADER) == 24 && offsetof(DISPATCHER_HEADER, SignalState) == 4);

struct KEVENT {
  DISPATCHER_HEADER Header;
};
static_assert(sizeof(KEVENT) == 24);
using PKEVENT = KEVENT*;
using PRKEVENT = KEVENT*;

enum KWAIT_REASON { Executive = 0 };
constexpr KPROCESSOR_MODE KernelMode = 0;
using KPRIORITY = LONG;
constexpr KPRIORITY IO_NO_INCREMENT = 0;

// Sets up an event of the given type, signalled or not.
void KeInitializeEvent(PRKEVENT event, EVENT_TYPE type, BOOLEAN state);
// Signals the event: a notification event releases every waiter and stays
// signalled, a synchronization event releases one waiter and resets. Returns
// the previous state.
LONG KeSetEvent(PRKEVENT event, KPRIORITY increment, BOOLEAN wait);
// Waits until the event or thread object is signalled (a thread when it has
// ended); timeout NULL waits for ever, otherwise a relative time (negative,
// 100 ns units). STATUS_SUCCESS or STATUS_TIMEOUT.
NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON waitReason, KPROCESSOR_MODE waitMode,
                                      BOOLEAN alertable, PLARGE_INTEGER timeout);

using PKSTART_ROUTINE = void (*)(PVOID startContext);
struct OBJECT_ATTRIBUTES;
using POBJECT_ATTRIBUTES = OBJECT_ATTRIBUTES*;
struct CLIENT_ID;
using PCLIENT_ID = CLIENT_ID*;
struct OBJECT_TYPE;
using POBJECT_TYPE = OBJECT_TYPE*;
struct OBJECT_HANDLE_INFORMATION;
using POBJECT_HANDLE_INFORMATION = OBJECT_HANDLE_INFORMATION*;
constexpr ACCESS_MASK THREAD_ALL_ACCESS = 0x001FFFFF;

// Starts a system thread at PASSIVE_LEVEL running startRoutine(startContext)
// and returns a kernel handle to its thread object.
NTSTATUS PsCreateSystemThread(PHANDLE threadHandle, ULONG desiredAccess, POBJECT_ATTRIBUTES objectAttributes,
                                     HANDLE processHandle, PCLIENT_ID clientId, PKSTART_ROUTINE startRoutine,
                                     PVOID startContext);
// Ends the calling system thread; does not return.
[[noreturn]] NTSTATUS PsTerminateSystemThread(NTSTATUS exitStatus);
// The object behind a kernel handle, with one more reference on it.
NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK desiredAccess, POBJECT_TYPE objectType,
                                          KPROCESSOR_MODE accessMode, PVOID* object,
                                          POBJECT_HANDLE_INFORMATION handleInformation);
// Drops one reference; the object goes with its last one.
LONG_PTR ObDereferenceObject(PVOID object);
// Closes a kernel handle (dropping its reference).
NTSTATUS ZwClose(HANDLE handle);

// ---- MDLs ----
constexpr ULONG PAGE_SIZE = 4096;
constexpr unsigned PAGE_SHIFT = 12;

struct EPROCESS;
struct MDL {
  MDL* Next;
  CSHORT Size;  // bytes of the MDL with its page entries
  CSHORT MdlFlags;
  USHORT AllocationProcessorNumber;
  USHORT Reserved;
  EPROCESS* Process;
  PVOID MappedSystemVa;
  PVOID StartVa;  // page-aligned start of the buffer
  ULONG ByteCount;
  ULONG ByteOffset;  // offset of the buffer in its first page
  // PFN_NUMBER page entries follow.
};
static_assert(sizeof(MDL) == 48 && offsetof(MDL, Size) == 8 && offsetof(MDL, MappedSystemVa) == 24 &&
              offsetof(MDL, StartVa) == 32 && offsetof(MDL, ByteCount) == 40 && offsetof(MDL, ByteOffset) == 44);
using PMDL = MDL*;
constexpr CSHORT MDL_SOURCE_IS_NONPAGED_POOL = 0x0004;
constexpr CSHORT MDL_PARTIAL = 0x0010;

// Pages that length bytes starting at va touch.
constexpr ULONG ADDRESS_AND_SIZE_TO_SPAN_PAGES(const void* va, SIZE_T length) {
  return static_cast<ULONG>(((reinterpret_cast<ULONG_PTR>(va) & (PAGE_SIZE - 1)) + length + PAGE_SIZE - 1) >>
                            PAGE_SHIFT);
}
// Bytes an MDL for length bytes at base needs, its page entries included.
SIZE_T MmSizeOfMdl(PVOID base, SIZE_T length);
// Sets up the block at mdl as an MDL for length bytes at base, sized for them.
void MmInitializeMdl(PMDL mdl, PVOID base, SIZE_T length);
// The page entries that follow the MDL.
inline PFN_NUMBER* MmGetMdlPfnArray(PMDL mdl) { return reinterpret_cast<PFN_NUMBER*>(mdl + 1); }
// The virtual address of the first byte the MDL describes.
PVOID MmGetMdlVirtualAddress(PMDL mdl);
// The number of bytes the MDL describes.
ULONG MmGetMdlByteCount(PMDL mdl);
// A system address of the MDL's buffer (the simulation maps every buffer).
PVOID MmGetSystemAddressForMdlSafe(PMDL mdl, ULONG priority);
constexpr ULONG NormalPagePriority = 16;

struct IRP;
// An MDL describing length bytes at virtualAddress, its pages already resident
// (the simulation's memory is never paged out); NULL when out of pool.
PMDL IoAllocateMdl(PVOID virtualAddress, ULONG length, BOOLEAN secondaryBuffer, BOOLEAN chargeQuota, IRP* irp);
// Frees an MDL from IoAllocateMdl.
void IoFreeMdl(PMDL mdl);
// Makes targetMdl describe length bytes at virtualAddress inside sourceMdl's
// buffer (length 0: to its end). The range must lie in the source and its pages
// must fit the target's page entries.
void IoBuildPartialMdl(PMDL sourceMdl, PMDL targetMdl, PVOID virtualAddress, ULONG length);

// ---- Driver and device objects ----
constexpr UCHAR IRP_MJ_CREATE = 0x00;
constexpr UCHAR IRP_MJ_CLOSE = 0x02;
constexpr UCHAR IRP_MJ_READ = 0x03;
constexpr UCHAR IRP_MJ_DEVICE_CONTROL = 0x0E;
constexpr UCHAR IRP_MJ_INTERNAL_DEVICE_CONTROL = 0x0F;
constexpr UCHAR IRP_MJ_POWER = 0x16;
constexpr UCHAR IRP_MJ_SYSTEM_CONTROL = 0x17;
constexpr UCHAR IRP_MJ_PNP = 0x1B;
constexpr UCHAR IRP_MJ_MAXIMUM_FUNCTION = 0x1B;
constexpr UCHAR IRP_MN_START_DEVICE = 0x00;
constexpr UCHAR IRP_MN_REMOVE_DEVICE = 0x02;
constexpr UCHAR IRP_MN_SET_POWER = 0x02;

constexpr ULONG DO_BUFFERED_IO = 0x00000004;
constexpr ULONG DO_DIRECT_IO = 0x00000010;
constexpr ULONG DO_DEVICE_INITIALIZING = 0x00000080;
constexpr ULONG DO_POWER_PAGABLE = 0x00002000;
constexpr ULONG DO_POWER_INRUSH = 0x00004000;
constexpr DEVICE_TYPE FILE_DEVICE_UNKNOWN = 0x00000022;
constexpr ULONG FILE_DEVICE_SECURE_OPEN = 0x00000100;

struct DEVICE_OBJECT;
struct DRIVER_OBJECT;
using PDEVICE_OBJECT = DEVICE_OBJECT*;
using PDRIVER_OBJECT = DRIVER_OBJECT*;
using PIRP = IRP*;

using PDRIVER_DISPATCH = NTSTATUS (*)(PDEVICE_OBJECT deviceObject, PIRP irp);
using PDRIVER_ADD_DEVICE = NTSTATUS (*)(PDRIVER_OBJECT driverObject, PDEVICE_OBJECT physicalDeviceObject);
using PDRIVER_UNLOAD = void (*)(PDRIVER_OBJECT driverObject);
using PDRIVER_INITIALIZE = NTSTATUS (*)(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);
using PIO_COMPLETION_ROUTINE = NTSTATUS (*)(PDEVICE_OBJECT deviceObject, PIRP irp, PVOID context);

struct DRIVER_EXTENSION {
  PDRIVER_OBJECT DriverObject;
  PDRIVER_ADD_DEVICE AddDevice;
  ULONG Count;
  UNICODE_STRING ServiceKeyName;
};
using PDRIVER_EXTENSION = DRIVER_EXTENSION*;

// A plain record: a filter may copy it and point a device at the copy.
struct DRIVER_OBJECT {
  CSHORT Type;
  CSHORT Size;
  PDEVICE_OBJECT DeviceObject;  // the driver's devices, linked by NextDevice
  ULONG Flags;
  PVOID DriverStart;
  ULONG DriverSize;
  PVOID DriverSection;
  PDRIVER_EXTENSION DriverExtension;
  UNICODE_STRING DriverName;
  PUNICODE_STRING HardwareDatabase;
  PVOID FastIoDispatch;
  PDRIVER_INITIALIZE DriverInit;
  PVOID DriverStartIo;
  PDRIVER_UNLOAD DriverUnload;
  PDRIVER_DISPATCH MajorFunction[IRP_MJ_MAXIMUM_FUNCTION + 1];
};

struct DEVOBJ_EXTENSION {
  PDEVICE_OBJECT DeviceObject;
  PDEVICE_OBJECT AttachedTo;  // the device this one is attached on top of
};

struct DEVICE_OBJECT {
  CSHORT Type;
  USHORT Size;
  LONG ReferenceCount;
  PDRIVER_OBJECT DriverObject;  // whose MajorFunction table IoCallDriver uses
  PDEVICE_OBJECT NextDevice;
  PDEVICE_OBJECT AttachedDevice;  // the device attached on top of this one
  PIRP CurrentIrp;
  ULONG Flags;
  ULONG Characteristics;
  PVOID DeviceExtension;
  DEVICE_TYPE DeviceType;
  CCHAR StackSize;
  ULONG AlignmentRequirement;
  DEVOBJ_EXTENSION* DeviceObjectExtension;
};

// Makes a device of driverObject with a zeroed extension of deviceExtensionSize
// bytes, flagged DO_DEVICE_INITIALIZING, one stack location deep.
NTSTATUS IoCreateDevice(PDRIVER_OBJECT driverObject, ULONG deviceExtensionSize, PUNICODE_STRING deviceName,
                               DEVICE_TYPE deviceType, ULONG deviceCharacteristics, BOOLEAN exclusive,
                               PDEVICE_OBJECT* deviceObject);
// Attaches sourceDevice on top of the stack that targetDevice is in; returns
// the device it now sits on (NULL when it cannot attach).
PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT sourceDevice, PDEVICE_OBJECT targetDevice);
// Detaches the device attached on top of targetDevice.
void IoDetachDevice(PDEVICE_OBJECT targetDevice);
// Deletes a device; nothing may be attached to or below it any more.
void IoDeleteDevice(PDEVICE_OBJECT deviceObject);
// Whether the system supports WDM version major.minor (minor as 0x00, 0x05,
// 0x10, 0x20, 0x30).
BOOLEAN IoIsWdmVersionAvailable(UCHAR majorVersion, UCHAR minorVersion);

// ---- IRPs ----
struct IO_STATUS_BLOCK {
  union {
    NTSTATUS Status;
    PVOID Pointer;
  };
  ULONG_PTR Information;
};
static_assert(sizeof(IO_STATUS_BLOCK) == 16 && offsetof(IO_STATUS_BLOCK, Information) == 8);
using PIO_STATUS_BLOCK = IO_STATUS_BLOCK*;

constexpr UCHAR SL_PENDING_RETURNED = 0x01;
constexpr UCHAR SL_INVOKE_ON_CANCEL = 0x20;
constexpr UCHAR SL_INVOKE_ON_SUCCESS = 0x40;
constexpr UCHAR SL_INVOKE_ON_ERROR = 0x80;

struct FILE_OBJECT;
struct IO_STACK_LOCATION {
  UCHAR MajorFunction;
  UCHAR MinorFunction;
  UCHAR Flags;
  UCHAR Control;
  union {
    struct {
      alignas(8) ULONG OutputBufferLength;
      alignas(8) ULONG InputBufferLength;
      alignas(8) ULONG IoControlCode;
      PVOID Type3InputBuffer;
    } DeviceIoControl;
    struct {
      PVOID Argument1;
      PVOID Argument2;
      PVOID Argument3;
      PVOID Argument4;
    } Others;
  } Parameters;
  PDEVICE_OBJECT DeviceObject;
  FILE_OBJECT* FileObject;
  PIO_COMPLETION_ROUTINE CompletionRoutine;
  PVOID Context;
};
static_assert(sizeof(IO_STACK_LOCATION) == 72 && offsetof(IO_STACK_LOCATION, Parameters) == 8 &&
              offsetof(IO_STACK_LOCATION, DeviceObject) == 40 && offsetof(IO_STACK_LOCATION, CompletionRoutine) == 56);
using PIO_STACK_LOCATION = IO_STACK_LOCATION*;

struct IRP {
  CSHORT Type;
  USHORT Size;
  PMDL MdlAddress;
  ULONG Flags;
  IO_STATUS_BLOCK IoStatus;
  KPROCESSOR_MODE RequestorMode;
  BOOLEAN PendingReturned;  // during completion: whether the level below returned STATUS_PENDING
  CHAR StackCount;
  CHAR CurrentLocation;  // 1..StackCount; StackCount + 1 before the first call
  BOOLEAN Cancel;
  PIO_STATUS_BLOCK UserIosb;
  PKEVENT UserEvent;
  PIO_STACK_LOCATION CurrentStackLocation;
  ULONGLONG SimSerial;  // the simulation's tracking number of this request
  // StackCount IO_STACK_LOCATIONs follow, the lowest level first.
};

// The stack location of the driver the IRP is at now.
PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP irp);
// The stack location of the driver below.
PIO_STACK_LOCATION IoGetNextIrpStackLocation(PIRP irp);
// Gives the driver below this driver's stack location (used with IoCallDriver).
void IoSkipCurrentIrpStackLocation(PIRP irp);
// Copies this driver's stack location to the next, without a completion routine.
void IoCopyCurrentIrpStackLocationToNext(PIRP irp);
// Sets the routine called with context when the driver below completes the IRP
// with success, an error or after a cancel, as chosen.
void IoSetCompletionRoutine(PIRP irp, PIO_COMPLETION_ROUTINE completionRoutine, PVOID context,
                                   BOOLEAN invokeOnSuccess, BOOLEAN invokeOnError, BOOLEAN invokeOnCancel);
// Marks this driver's stack location pending: it will return STATUS_PENDING.
void IoMarkIrpPending(PIRP irp);
// Passes the IRP to deviceObject, through its current DriverObject's dispatch
// routine for the next stack location's major function.
NTSTATUS IoCallDriver(PDEVICE_OBJECT deviceObject, PIRP irp);
// Completes the IRP: completion routines run from the bottom up, each level's
// pending mark passes up, STATUS_MORE_PROCESSING_REQUIRED stops the climb; at
// the top the status goes to UserIosb, UserEvent is set and the IRP is freed.
void IoCompleteRequest(PIRP irp, CCHAR priorityBoost);
// An IRP for device I/O control code to deviceObject, completed through event
// and ioStatusBlock; NULL when out of resources.
PIRP IoBuildDeviceIoControlRequest(ULONG ioControlCode, PDEVICE_OBJECT deviceObject, PVOID inputBuffer,
                                          ULONG inputBufferLength, PVOID outputBuffer, ULONG outputBufferLength,
                                          BOOLEAN internalDeviceIoControl, PKEVENT event,
                                          PIO_STATUS_BLOCK ioStatusBlock);

// ---- Power ----
// Lets the power manager send the next power IRP.
void PoStartNextPowerIrp(PIRP irp);
// IoCallDriver for power IRPs.
NTSTATUS PoCallDriver(PDEVICE_OBJECT deviceObject, PIRP irp);

// ---- Remove lock ----
struct IO_REMOVE_LOCK {
  BOOLEAN Removed;
  BOOLEAN Reserved[3];
  LONG volatile IoCount;  // holders plus one until IoReleaseRemoveLockAndWait
  KEVENT RemoveEvent;
};
static_assert(sizeof(IO_REMOVE_LOCK) == 32 && offsetof(IO_REMOVE_LOCK, RemoveEvent) == 8);
using PIO_REMOVE_LOCK = IO_REMOVE_LOCK*;

// Sets up a remove lock (tag, time and watermark values are accepted and unused).
void IoInitializeRemoveLockEx(PIO_REMOVE_LOCK lock, ULONG allocateTag, ULONG maxLockedMinutes,
                                     ULONG highWatermark, ULONG removeLockSize);
// Takes the lock for tag; STATUS_DELETE_PENDING once removal has begun.
NTSTATUS IoAcquireRemoveLock(PIO_REMOVE_LOCK lock, PVOID tag);
// Gives back what IoAcquireRemoveLock took for tag.
void IoReleaseRemoveLock(PIO_REMOVE_LOCK lock, PVOID tag);
// Gives back tag's hold, refuses new ones and waits until every holder is gone.
void IoReleaseRemoveLockAndWait(PIO_REMOVE_LOCK lock, PVOID tag);
