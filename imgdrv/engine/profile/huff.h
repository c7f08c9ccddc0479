// The decoder of the packed profile container: a header with the marker
// "!@#$%", the Huffman tree as node records, then the packed bit stream.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>

#include "win/types.h"

struct IStream;

// The container layout; all integers little-endian.
namespace spfcontainer {
inline constexpr char kMarker[5] = {'!', '@', '#', '$', '%'};
inline constexpr size_t kMarkerSize = 6;  // the five characters and a NUL
inline constexpr size_t kRootOffset = 6;
inline constexpr size_t kLeafCountOffset = 10;
inline constexpr size_t kLengthOffset = 14;
inline constexpr size_t kHeaderSize = 18;
inline constexpr size_t kNodeRecordSize = 12;  // index, left, right
inline constexpr int kNodeCount = 511;         // leaves 0..255, inner nodes 256..510
inline constexpr int kFirstInnerNode = 256;
inline constexpr LONG kLeaf = -1;  // `left` of a leaf
// Profiles are tens of kilobytes; anything near this is not a profile, and
// the bound keeps length + 1 far from overflowing.
inline constexpr DWORD kMaxLength = 16u << 20;
}  // namespace spfcontainer

// Decode statuses.
enum : int {
  HUFF_OK = 0,
  HUFF_BAD_HEADER = 1,  // marker or header unreadable, wrong or out of bounds
  HUFF_BAD_NODES = 2,   // node records cut short or not a sound tree
  HUFF_SHORT_BITS = 3,  // the bits ran out before `length` bytes: the prefix is kept
};

// Where the decoder reads from; the file and the stream variants adapt it.
class CHuffInput {
 public:
  // Up to n bytes into p; the count delivered, fewer only at the end of the
  // input or on an error.
  virtual size_t Read(void* p, size_t n) = 0;

 protected:
  ~CHuffInput() = default;
};

class CHuff {
 public:
  CHuff();
  virtual ~CHuff();
  CHuff(const CHuff&) = delete;
  CHuff& operator=(const CHuff&) = delete;

  // Decodes a file opened in binary mode and closes it, on every path.
  int Decode(FILE* pFile);
  // Decodes from the stream's current position; the stream stays the caller's.
  int Decode(IStream* pStream);
  int Decode(CHuffInput& input);

  // The decoded length from the header; 0 when the container was refused.
  DWORD GetLength() const { return m_dwLength; }
  // The decoded bytes, NUL-terminated (null when nothing was decoded).
  const char* GetData() const { return reinterpret_cast<const char*>(m_pbyData.get()); }
  // Copies min(length, n) decoded bytes.
  bool Copy(void* pBuffer, DWORD n) const;

 private:
  struct NODE {
    LONG left;
    LONG right;
  };

  int ReadTree(CHuffInput& input, LONG nRecords, LONG root);
  bool DecodeBits(CHuffInput& input, LONG root);
  void Reset();

  NODE m_nodes[spfcontainer::kNodeCount];
  DWORD m_dwLength = 0;
  std::unique_ptr<BYTE[]> m_pbyData;
};
