// The simulated kernel's bookkeeping: faults, the DbgPrint capture, IRQL,
// injected failures, the WDM version, and the trackers of devices, IRPs,
// threads and remove-lock holds.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "kernel.h"

namespace wdm::sim {
namespace {

// A call's return and the completion of its level can come in either order. Whichever comes first
// is stored here until the other arrives and CheckLevel can compare them.
struct IrpLevel {
  int marked = -1;  // -1 until completion has passed the level
  std::vector<NTSTATUS> returned;
};

// The record is found by serial and can outlive the IRP, since an IRP may be completed and freed
// while the calls that passed it down have yet to return.
struct IrpRecord {
  std::vector<IrpLevel> levels;
  int calls = 0;  // IoCallDriver frames still on some thread's stack
  bool freed = false;
};

// The first skip matching calls pass, the next count calls fail with status, and after that the
// entry has no effect.
struct Injection {
  NTSTATUS status;
  int skip;
  int count;
};

struct State {
  std::mutex mutex;
  std::string dbgPrint;
  std::vector<std::string> faults;
  UCHAR wdmMajor = 1;
  UCHAR wdmMinor = 0x30;
  std::map<Call, Injection> calls;
  std::map<ULONG, Injection> pool;  // by tag; 0 is any tag
  std::unordered_set<PDEVICE_OBJECT> devices;
  // Maps an address to the serial of the IRP now living there. Memory can be reused for a later
  // IRP, so the address alone would not tell two of them apart.
  std::unordered_map<PIRP, ULONGLONG> liveIrps;
  std::unordered_map<ULONGLONG, IrpRecord> irps;
  ULONGLONG nextSerial = 1;
  // A multiset, because the same tag may hold a lock several times and each hold needs its own
  // release.
  std::map<PIO_REMOVE_LOCK, std::multiset<PVOID>> lockHolds;
  int runningThreads = 0;
  int threadObjects = 0;
};

State& S() {
  static State* state = new State;  // outlives detached threads at exit
  return *state;
}

// Each thread has its own IRQL, so reading or changing it needs no lock.
thread_local KIRQL t_irql = PASSIVE_LEVEL;

// With skip 1 and count 1, the first call returns false and uses up the skip, the second returns
// true, and later ones return false. The caller must hold the state mutex.
bool Consume(Injection& injection) {
  if (injection.count <= 0) return false;
  if (injection.skip > 0) {
    --injection.skip;
    return false;
  }
  --injection.count;
  return true;
}

// The caller must already hold the mutex. It is not recursive, so code inside a locked section has
// to use this and not ReportFault.
void FaultLocked(State& s, const std::string& what) {
  s.faults.push_back(what);
  std::fprintf(stderr, "wdm fault: %s\n", what.c_str());
}

// Checks one level's returns against its final pending mark.
void CheckLevel(State& s, ULONGLONG serial, int level, IrpLevel& l) {
  // Without a final mark there is nothing to compare with, so the returns stay stored until
  // NoteLevelCompleted supplies one.
  if (l.marked < 0) return;
  for (NTSTATUS status : l.returned) {
    // STATUS_PENDING and the pending mark must go together. STATUS_PENDING from an unmarked level
    // is a fault, and so is STATUS_SUCCESS from a marked one.
    if ((status == STATUS_PENDING) != (l.marked == 1)) {
      char text[160];
      std::snprintf(text, sizeof text, "IRP #%llu level %d returned 0x%08X but was %smarked pending",
                    static_cast<unsigned long long>(serial), level, static_cast<unsigned>(status),
                    l.marked ? "" : "not ");
      FaultLocked(s, text);
    }
  }
  // These returns have been judged, and keeping them would report the same mismatch again at the
  // next check.
  l.returned.clear();
}

// Both conditions are needed: a freed IRP may still have calls unwinding that will look up its
// record, and an IRP with no call in progress may still be sent again.
void DropIfDone(State& s, ULONGLONG serial) {
  auto it = s.irps.find(serial);
  if (it != s.irps.end() && it->second.freed && it->second.calls == 0) s.irps.erase(it);
}

}  // namespace

// Only faults, captured output, injections and the version are reset. Live devices, IRPs, threads
// and lock holds stay tracked, so a leak still shows in Leftovers afterwards.
void Reset() {
  State& s = S();
  std::lock_guard lock(s.mutex);
  s.dbgPrint.clear();
  s.faults.clear();
  s.calls.clear();
  s.pool.clear();
  s.wdmMajor = 1;
  s.wdmMinor = 0x30;
}

std::string DbgPrintCapture() {
  std::lock_guard lock(S().mutex);
  return S().dbgPrint;
}

void ClearDbgPrint() {
  std::lock_guard lock(S().mutex);
  S().dbgPrint.clear();
}

void SetWdmVersion(UCHAR major, UCHAR minor) {
  std::lock_guard lock(S().mutex);
  S().wdmMajor = major;
  S().wdmMinor = minor;
}

void FailCalls(Call call, NTSTATUS status, int skip, int count) {
  std::lock_guard lock(S().mutex);
  // A new injection replaces an earlier one for the same call, including whatever was left of its
  // skip and count.
  S().calls[call] = {status, skip, count};
}

void FailPoolAllocations(ULONG tag, int skip, int count) {
  std::lock_guard lock(S().mutex);
  S().pool[tag] = {STATUS_INSUFFICIENT_RESOURCES, skip, count};
}

std::vector<std::string> Faults() {
  std::lock_guard lock(S().mutex);
  return S().faults;
}

void ReportFault(const std::string& what) {
  std::lock_guard lock(S().mutex);
  FaultLocked(S(), what);
}

// The first character is the highest byte, so 0x564B5444 reads as VKTD.
std::string TagText(ULONG tag) {
  return {static_cast<char>(tag >> 24), static_cast<char>(tag >> 16), static_cast<char>(tag >> 8),
          static_cast<char>(tag)};
}

size_t LiveIrps() {
  std::lock_guard lock(S().mutex);
  return S().liveIrps.size();
}

size_t LiveDevices() {
  std::lock_guard lock(S().mutex);
  return S().devices.size();
}

size_t LiveThreads() {
  std::lock_guard lock(S().mutex);
  // A running thread whose object is also referenced appears in both counters, so adding them
  // would count it twice.
  return static_cast<size_t>(std::max(S().runningThreads, S().threadObjects));
}

std::vector<std::string> Leftovers() {
  // Faults takes the state mutex itself, so it has to run before this function locks it.
  std::vector<std::string> out = Faults();
  for (const PoolBlock& block : OutstandingPool())
    out.push_back("pool block '" + TagText(block.tag) + "' of " + std::to_string(block.size) + " bytes");
  State& s = S();
  std::lock_guard lock(s.mutex);
  if (!s.liveIrps.empty()) out.push_back(std::to_string(s.liveIrps.size()) + " IRP(s) not completed");
  if (!s.devices.empty()) out.push_back(std::to_string(s.devices.size()) + " device(s) not deleted");
  if (s.runningThreads || s.threadObjects)
    out.push_back(std::to_string(s.runningThreads) + " thread(s) running, " + std::to_string(s.threadObjects) +
                  " thread object(s) referenced");
  for (const auto& [lockAddress, holds] : s.lockHolds)
    if (!holds.empty()) out.push_back(std::to_string(holds.size()) + " remove-lock hold(s) not released");
  return out;
}

}  // namespace wdm::sim

namespace wdm::sim::detail {

bool ShouldFail(Call call, NTSTATUS* status) {
  std::lock_guard lock(S().mutex);
  auto it = S().calls.find(call);
  if (it == S().calls.end() || !Consume(it->second)) return false;
  // The status is written only when the call is to fail, and callers may pass null if they don't
  // need it.
  if (status) *status = it->second.status;
  return true;
}

bool ShouldFailPool(ULONG tag) {
  std::lock_guard lock(S().mutex);
  // The entry for the exact tag is tried first. If it does not fail this allocation, the any-tag
  // entry gets its turn and counts the allocation too.
  for (ULONG key : {tag, 0u}) {
    auto it = S().pool.find(key);
    if (it != S().pool.end() && Consume(it->second)) return true;
  }
  return false;
}

void CheckIrql(KIRQL highest, const char* function) {
  if (t_irql <= highest) return;
  ReportFault(std::string(function) + " called at IRQL " + std::to_string(t_irql));
}

void TrackDevice(PDEVICE_OBJECT device) {
  std::lock_guard lock(S().mutex);
  S().devices.insert(device);
}

void UntrackDevice(PDEVICE_OBJECT device) {
  std::lock_guard lock(S().mutex);
  S().devices.erase(device);
}

bool CheckDevice(PDEVICE_OBJECT device, const char* function) {
  std::lock_guard lock(S().mutex);
  if (device && S().devices.count(device)) return true;
  FaultLocked(S(), std::string(function) + " on a device that does not exist (deleted?)");
  return false;
}

ULONGLONG TrackIrp(PIRP irp, int levels) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  ULONGLONG serial = s.nextSerial++;
  s.liveIrps[irp] = serial;
  // An IRP with 3 levels gets 5 slots, so levels 0 to 4 can be recorded.
  s.irps[serial].levels.resize(static_cast<size_t>(levels) + 2);
  return serial;
}

void UntrackIrp(PIRP irp) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  auto it = s.liveIrps.find(irp);
  if (it == s.liveIrps.end()) return;
  ULONGLONG serial = it->second;
  // The address stops being valid at once, so CheckIrp rejects it from here on, while the record
  // stays until the last call has returned.
  s.liveIrps.erase(it);
  s.irps[serial].freed = true;
  DropIfDone(s, serial);
}

bool CheckIrp(PIRP irp, const char* function) {
  std::lock_guard lock(S().mutex);
  if (irp && S().liveIrps.count(irp)) return true;
  FaultLocked(S(), std::string(function) + " on an IRP that does not exist (completed?)");
  return false;
}

// Must be paired with NoteCallReturned, or the count never reaches zero and the record is never
// dropped.
void NoteCallEntered(ULONGLONG serial) {
  std::lock_guard lock(S().mutex);
  S().irps[serial].calls++;
}

void NoteCallReturned(ULONGLONG serial, int level, NTSTATUS status) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  IrpRecord& record = s.irps[serial];
  record.calls--;
  if (level >= 0 && static_cast<size_t>(level) < record.levels.size()) {
    // A status other than STATUS_PENDING says the IRP is finished, which cannot be true while
    // completion has not passed this level.
    if (status != STATUS_PENDING && record.levels[level].marked < 0) {
      char text[128];
      std::snprintf(text, sizeof text, "IRP #%llu level %d returned 0x%08X before it was completed",
                    static_cast<unsigned long long>(serial), level, static_cast<unsigned>(status));
      FaultLocked(s, text);
    }
    // The return is stored before the check, so it is judged now if the mark is known and
    // otherwise when completion reaches the level.
    record.levels[level].returned.push_back(status);
    CheckLevel(s, serial, level, record.levels[level]);
  }
  DropIfDone(s, serial);
}

void NoteLevelCompleted(ULONGLONG serial, int level, bool markedPending) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  IrpRecord& record = s.irps[serial];
  if (level < 0 || static_cast<size_t>(level) >= record.levels.size()) return;
  record.levels[level].marked = markedPending ? 1 : 0;
  CheckLevel(s, serial, level, record.levels[level]);
}

void NoteThreadStarted() {
  std::lock_guard lock(S().mutex);
  S().runningThreads++;
}

void NoteThreadEnded() {
  std::lock_guard lock(S().mutex);
  S().runningThreads--;
}

void NoteThreadObject(int delta) {
  std::lock_guard lock(S().mutex);
  S().threadObjects += delta;
}

void NoteLockAcquired(PIO_REMOVE_LOCK lock, PVOID tag) {
  std::lock_guard guard(S().mutex);
  S().lockHolds[lock].insert(tag);
}

void NoteLockReleased(PIO_REMOVE_LOCK lock, PVOID tag) {
  State& s = S();
  std::lock_guard guard(s.mutex);
  auto it = s.lockHolds.find(lock);
  // The empty iterator is only a placeholder for an unknown lock. The test below checks for that
  // case first and never compares it.
  auto hold = it == s.lockHolds.end() ? std::multiset<PVOID>::iterator{} : it->second.find(tag);
  if (it == s.lockHolds.end() || hold == it->second.end()) {
    FaultLocked(s, "IoReleaseRemoveLock for a tag that holds no lock");
    return;
  }
  // Erasing by iterator ends a single hold, while erasing by value would end every hold with the
  // same tag.
  it->second.erase(hold);
  if (it->second.empty()) s.lockHolds.erase(it);
}

}  // namespace wdm::sim::detail

KIRQL KeGetCurrentIrql() { return wdm::sim::t_irql; }

void KeRaiseIrql(KIRQL newIrql, PKIRQL oldIrql) {
  // The fault is only recorded. The level is still changed, so the caller goes on at the IRQL it
  // asked for.
  if (newIrql < wdm::sim::t_irql) wdm::sim::ReportFault("KeRaiseIrql to a lower IRQL");
  *oldIrql = wdm::sim::t_irql;
  wdm::sim::t_irql = newIrql;
}

void KeLowerIrql(KIRQL newIrql) {
  if (newIrql > wdm::sim::t_irql) wdm::sim::ReportFault("KeLowerIrql to a higher IRQL");
  wdm::sim::t_irql = newIrql;
}

void NtAssertFailed(const char* expression, const char* file, int line) {
  wdm::sim::ReportFault(std::string("NT_ASSERT(") + expression + ") failed at " + file + ":" + std::to_string(line));
}

ULONG DbgPrint(PCSTR format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return 0;
  std::lock_guard lock(wdm::sim::S().mutex);
  // vsnprintf returns the length the full text would have had. A 600-character message thus
  // returns 600, but only the 511 characters that fit are appended.
  wdm::sim::S().dbgPrint.append(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1));
  return 0;
}

BOOLEAN IoIsWdmVersionAvailable(UCHAR majorVersion, UCHAR minorVersion) {
  std::lock_guard lock(wdm::sim::S().mutex);
  const auto& s = wdm::sim::S();
  // A major version of 0 stands for no WDM at all. Without this line a query for 0.0 would still
  // succeed.
  if (s.wdmMajor == 0) return FALSE;
  // With version 1.0x30, queries for 1.0x20 and 1.0x30 succeed and one for 1.0x31 fails. A lower
  // major version succeeds whatever its minor is.
  return majorVersion < s.wdmMajor || (majorVersion == s.wdmMajor && minorVersion <= s.wdmMinor);
}
