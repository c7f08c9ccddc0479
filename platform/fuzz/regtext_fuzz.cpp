// libFuzzer target: the .reg text parser over fuzzed text, from memory. What
// parses is applied to the two hives' trees and exported as a hive file is
// written; the export must parse again and give the same trees, so the same
// text.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "registry/hive.h"
#include "registry/reg_text.h"

namespace {

using lumora::fuzz::Check;
using namespace lumora::reg;

constexpr FILETIME kNow{0x2A5D3C00u, 0x01DAB3C1u};
constexpr std::string_view kHives[] = {kLocalMachine, kCurrentUser};

// The blocks applied to each hive's tree, and the trees exported; false when
// the blocks do not apply.
bool Export(const std::vector<KeyBlock>& blocks, std::string* text) {
  *text = RegFileHeader();
  for (std::string_view hive : kHives) {
    std::vector<KeyBlock> mine;
    for (const KeyBlock& b : blocks) {
      if (HiveRootOf(b) == hive) mine.push_back(b);
    }
    Key root;
    std::string error;
    if (!ApplyBlocks(root, hive, mine, kNow, "fuzz", &error)) return false;
    AppendKeyText(root, std::string(hive), true, text);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<KeyBlock> blocks;
  std::string error;
  if (!ParseRegText(text, "fuzz", &blocks, &error)) {
    Check(!error.empty(), "a refused text says why");
    return 0;
  }
  std::string exported;
  if (!Export(blocks, &exported)) return 0;
  std::vector<KeyBlock> again;
  if (!ParseRegText(exported, "export", &again, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    Check(false, "an export parses again");
  }
  std::string second;
  Check(Export(again, &second), "an export applies again");
  Check(second == exported, "an export read back exports the same text");
  return 0;
}
