// CoCreateInstance of a class whose server is already loaded: the path every
// scanner-interface creation takes.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "lumora/sysroot.h"
#include "win/com.h"
#include "win/modules.h"
#include "server/counter.h"

namespace {

// A system root of the benchmark's own, with the counter server installed,
// registered and loaded once.
void PrepareOnce() {
  static bool ready = [] {
    std::string root = (std::filesystem::temp_directory_path() / "lumora-bench-XXXXXX").string();
    if (!mkdtemp(root.data())) return false;
    lumora::SetSystemRoot(root);
    constexpr char kPath[] = "C:\\Windows\\system32\\counter.dll";
    if (!lumora::InstallModule(kPath, COUNTER_SERVER_FILE)) return false;
    HMODULE module = LoadLibraryA(kPath);
    auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
    return reg && reg() == S_OK && SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  }();
  if (!ready) abort();
}

void BM_CoCreateInstanceOfALoadedClass(benchmark::State& state) {
  PrepareOnce();
  for (auto _ : state) {
    ICounter* counter = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_Counter, nullptr, CLSCTX_INPROC_SERVER, IID_ICounter,
                                  reinterpret_cast<void**>(&counter));
    if (FAILED(hr)) {
      state.SkipWithError("CoCreateInstance failed");
      break;
    }
    counter->Release();
  }
}
BENCHMARK(BM_CoCreateInstanceOfALoadedClass);

}  // namespace
