#include "profile/huff.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

using namespace spfcontainer;

LONG ReadLong(const BYTE* p) {
  return static_cast<LONG>(static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
                           static_cast<DWORD>(p[3]) << 24);
}

bool IsNodeIndex(LONG index) { return index >= 0 && index < kNodeCount; }

class CFileInput final : public CHuffInput {
 public:
  explicit CFileInput(FILE* pFile) : m_pFile(pFile) {}
  size_t Read(void* p, size_t n) override { return fread(p, 1, n, m_pFile); }

 private:
  FILE* m_pFile;
};

}  // namespace

CHuff::CHuff() { std::memset(m_nodes, 0, sizeof(m_nodes)); }

CHuff::~CHuff() = default;

void CHuff::Reset() {
  std::memset(m_nodes, 0, sizeof(m_nodes));
  m_dwLength = 0;
  m_pbyData.reset();
}

int CHuff::Decode(FILE* pFile) {
  if (!pFile) return HUFF_BAD_HEADER;
  CFileInput input(pFile);
  int status = Decode(input);
  fclose(pFile);
  return status;
}

int CHuff::Decode(CHuffInput& input) {
  Reset();
  BYTE header[kHeaderSize];
  if (input.Read(header, kHeaderSize) != kHeaderSize) return HUFF_BAD_HEADER;
  if (std::memcmp(header, kMarker, sizeof(kMarker)) != 0) return HUFF_BAD_HEADER;
  LONG root = ReadLong(header + kRootOffset);
  LONG leafCount = ReadLong(header + kLeafCountOffset);
  auto length = static_cast<DWORD>(ReadLong(header + kLengthOffset));
  // Computed wide: root and leafCount come straight from the file.
  long long records = static_cast<long long>(root) + leafCount - (kFirstInnerNode - 1);
  if (records > kNodeCount || length > kMaxLength) return HUFF_BAD_HEADER;
  if (length != 0 && !IsNodeIndex(root)) return HUFF_BAD_HEADER;

  int status = ReadTree(input, records > 0 ? static_cast<LONG>(records) : 0, length != 0 ? root : -1);
  if (status != HUFF_OK) {
    Reset();
    return status;
  }
  if (length == 0) return HUFF_OK;

  m_pbyData.reset(new (std::nothrow) BYTE[length + 1]());
  if (!m_pbyData) return HUFF_BAD_HEADER;
  m_dwLength = length;
  return DecodeBits(input, root) ? HUFF_OK : HUFF_SHORT_BITS;
}

// Reads the node records and checks that the tree below `root` (none for -1)
// is sound: every index and child inside the table, every node reached
// defined by a record, the root an inner node, and no path that loops.
int CHuff::ReadTree(CHuffInput& input, LONG nRecords, LONG root) {
  std::vector<BYTE> records(static_cast<size_t>(nRecords) * kNodeRecordSize);
  if (input.Read(records.data(), records.size()) != records.size()) return HUFF_BAD_NODES;

  bool defined[kNodeCount] = {};
  for (LONG i = 0; i < nRecords; ++i) {
    const BYTE* p = &records[static_cast<size_t>(i) * kNodeRecordSize];
    LONG index = ReadLong(p);
    NODE node{ReadLong(p + 4), ReadLong(p + 8)};
    if (!IsNodeIndex(index)) return HUFF_BAD_NODES;
    if (node.left != kLeaf && (!IsNodeIndex(node.left) || !IsNodeIndex(node.right))) return HUFF_BAD_NODES;
    m_nodes[index] = node;
    defined[index] = true;
  }
  if (root < 0) return HUFF_OK;
  if (!defined[root] || m_nodes[root].left == kLeaf) return HUFF_BAD_NODES;

  // Depth-first walk of the inner nodes; a node met again while it is still
  // on the path closes a loop. Leaves may be shared (a one-symbol text).
  enum : BYTE { kUnseen, kOnPath, kDone };
  BYTE state[kNodeCount] = {};
  struct FRAME {
    LONG node;
    int nextChild;
  };
  std::vector<FRAME> path{{root, 0}};
  state[root] = kOnPath;
  while (!path.empty()) {
    FRAME& top = path.back();
    if (top.nextChild == 2) {
      state[top.node] = kDone;
      path.pop_back();
      continue;
    }
    LONG child = top.nextChild++ == 0 ? m_nodes[top.node].left : m_nodes[top.node].right;
    if (!defined[child]) return HUFF_BAD_NODES;
    if (m_nodes[child].left == kLeaf || state[child] == kDone) continue;
    if (state[child] == kOnPath) return HUFF_BAD_NODES;
    state[child] = kOnPath;
    path.push_back({child, 0});
  }
  return HUFF_OK;
}

// Walks the tree bit by bit, most significant bit of each byte first; the bit
// position carries over from one output byte to the next.
bool CHuff::DecodeBits(CHuffInput& input, LONG root) {
  BYTE buffer[4096];
  size_t nBuffered = 0;
  size_t next = 0;
  unsigned current = 0;
  unsigned mask = 0;
  BYTE* pbyOut = m_pbyData.get();
  for (DWORD pos = 0; pos < m_dwLength; ++pos) {
    LONG node = root;
    do {
      if (mask == 0) {
        if (next == nBuffered) {
          nBuffered = input.Read(buffer, sizeof(buffer));
          next = 0;
          if (nBuffered == 0) return false;
        }
        current = buffer[next++];
        mask = 0x80;
      }
      node = (current & mask) ? m_nodes[node].right : m_nodes[node].left;
      mask >>= 1;
    } while (m_nodes[node].left != kLeaf);
    pbyOut[pos] = static_cast<BYTE>(node & 0xFF);
  }
  return true;
}

bool CHuff::Copy(void* pBuffer, DWORD n) const {
  DWORD count = std::min(m_dwLength, n);
  if (count != 0 && m_pbyData) std::memcpy(pBuffer, m_pbyData.get(), count);
  return true;
}
