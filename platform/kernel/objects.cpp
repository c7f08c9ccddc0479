// Events, semaphores and mutexes, unnamed or named.
#include <memory>
#include <optional>
#include <string>

#include "lumora/handles.h"
#include "lumora/waitable.h"
#include "named_objects.h"
#include "sync_state.h"
#include "wide.h"
#include "win/kernel.h"

namespace lumora {
namespace {

// One object type for all three kinds. Its state lives either in m_local or, for a named one, in
// the mapped file shared between processes, and State() leads to whichever applies.
class SyncObject final : public Waitable {
 public:
  // The base gets the address of m_local before that member is constructed, so its setup has to
  // wait for the constructor body.
  explicit SyncObject(SyncKind kind) : Waitable(&m_local) { InitSyncState(&m_local, kind, false); }
  // Bases are initialised before members, so mapping still holds its pointer here and is moved
  // away only afterwards.
  explicit SyncObject(std::shared_ptr<NamedMapping> mapping)
      : Waitable(mapping->State(), {0, mapping->Inode()}), m_mapping(std::move(mapping)) {}
  // A named state belongs to the mapping and may be in use by other processes, so only the local
  // one is destroyed.
  ~SyncObject() override {
    if (!m_mapping) DestroySyncState(&m_local);
  }

  BOOL m_bInheritHandle = FALSE;  // kept as given; handles reach no child here

 private:
  SyncState m_local;  // the state of an unnamed object
  std::shared_ptr<NamedMapping> m_mapping;
};

struct CreateParams {
  SyncKind kind;
  bool manualReset = false;
  bool signalled = false;
  LONG count = 0;
  LONG maximum = 0;
  bool owned = false;
};

// Serves as the init callback of OpenNamedObject, which calls it only for a fresh file, and is
// called directly for an unnamed object. A create that meets an existing name therefore leaves
// that object's count and signal as they are.
void ApplyParams(SyncState* s, const void* arg) {
  const auto& p = *static_cast<const CreateParams*>(arg);
  s->manualReset = p.manualReset;
  s->signalled = p.signalled;
  s->count = p.count;
  s->maximum = p.maximum;
  if (p.owned) TakeMutexLocked(*s);  // before any other process can see the name
}

HANDLE CreateObject(LPSECURITY_ATTRIBUTES sa, const CreateParams& p, LPCSTR name) {
  std::shared_ptr<SyncObject> obj;
  bool existed = false;
  // An empty name counts as no name.
  if (name && *name) {
    NamedOpen r = OpenNamedObject(name, p.kind, true, ApplyParams, &p);
    if (!r.mapping) {
      SetLastError(r.error);
      return nullptr;
    }
    obj = std::make_shared<SyncObject>(std::move(r.mapping));
    existed = r.existed;
  } else {
    obj = std::make_shared<SyncObject>(p.kind);
    ApplyParams(&obj->State(), &p);
  }
  obj->m_bInheritHandle = sa ? sa->bInheritHandle : FALSE;
  // ApplyParams sets the owner in the state, but this note needs the object, which exists only
  // now. On an existing mutex the wish for initial ownership is dropped, so the caller must still
  // wait for it.
  if (p.owned && !existed) NoteMutexOwned(*obj);
  HANDLE h = InsertHandle(obj);
  // An existing name still gives a handle; the error code is how the caller learns that its
  // parameters were not applied.
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

HANDLE OpenObject(SyncKind kind, BOOL inherit, LPCSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Without create no fresh state is ever set up, so the init callback can be null.
  NamedOpen r = OpenNamedObject(name, kind, false, nullptr, nullptr);
  if (!r.mapping) {
    SetLastError(r.error);
    return nullptr;
  }
  auto obj = std::make_shared<SyncObject>(std::move(r.mapping));
  obj->m_bInheritHandle = inherit;
  return InsertHandle(obj);
}

// The object behind h when it is of kind, else null with ERROR_INVALID_HANDLE.
std::shared_ptr<SyncObject> ObjectOf(HANDLE h, SyncKind kind) {
  auto obj = LookupHandleAs<SyncObject>(h);
  // SyncObject covers three kinds, so the type alone would let an event handle pass for a mutex.
  if (!obj || obj->State().kind != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return obj;
}

std::optional<std::string> NarrowName(LPCWSTR name) {
  if (!name) return std::nullopt;
  return NarrowText(name);
}

// The pointer borrows from s. The W calls pass a temporary, which lives until the whole call
// expression ends, long enough for the A call.
LPCSTR Ptr(const std::optional<std::string>& s) { return s ? s->c_str() : nullptr; }

BOOL SetEventState(HANDLE h, bool signalled) {
  auto obj = ObjectOf(h, SyncKind::Event);
  if (!obj) return FALSE;
  SyncState& s = obj->State();
  SyncGuard guard(s);
  s.signalled = signalled;
  // Only a set can let a waiter go; a reset has nobody to wake.
  if (signalled) NotifyLocked(s);
  return TRUE;
}

}  // namespace

bool SignalEvent(HANDLE hEvent) { return SetEventState(hEvent, true) != FALSE; }

}  // namespace lumora

using lumora::CreateParams;
using lumora::SyncKind;

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES sa, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName) {
  CreateParams p{SyncKind::Event};
  p.manualReset = bManualReset != FALSE;
  p.signalled = bInitialState != FALSE;
  return lumora::CreateObject(sa, p, lpName);
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES sa, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
  return CreateEventA(sa, bManualReset, bInitialState, lumora::Ptr(lumora::NarrowName(lpName)));
}

HANDLE OpenEventA(DWORD, BOOL bInheritHandle, LPCSTR lpName) {
  return lumora::OpenObject(SyncKind::Event, bInheritHandle, lpName);
}

BOOL SetEvent(HANDLE hEvent) { return lumora::SetEventState(hEvent, true); }

BOOL ResetEvent(HANDLE hEvent) { return lumora::SetEventState(hEvent, false); }

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES sa, LONG lInitialCount, LONG lMaximumCount, LPCSTR lpName) {
  if (lMaximumCount <= 0 || lInitialCount < 0 || lInitialCount > lMaximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  CreateParams p{SyncKind::Semaphore};
  p.count = lInitialCount;
  p.maximum = lMaximumCount;
  return lumora::CreateObject(sa, p, lpName);
}

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES sa, LONG lInitialCount, LONG lMaximumCount, LPCWSTR lpName) {
  return CreateSemaphoreA(sa, lInitialCount, lMaximumCount, lumora::Ptr(lumora::NarrowName(lpName)));
}

HANDLE OpenSemaphoreA(DWORD, BOOL bInheritHandle, LPCSTR lpName) {
  return lumora::OpenObject(SyncKind::Semaphore, bInheritHandle, lpName);
}

BOOL ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount) {
  auto obj = lumora::ObjectOf(hSemaphore, SyncKind::Semaphore);
  if (!obj) return FALSE;
  if (lReleaseCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  lumora::SyncState& s = obj->State();
  lumora::SyncGuard guard(s);
  // Written as a subtraction because count + lReleaseCount could overflow. With maximum 10 and
  // count 8, a release of 3 exceeds the 2 left and fails with the count unchanged.
  if (lReleaseCount > s.maximum - s.count) {
    SetLastError(ERROR_TOO_MANY_POSTS);
    return FALSE;
  }
  if (lpPreviousCount) *lpPreviousCount = s.count;
  s.count += lReleaseCount;
  lumora::NoteCountsGivenLocked(s, lReleaseCount);
  lumora::NotifyLocked(s);
  return TRUE;
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES sa, BOOL bInitialOwner, LPCSTR lpName) {
  CreateParams p{SyncKind::Mutex};
  p.owned = bInitialOwner != FALSE;
  return lumora::CreateObject(sa, p, lpName);
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES sa, BOOL bInitialOwner, LPCWSTR lpName) {
  return CreateMutexA(sa, bInitialOwner, lumora::Ptr(lumora::NarrowName(lpName)));
}

HANDLE OpenMutexA(DWORD, BOOL bInheritHandle, LPCSTR lpName) {
  return lumora::OpenObject(SyncKind::Mutex, bInheritHandle, lpName);
}

BOOL ReleaseMutex(HANDLE hMutex) {
  auto obj = lumora::ObjectOf(hMutex, SyncKind::Mutex);
  if (!obj) return FALSE;
  lumora::SyncState& s = obj->State();
  lumora::SyncGuard guard(s);
  if (!lumora::ReleaseMutexLocked(*obj)) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  return TRUE;
}
