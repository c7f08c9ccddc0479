/*
 * Holds the default answers of an I/O object and the list that leads a device name to the function
 * that opens it. Openers are registered under a prefix; OpenDevice picks the first one whose
 * prefix fits and returns what it gives.
 */
#include "lumora/io_object.h"

#include <mutex>
#include <string>
#include <vector>

#include "win/errors.h"

namespace lumora {

// Calls an object does not support fail as Windows fails them on the wrong
// kind of handle.
BOOL IoObject::IoControl(DWORD, const void*, DWORD, void*, DWORD, DWORD*, OVERLAPPED*) {
  SetLastError(ERROR_INVALID_FUNCTION);
  return FALSE;
}
BOOL IoObject::GetOverlappedResult(OVERLAPPED* ov, DWORD* done, BOOL) {
  // Takes the byte count already stored in the OVERLAPPED and does not wait; null gives 0.
  if (done) *done = static_cast<DWORD>(ov ? ov->InternalHigh : 0);
  return TRUE;
}
BOOL IoObject::CancelIo() { return TRUE; }
BOOL IoObject::Flush() { return TRUE; }

namespace {
struct Namespace {
  std::string prefix;
  DeviceOpener opener;
};
std::mutex g_lock;
std::vector<Namespace>& Namespaces() {
  // Never destroyed, so it can still be used while static objects are being torn down.
  static auto* list = new std::vector<Namespace>;
  return *list;
}
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = s[i], b = prefix[i];
    if (a == '/') a = '\\';
    if (b == '/') b = '\\';
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}
}  // namespace

void RegisterDeviceNamespace(std::string_view prefix, DeviceOpener opener) {
  std::lock_guard guard(g_lock);
  for (auto& ns : Namespaces()) {
    // An exact match replaces the opener in place and keeps its position in the search order.
    if (ns.prefix == prefix) {
      ns.opener = std::move(opener);
      return;
    }
  }
  Namespaces().push_back({std::string(prefix), std::move(opener)});
}

HANDLE OpenDevice(std::string_view name, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  DeviceOpener opener;
  {
    std::lock_guard guard(g_lock);
    for (auto& ns : Namespaces()) {
      // The first match wins, so a longer prefix must be registered before a shorter one that it
      // begins with.
      if (StartsWithNoCase(name, ns.prefix)) {
        opener = ns.opener;
        break;
      }
    }
  }
  if (!opener) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // Called on a copy with the lock released, so an opener may itself open or register devices
  // without a deadlock.
  return opener(name, access, share, disposition, flags);
}

}  // namespace lumora
