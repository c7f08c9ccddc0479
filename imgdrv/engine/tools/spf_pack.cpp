#include "spf_pack.h"

#include <array>
#include <queue>
#include <utility>

namespace spfpack {
namespace {

constexpr int kFirstInnerNode = 256;

void PutLong(std::vector<std::uint8_t>& out, std::int32_t v) {
  auto u = static_cast<std::uint32_t>(v);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(u >> shift));
}

struct Tree {
  std::vector<int> leaves;                 // byte values in use, ascending
  std::vector<std::pair<int, int>> inner;  // children of node 256 + i
  int Root() const { return kFirstInnerNode + static_cast<int>(inner.size()) - 1; }
};

// Joins the two lightest nodes until one is left; ties go to the node made
// first (leaves by byte value, before any inner node), the first taken on
// the 0 side. A single byte value still gets an inner root, so every byte
// costs at least one bit.
Tree BuildTree(const std::array<std::uint64_t, 256>& counts) {
  Tree tree;
  using Item = std::pair<std::uint64_t, int>;  // weight, node index
  std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
  for (int b = 0; b < 256; ++b) {
    if (counts[b] == 0) continue;
    tree.leaves.push_back(b);
    queue.push({counts[b], b});
  }
  if (tree.leaves.size() == 1) {
    tree.inner.push_back({tree.leaves[0], tree.leaves[0]});
    return tree;
  }
  while (queue.size() > 1) {
    Item left = queue.top();
    queue.pop();
    Item right = queue.top();
    queue.pop();
    tree.inner.push_back({left.second, right.second});
    queue.push({left.first + right.first, tree.Root()});
  }
  return tree;
}

// The code of every leaf as its bits from the root, 0 for the left child.
std::array<std::vector<bool>, 256> Codes(const Tree& tree) {
  std::array<std::vector<bool>, 256> codes;
  std::vector<std::pair<int, std::vector<bool>>> pending{{tree.Root(), {}}};
  while (!pending.empty()) {
    auto [node, path] = std::move(pending.back());
    pending.pop_back();
    if (node < kFirstInnerNode) {
      codes[node] = std::move(path);
      continue;
    }
    auto [left, right] = tree.inner[node - kFirstInnerNode];
    std::vector<bool> rightPath = path;
    rightPath.push_back(true);
    path.push_back(false);
    pending.push_back({left, std::move(path)});
    pending.push_back({right, std::move(rightPath)});
  }
  return codes;
}

}  // namespace

std::vector<std::uint8_t> Pack(std::string_view text) {
  std::array<std::uint64_t, 256> counts{};
  for (char c : text) ++counts[static_cast<std::uint8_t>(c)];
  Tree tree = text.empty() ? Tree{} : BuildTree(counts);

  std::vector<std::uint8_t> out{'!', '@', '#', '$', '%', 0};
  PutLong(out, text.empty() ? kFirstInnerNode - 1 : tree.Root());
  PutLong(out, static_cast<std::int32_t>(tree.leaves.size()));
  PutLong(out, static_cast<std::int32_t>(text.size()));
  for (int leaf : tree.leaves) {
    PutLong(out, leaf);
    PutLong(out, -1);
    PutLong(out, -1);
  }
  for (size_t i = 0; i < tree.inner.size(); ++i) {
    PutLong(out, kFirstInnerNode + static_cast<int>(i));
    PutLong(out, tree.inner[i].first);
    PutLong(out, tree.inner[i].second);
  }
  if (text.empty()) return out;

  auto codes = Codes(tree);
  std::uint8_t current = 0;
  int used = 0;
  for (char c : text) {
    for (bool bit : codes[static_cast<std::uint8_t>(c)]) {
      current = static_cast<std::uint8_t>(current | (bit ? 0x80 >> used : 0));
      if (++used == 8) {
        out.push_back(current);
        current = 0;
        used = 0;
      }
    }
  }
  if (used != 0) out.push_back(current);
  return out;
}

}  // namespace spfpack
