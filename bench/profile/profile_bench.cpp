// Decoding and parsing a 64 KB scanner profile, as the scan engine does
// once whenever it opens the scanner. Reported, no bar.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "lumora/sysroot.h"
#include "profile/huff.h"
#include "profile/scan_attrib.h"
#include "spf_pack.h"
#include "win/com.h"
#include "win/memory.h"
#include "win/objidl.h"

namespace {

constexpr size_t kProfileBytes = 64 * 1024;

// Long de-streak and dust lists, the built-in profile and comment lines, to
// 64 KB: every lookup reads past the lists.
const std::string& Profile() {
  static const std::string text = [] {
    std::string t;
    auto list = [&](const char* name, int entries, int k) {
      t += std::string(name) + "\n" + std::to_string(entries) + "\n";
      for (int i = 0; i < entries; ++i) {
        for (int j = 0; j < k; ++j) t += std::to_string((i * 37 + j * 11) % 50000) + (j + 1 < k ? " " : "\n");
      }
    };
    list("FB_DESTREAK", 400, 5);
    list("NEG_DUSTNSCRATCH", 400, 4);
    std::ifstream in(BUILTIN_PROFILE_TEXT, std::ios::binary);
    t.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    while (t.size() < kProfileBytes) t += "// calibration note: measured on the reference unit, kept for the record\n";
    return t;
  }();
  return text;
}

void UseOwnRoot() {
  static const bool ready = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "lumora-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    static std::string root = tmpl;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(root, ec);
    });
    lumora::SetSystemRoot(root);
    return true;
  }();
  (void)ready;
}

// The resource path: the packed bytes through a memory stream.
void BM_DecodeProfile(benchmark::State& state) {
  auto packed = spfpack::Pack(Profile());
  for (auto _ : state) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, packed.size());
    std::memcpy(GlobalLock(block), packed.data(), packed.size());
    GlobalUnlock(block);
    IStream* stream = nullptr;
    CreateStreamOnHGlobal(block, TRUE, &stream);
    CHuff huff;
    if (huff.Decode(stream) != HUFF_OK) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(huff.GetData());
    stream->Release();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Profile().size()));
}
BENCHMARK(BM_DecodeProfile)->Unit(benchmark::kMicrosecond);

// Every section into the attribute set, with the source search around it.
void BM_ParseProfile(benchmark::State& state) {
  UseOwnRoot();
  const std::string& text = Profile();
  for (auto _ : state) {
    CScanAttrib attrib("qlbench", "", text.c_str(), static_cast<DWORD>(text.size()));
    DWORD count = 0;
    SPF_DESTREAK* list = nullptr;
    attrib.getFlatbedDestreakCoeffs(&count, &list);
    benchmark::DoNotOptimize(count);
    CoTaskMemFree(list);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseProfile)->Unit(benchmark::kMicrosecond);

}  // namespace
