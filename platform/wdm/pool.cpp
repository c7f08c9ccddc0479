// Pool with tags and a leak tracker, and MDLs over the simulation's memory
// (every buffer resident; a page entry is the page's virtual page number).
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "kernel.h"

namespace wdm::sim {
namespace {

// Hands out tagged memory blocks and keeps a record of each live one by address, so that what was
// not freed can be listed and a bad free reported. MDLs are allocated from the same pool and so
// show up in the same records. An MDL is a header followed by page entries: its Size fixes how
// many entries fit, and partial MDLs copy a run of entries from their source. The mutex guards the
// records and is needed for every use of Blocks().
std::mutex g_poolMutex;
std::unordered_map<void*, PoolBlock>& Blocks() {
  // Allocated once and never destroyed, so blocks can still be freed while static objects are
  // being torn down.
  static auto* blocks = new std::unordered_map<void*, PoolBlock>;
  return *blocks;
}

constexpr ULONG kMdlTag = PoolTag("Mdl ");
constexpr UCHAR kUninitialised = 0xCD;

ULONG_PTR Address(const void* p) { return reinterpret_cast<ULONG_PTR>(p); }
// Counts the entries that fit behind the header: a Size of the header plus three entries gives 3.
// A smaller Size must be caught first, as the unsigned subtraction would wrap to a huge number.
ULONG PageRoom(PMDL mdl) {
  return mdl->Size < static_cast<CSHORT>(sizeof(MDL))
             ? 0
             : static_cast<ULONG>((mdl->Size - sizeof(MDL)) / sizeof(PFN_NUMBER));
}

}  // namespace

std::vector<PoolBlock> OutstandingPool() {
  std::lock_guard lock(g_poolMutex);
  std::vector<PoolBlock> out;
  for (const auto& [address, block] : Blocks()) out.push_back(block);
  return out;
}

}  // namespace wdm::sim

ULONG wdm::sim::detail::MdlPageRoom(PMDL mdl) { return PageRoom(mdl); }

PVOID ExAllocatePoolWithTag(POOL_TYPE poolType, SIZE_T numberOfBytes, ULONG tag) {
  wdm::sim::detail::CheckIrql(poolType == NonPagedPool ? DISPATCH_LEVEL : APC_LEVEL, "ExAllocatePoolWithTag");
  if (wdm::sim::detail::ShouldFailPool(tag)) return nullptr;
  // A request for zero bytes still gets an address of its own, recorded with size 0.
  void* block = std::malloc(numberOfBytes ? numberOfBytes : 1);
  if (!block) return nullptr;
  // Filled with a nonzero pattern so that code counting on zeroed memory reads wrong values.
  std::memset(block, wdm::sim::kUninitialised, numberOfBytes);
  std::lock_guard lock(wdm::sim::g_poolMutex);
  wdm::sim::Blocks()[block] = {tag, numberOfBytes};
  return block;
}

void ExFreePool(PVOID block) {
  wdm::sim::detail::CheckIrql(DISPATCH_LEVEL, "ExFreePool");
  {
    std::lock_guard lock(wdm::sim::g_poolMutex);
    // The record goes before the memory does; in the other order another thread could be given the
    // same address and lose its new record here. A pointer without a record, such as null, is
    // reported and not freed.
    if (!wdm::sim::Blocks().erase(block)) {
      wdm::sim::ReportFault("ExFreePool of a block that is not allocated");
      return;
    }
  }
  std::free(block);
}

// The start address matters as well as the length: 100 bytes that begin 50 bytes before a page
// boundary span two pages and need two entries.
SIZE_T MmSizeOfMdl(PVOID base, SIZE_T length) {
  return sizeof(MDL) + ADDRESS_AND_SIZE_TO_SPAN_PAGES(base, length) * sizeof(PFN_NUMBER);
}

void MmInitializeMdl(PMDL mdl, PVOID base, SIZE_T length) {
  mdl->Next = nullptr;
  mdl->Size = static_cast<CSHORT>(MmSizeOfMdl(base, length));
  mdl->MdlFlags = 0;
  // With 4 KB pages, base 0x12345678 splits into StartVa 0x12345000 and ByteOffset 0x678. The page
  // entries are not filled in here.
  mdl->StartVa = reinterpret_cast<PVOID>(wdm::sim::Address(base) & ~static_cast<ULONG_PTR>(PAGE_SIZE - 1));
  mdl->ByteOffset = static_cast<ULONG>(wdm::sim::Address(base) & (PAGE_SIZE - 1));
  mdl->ByteCount = static_cast<ULONG>(length);
}

PVOID MmGetMdlVirtualAddress(PMDL mdl) { return static_cast<PUCHAR>(mdl->StartVa) + mdl->ByteOffset; }

ULONG MmGetMdlByteCount(PMDL mdl) { return mdl->ByteCount; }

PVOID MmGetSystemAddressForMdlSafe(PMDL mdl, ULONG) { return MmGetMdlVirtualAddress(mdl); }

PMDL IoAllocateMdl(PVOID virtualAddress, ULONG length, BOOLEAN, BOOLEAN, IRP*) {
  SIZE_T size = MmSizeOfMdl(virtualAddress, length);
  if (size > 0x7FFF) return nullptr;  // more pages than an MDL's Size can say
  auto* mdl = static_cast<PMDL>(ExAllocatePoolWithTag(NonPagedPool, size, wdm::sim::kMdlTag));
  if (!mdl) return nullptr;
  MmInitializeMdl(mdl, virtualAddress, length);
  mdl->MdlFlags = MDL_SOURCE_IS_NONPAGED_POOL;
  mdl->MappedSystemVa = virtualAddress;
  PFN_NUMBER first = wdm::sim::Address(mdl->StartVa) >> PAGE_SHIFT;
  // Runs after MmInitializeMdl because PageRoom reads the Size set there.
  for (ULONG i = 0; i < wdm::sim::PageRoom(mdl); ++i) MmGetMdlPfnArray(mdl)[i] = first + i;
  return mdl;
}

void IoFreeMdl(PMDL mdl) { ExFreePool(mdl); }

void IoBuildPartialMdl(PMDL sourceMdl, PMDL targetMdl, PVOID virtualAddress, ULONG length) {
  using wdm::sim::Address;
  ULONG_PTR sourceStart = Address(MmGetMdlVirtualAddress(sourceMdl));
  ULONG_PTR sourceEnd = sourceStart + sourceMdl->ByteCount;
  ULONG_PTR va = Address(virtualAddress);
  // Length 0 means the rest of the source: starting 40 bytes into a source of 100 gives 60.
  if (length == 0 && va >= sourceStart && va < sourceEnd) length = static_cast<ULONG>(sourceEnd - va);
  // The end is compared before the subtraction, so sourceEnd - va cannot wrap. Both faults return
  // with the target unchanged.
  if (va < sourceStart || va > sourceEnd || length > sourceEnd - va) {
    wdm::sim::ReportFault("IoBuildPartialMdl: range outside the source MDL");
    return;
  }
  ULONG pages = ADDRESS_AND_SIZE_TO_SPAN_PAGES(virtualAddress, length);
  if (pages > wdm::sim::PageRoom(targetMdl)) {
    wdm::sim::ReportFault("IoBuildPartialMdl: " + std::to_string(pages) + " pages into an MDL with room for " +
                          std::to_string(wdm::sim::PageRoom(targetMdl)));
    return;
  }
  ULONG_PTR startVa = va & ~static_cast<ULONG_PTR>(PAGE_SIZE - 1);
  // Index of the first shared page entry: a source page at 0x10000 and an address of 0x12010 give
  // 2 with 4 KB pages.
  size_t firstPage = (startVa - Address(sourceMdl->StartVa)) >> PAGE_SHIFT;
  targetMdl->StartVa = reinterpret_cast<PVOID>(startVa);
  targetMdl->ByteOffset = static_cast<ULONG>(va - startVa);
  targetMdl->ByteCount = length;
  targetMdl->MappedSystemVa = virtualAddress;
  targetMdl->MdlFlags = static_cast<CSHORT>(MDL_PARTIAL | (sourceMdl->MdlFlags & MDL_SOURCE_IS_NONPAGED_POOL));
  std::memcpy(MmGetMdlPfnArray(targetMdl), MmGetMdlPfnArray(sourceMdl) + firstPage, pages * sizeof(PFN_NUMBER));
}
