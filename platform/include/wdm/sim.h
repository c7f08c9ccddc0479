// Controls of the simulated kernel for tests and the kernel host: the DbgPrint
// capture, the WDM version, injected failures, and the trackers of pool,
// objects and kernel faults that show what a driver left behind.
#pragma once

#include <string>
#include <vector>

#include "wdm/wdm.h"

namespace wdm::sim {

// Back to a fresh kernel: capture, faults, injected failures and the WDM
// version (1.30) reset; what is still allocated stays tracked.
void Reset();

// Everything DbgPrint wrote since the last Reset or ClearDbgPrint.
std::string DbgPrintCapture();
void ClearDbgPrint();

// The WDM version the system offers; IoIsWdmVersionAvailable answers for it and
// every lower one. Major 0 offers none.
void SetWdmVersion(UCHAR major, UCHAR minor);

// Calls that can be made to fail: the (skip + 1)-th to (skip + count)-th calls
// from now fail, with status where the call returns one.
enum class Call { CreateDevice, AttachDevice, CreateSystemThread, BuildIrp };
void FailCalls(Call call, NTSTATUS status = STATUS_INSUFFICIENT_RESOURCES, int skip = 0, int count = 1);
// The same for pool allocations under tag (0: any tag).
void FailPoolAllocations(ULONG tag, int skip = 0, int count = 1);

// Kernel faults seen: IRQL and NT_ASSERT failures, use of deleted devices or
// freed IRPs, bad pool frees, MDL overruns, pending-status mismatches. On
// Windows each is a bug check.
std::vector<std::string> Faults();
void ReportFault(const std::string& what);

struct PoolBlock {
  ULONG tag;
  SIZE_T size;
};
std::vector<PoolBlock> OutstandingPool();
// Tags read as a four-character constant ('VKTD' is 0x564B5444).
constexpr ULONG PoolTag(const char (&text)[5]) { return MAKE_POOL_TAG(text); }
std::string TagText(ULONG tag);

size_t LiveIrps();
size_t LiveDevices();
size_t LiveThreads();  // thread objects referenced or threads still running

// Everything wrong with the kernel's state after a test: faults, pool blocks,
// IRPs, devices, threads and remove-lock holds still about. Empty when clean.
std::vector<std::string> Leftovers();

// Blocks until at least count threads wait on thread objects (a removal
// waiting for a worker, say), so a test can order what it does after that.
void WaitForThreadWaiters(int count);

}  // namespace wdm::sim
