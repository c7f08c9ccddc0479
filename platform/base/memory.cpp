#include "win/memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "win/errors.h"

namespace lumora {
namespace {

std::atomic<int> g_failNext{0};

// A block is its size in a 16-byte header (keeps the payload aligned for any
// type) followed by the bytes handed out.
struct alignas(16) Header {
  SIZE_T size;
};
static_assert(sizeof(Header) == 16);

Header* HeaderOf(const void* mem) { return const_cast<Header*>(static_cast<const Header*>(mem) - 1); }

}  // namespace

void FailNextAllocations(int count) { g_failNext = count; }

bool ShouldFailAllocation() {
  int n = g_failNext.load();
  while (n > 0) {
    if (g_failNext.compare_exchange_weak(n, n - 1)) return true;
  }
  return false;
}

void* SizedAlloc(SIZE_T bytes, bool zero) {
  if (ShouldFailAllocation()) return nullptr;
  auto* h = static_cast<Header*>(zero ? std::calloc(1, sizeof(Header) + bytes) : std::malloc(sizeof(Header) + bytes));
  if (!h) return nullptr;
  h->size = bytes;
  return h + 1;
}

void* SizedRealloc(void* mem, SIZE_T bytes, bool zero) {
  if (!mem) return SizedAlloc(bytes, zero);
  if (ShouldFailAllocation()) return nullptr;
  SIZE_T old = HeaderOf(mem)->size;
  auto* h = static_cast<Header*>(std::realloc(HeaderOf(mem), sizeof(Header) + bytes));
  if (!h) return nullptr;
  h->size = bytes;
  if (zero && bytes > old) std::memset(reinterpret_cast<char*>(h + 1) + old, 0, bytes - old);
  return h + 1;
}

void SizedFree(void* mem) {
  if (mem) std::free(HeaderOf(mem));
}

SIZE_T SizedSize(const void* mem) { return mem ? HeaderOf(mem)->size : 0; }

}  // namespace lumora

using lumora::SizedAlloc;

// Fixed local memory, zero-filled with LMEM_ZEROINIT.
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
  void* p = SizedAlloc(bytes, flags & LMEM_ZEROINIT);
  if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return p;
}
HLOCAL LocalFree(HLOCAL mem) {
  lumora::SizedFree(mem);
  return nullptr;
}
SIZE_T LocalSize(HLOCAL mem) { return lumora::SizedSize(mem); }

// Global memory: a moveable block's handle is its address here, and locking
// gives the same address back.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  void* p = SizedAlloc(bytes, flags & GMEM_ZEROINIT);
  if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return p;
}
HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) {
  void* p = lumora::SizedRealloc(mem, bytes, flags & GMEM_ZEROINIT);
  if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return p;
}
HGLOBAL GlobalFree(HGLOBAL mem) {
  lumora::SizedFree(mem);
  return nullptr;
}
LPVOID GlobalLock(HGLOBAL mem) { return mem; }
BOOL GlobalUnlock(HGLOBAL) { return FALSE; }  // FALSE: no locks left, as Windows reports it
SIZE_T GlobalSize(HGLOBAL mem) { return lumora::SizedSize(mem); }

// One process heap.
HANDLE GetProcessHeap() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(0x10000)); }
LPVOID HeapAlloc(HANDLE, DWORD flags, SIZE_T bytes) { return SizedAlloc(bytes, flags & HEAP_ZERO_MEMORY); }
LPVOID HeapReAlloc(HANDLE, DWORD flags, LPVOID mem, SIZE_T bytes) {
  return lumora::SizedRealloc(mem, bytes, flags & HEAP_ZERO_MEMORY);
}
BOOL HeapFree(HANDLE, DWORD, LPVOID mem) {
  lumora::SizedFree(mem);
  return TRUE;
}
SIZE_T HeapSize(HANDLE, DWORD, LPCVOID mem) { return lumora::SizedSize(mem); }
