// The scanner lock's cost: an uncontended take and give of a named semaphore
// (the system takes it around every device query). Must stay under 5 us.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "lumora/sysroot.h"
#include "windows.h"

namespace {

// A system root of the benchmark's own, removed at exit.
struct BenchRoot {
  std::string path = (std::filesystem::temp_directory_path() / "lumora-bench-XXXXXX").string();
  BenchRoot() {
    if (mkdtemp(path.data())) lumora::SetSystemRoot(path);
  }
  ~BenchRoot() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

void BM_NamedSemaphoreTakeGive(benchmark::State& state) {
  static BenchRoot root;
  HANDLE lock = CreateSemaphoreA(nullptr, 1, 1, "Global\\5130");
  for (auto _ : state) {
    if (WaitForSingleObject(lock, 30000) != WAIT_OBJECT_0) state.SkipWithError("not taken");
    ReleaseSemaphore(lock, 1, nullptr);
  }
  CloseHandle(lock);
}
BENCHMARK(BM_NamedSemaphoreTakeGive);

}  // namespace
