#include "lumora/handles.h"

#include <mutex>
#include <unordered_map>

namespace lumora {
namespace {

// Handle values are multiples of 4 from 4 up, as Windows hands them out, so
// they are never null and never INVALID_HANDLE_VALUE.
struct HandleTable {
  std::mutex lock;
  std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;
  std::uintptr_t next = 4;
};

HandleTable& Table() {
  static auto* table = new HandleTable;  // outlives static destructors
  return *table;
}

}  // namespace

HANDLE InsertHandle(std::shared_ptr<KernelObject> obj) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  std::uintptr_t value = t.next;
  t.next += 4;
  t.objects.emplace(value, std::move(obj));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE h) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(h));
  return it == t.objects.end() ? nullptr : it->second;
}

bool RemoveHandle(HANDLE h) {
  std::shared_ptr<KernelObject> obj;
  {
    auto& t = Table();
    std::lock_guard guard(t.lock);
    auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(h));
    if (it == t.objects.end()) return false;
    obj = std::move(it->second);
    t.objects.erase(it);
  }
  obj->OnHandleClosed();  // outside the table lock: it may close other handles
  return true;
}

}  // namespace lumora
