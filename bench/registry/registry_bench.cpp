// Registry reads and writes on a hive of 5,000 keys. The system reads values
// on every device start-up and trace settings creation: a value read must
// stay under 10 microseconds (the label says whether it did).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "lumora/sysroot.h"
#include "win/registry.h"

namespace {

constexpr int kKeys = 5000;
constexpr double kReadLimitNs = 10000;

// A system root of its own, removed at exit, with an HKLM of kKeys keys of three values each.
void PrepareHive() {
  static const bool ready = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "lumora-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    static std::string root = tmpl;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(root, ec);
    });
    lumora::SetSystemRoot(root);
    std::string text = "Windows Registry Editor Version 5.00\n\n";
    for (int i = 0; i < kKeys; ++i) {
      text += "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Class\\Group" + std::to_string(i / 100) +
              "\\" + std::to_string(10000 + i) + "]\n\"DriverDesc\"=\"Lumora 5130 scanner " + std::to_string(i) +
              "\"\n\"Capabilities\"=dword:00000031\n\"DeviceData\"=hex:01,02,03,04,05,06,07,08\n\n";
    }
    return lumora::ImportRegistryText(text, "bench", nullptr) == ERROR_SUCCESS;
  }();
  if (!ready) std::abort();
}

constexpr const char* kKeyPath = "SYSTEM\\CurrentControlSet\\Control\\Class\\Group42\\14242";

// The prepared hive's key at path, opened with sam.
HKEY OpenBenchKey(const char* path, REGSAM sam) {
  PrepareHive();
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, sam, &key) != ERROR_SUCCESS) std::abort();
  return key;
}

void LabelAgainstLimit(benchmark::State& state, double nsPerRead) {
  state.SetLabel(nsPerRead < kReadLimitNs ? "under the 10 us limit" : "OVER the 10 us limit");
}

double NsPerIteration(benchmark::State& state, std::chrono::steady_clock::time_point start) {
  auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  return state.iterations() ? ns / static_cast<double>(state.iterations()) : 0;
}

// The read the system does most: a DWORD from a key it holds open.
void BM_QueryDword(benchmark::State& state) {
  HKEY key = OpenBenchKey(kKeyPath, KEY_READ);
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    DWORD v = 0, size = sizeof v, type = 0;
    benchmark::DoNotOptimize(RegQueryValueExA(key, "Capabilities", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size));
  }
  LabelAgainstLimit(state, NsPerIteration(state, start));
  RegCloseKey(key);
}
BENCHMARK(BM_QueryDword);

// A string read, converted to Windows-1252 for the ANSI caller.
void BM_QueryString(benchmark::State& state) {
  HKEY key = OpenBenchKey(kKeyPath, KEY_READ);
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    char buf[260];
    DWORD size = sizeof buf;
    benchmark::DoNotOptimize(RegQueryValueExA(key, "DriverDesc", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size));
  }
  LabelAgainstLimit(state, NsPerIteration(state, start));
  RegCloseKey(key);
}
BENCHMARK(BM_QueryString);

// Open, read, close: what a settings object does each time it is made.
void BM_OpenQueryClose(benchmark::State& state) {
  PrepareHive();
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    HKEY key = nullptr;
    DWORD v = 0, size = sizeof v;
    RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKeyPath, 0, KEY_QUERY_VALUE, &key);
    benchmark::DoNotOptimize(RegQueryValueExA(key, "Capabilities", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size));
    RegCloseKey(key);
  }
  LabelAgainstLimit(state, NsPerIteration(state, start));
}
BENCHMARK(BM_OpenQueryClose);

// Walking the subkeys of one group key.
void BM_EnumKeys(benchmark::State& state) {
  HKEY key = OpenBenchKey("SYSTEM\\CurrentControlSet\\Control\\Class\\Group7", KEY_READ);
  for (auto _ : state) {
    char name[64];
    for (DWORD i = 0; RegEnumKeyA(key, i, name, sizeof name) == ERROR_SUCCESS; ++i) benchmark::DoNotOptimize(name);
  }
  RegCloseKey(key);
}
BENCHMARK(BM_EnumKeys);

// A value write: the hive is written again as a whole, atomically.
void BM_SetDword(benchmark::State& state) {
  HKEY key = OpenBenchKey(kKeyPath, KEY_ALL_ACCESS);
  DWORD v = 0;
  for (auto _ : state) {
    ++v;
    benchmark::DoNotOptimize(RegSetValueExA(key, "Counter", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), sizeof v));
  }
  RegCloseKey(key);
}
BENCHMARK(BM_SetDword)->Unit(benchmark::kMillisecond);

// A read right after another process wrote: the hive is parsed again.
void BM_ReloadAfterWrite(benchmark::State& state) {
  HKEY key = OpenBenchKey(kKeyPath, KEY_READ);
  auto hive = lumora::SystemRoot() / "registry" / "HKLM.reg";
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::last_write_time(hive, std::filesystem::file_time_type::clock::now());  // as an editor would
    state.ResumeTiming();
    DWORD v = 0, size = sizeof v;
    benchmark::DoNotOptimize(RegQueryValueExA(key, "Capabilities", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size));
  }
  RegCloseKey(key);
}
BENCHMARK(BM_ReloadAfterWrite)->Unit(benchmark::kMillisecond);

}  // namespace
