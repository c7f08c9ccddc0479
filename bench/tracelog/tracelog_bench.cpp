// What tracing costs a call: with logging off every COM method and engine
// operation still makes a trace object, so that path must stay cheap.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "lumora/sysroot.h"
#include "tracelog/Log.h"
#include "win/registry.h"

namespace {

// {0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F1}
constexpr CLSID kOwner{0x0F1E2D3C, 0x4B5A, 0x6978, {0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF1}};

struct BenchRoot {
  std::filesystem::path root;
  BenchRoot() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "lumora-bench-XXXXXX").string();
    root = mkdtemp(tmpl.data());
    lumora::SetSystemRoot(root);
  }
  ~BenchRoot() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

void TracedCallLoggingOff(benchmark::State& state) {
  BenchRoot root;
  CLogSettings* settings = GetLogSettings(kOwner);  // the owning object holds them, as in the server
  DWORD err = 0;
  for (auto _ : state) {
    CHRESULT call("scanlib::GetButtonStatus", 0x2b4f10, &err, 1);
    call.SetResult(S_OK);
    benchmark::DoNotOptimize(call.GetResult());
  }
  ReleaseLogSettings();
  (void)settings;
  state.SetLabel("must stay under 200 ns");
}
BENCHMARK(TracedCallLoggingOff);

void TracedCallToFile(benchmark::State& state) {
  BenchRoot root;
  HKEY key = nullptr;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Orvane\\Lumora\\Nuvaro\\{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F1}", 0,
                  nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  DWORD on = 1, level = 0xF00000FF, dest = 1;
  RegSetValueExA(key, "LogEnabled", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), 4);
  RegSetValueExA(key, "LogLevel", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&level), 4);
  RegSetValueExA(key, "LogDestination", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dest), 4);
  RegCloseKey(key);
  GetLogSettings(kOwner);
  DWORD err = 0;
  for (auto _ : state) {
    CHRESULT call("scanlib::GetButtonStatus", 0x2b4f10, &err, 1);
  }
  ReleaseLogSettings();
  state.SetItemsProcessed(state.iterations() * 2);  // an entry and an exit line per call
  state.SetLabel("per call: two entries appended to the file");
}
BENCHMARK(TracedCallToFile);

}  // namespace
