// Initialisation is counted per thread. No apartments exist, so the
// concurrency model asked for is accepted as given.
#include <atomic>

#include "com_runtime.h"

namespace {

std::atomic<int> g_initialisedThreads{0};
std::atomic<HRESULT> g_failNext{S_OK};

// A thread that ends without its last CoUninitialize no longer counts.
struct ThreadInit {
  int count = 0;
  ~ThreadInit() {
    if (count > 0) g_initialisedThreads.fetch_sub(1);
  }
};
thread_local ThreadInit t_init;

HRESULT Initialise() {
  HRESULT injected = g_failNext.exchange(S_OK);
  if (FAILED(injected)) return injected;
  if (t_init.count++ > 0) return S_FALSE;
  g_initialisedThreads.fetch_add(1);
  return S_OK;
}

void Uninitialise() {
  if (t_init.count == 0) return;
  if (--t_init.count == 0) g_initialisedThreads.fetch_sub(1);
}

}  // namespace

namespace lumora {
void FailNextCoInitialize(HRESULT hr) { g_failNext = hr; }
int CoInitializeCount() { return t_init.count; }
void ResetCoInitialize() {
  if (t_init.count > 0) g_initialisedThreads.fetch_sub(1);
  t_init.count = 0;
}
namespace com {
bool ProcessInitialised() { return g_initialisedThreads.load(std::memory_order_relaxed) > 0; }
}  // namespace com
}  // namespace lumora

HRESULT CoInitialize(LPVOID) { return Initialise(); }
HRESULT CoInitializeEx(LPVOID, DWORD) { return Initialise(); }
void CoUninitialize() { Uninitialise(); }
HRESULT OleInitialize(LPVOID) { return Initialise(); }
void OleUninitialize() { Uninitialise(); }
HRESULT OleRun(LPUNKNOWN pUnknown) { return pUnknown ? S_OK : E_INVALIDARG; }
