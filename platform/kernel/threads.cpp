// Threads: a pthread per CreateThread, its handle an ExitObject.
#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <memory>

#include "exit_object.h"
#include "identity.h"
#include "message_queue.h"
#include "win/threads.h"

namespace lumora {
namespace {

class ThreadObject final : public ExitObject {
 public:
  // Zero until the thread has stored its own id; CreateThread blocks on that change.
  std::atomic<std::uint32_t> m_tid{0};
};

// Allocated by CreateThread and owned by RunThread once the thread has started.
struct ThreadStart {
  std::shared_ptr<ThreadObject> obj;
  LPTHREAD_START_ROUTINE proc;
  LPVOID arg;
};

// Set by a normal return or by ExitThread, and read by the Finisher on the same thread.
thread_local DWORD t_exitCode = 0;

void* RunThread(void* p) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(p));
  // The thread's own reference, so the object outlives a creator that closes its handle early.
  std::shared_ptr<ThreadObject> obj = start->obj;
  CurrentQueue();  // posts may come as soon as the creator has the id
  obj->m_tid = CurrentTid();
  obj->m_tid.notify_all();
  // Runs on return and on ExitThread's unwinding alike: the thread's mutexes
  // are abandoned before its handle is signalled.
  struct Finisher {
    ThreadObject* obj;
    ~Finisher() {
      AbandonOwnedMutexes();
      obj->Finish(t_exitCode);
    }
  } finisher{obj.get()};
  // When the routine calls ExitThread this assignment never happens, and the code stored there
  // stands.
  t_exitCode = start->proc(start->arg);
  return nullptr;
}

// The pseudo handles, as Windows gives them.
HANDLE const kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
HANDLE const kCurrentThread = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));

}  // namespace
}  // namespace lumora

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                    LPVOID lpParameter, DWORD, LPDWORD lpThreadId) {
  if (!lpStartAddress) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto obj = std::make_shared<lumora::ThreadObject>();
  auto* start = new lumora::ThreadStart{obj, lpStartAddress, lpParameter};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // Nothing ever joins the pthread; waiters learn of its end through the ExitObject.
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (dwStackSize != 0) {
    SIZE_T page = static_cast<SIZE_T>(sysconf(_SC_PAGESIZE));
    // Rounded up to whole pages: with 4096-byte pages, 5000 becomes 9095 / 4096 = 2 pages, or
    // 8192, and is then raised to the system minimum if below it. A size of zero keeps the
    // default.
    SIZE_T size = (dwStackSize + page - 1) / page * page;
    SIZE_T least = static_cast<SIZE_T>(PTHREAD_STACK_MIN);
    pthread_attr_setstacksize(&attr, size < least ? least : size);
  }
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, lumora::RunThread, start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // The thread never ran, so ownership of start is still here.
    delete start;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Returns once the thread has published its id, which it does after setting up its queue, so the
  // caller can post to that id at once.
  obj->m_tid.wait(0);
  if (lpThreadId) *lpThreadId = obj->m_tid;
  return lumora::InsertHandle(obj);
}

void ExitThread(DWORD dwExitCode) {
  // Must come before pthread_exit, whose unwinding runs the Finisher that reads it.
  lumora::t_exitCode = dwExitCode;
  pthread_exit(nullptr);
}

BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  if (hThread == lumora::kCurrentThread) {
    *lpExitCode = STILL_ACTIVE;
    return TRUE;
  }
  auto obj = lumora::LookupHandleAs<lumora::ExitObject>(hThread);
  if (!obj || !lpExitCode) {
    // A bad handle is reported ahead of a null lpExitCode.
    SetLastError(obj ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *lpExitCode = obj->ExitCode();
  return TRUE;
}

DWORD GetCurrentThreadId() { return lumora::CurrentTid(); }
DWORD GetCurrentProcessId() { return lumora::CurrentPid(); }
HANDLE GetCurrentThread() { return lumora::kCurrentThread; }
HANDLE GetCurrentProcess() { return lumora::kCurrentProcess; }
