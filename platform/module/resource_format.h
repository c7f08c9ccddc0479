// The compiled form of a resource script, shared by the resource compiler and
// the loader. The same bytes are embedded in a module (as the array
// `lumora_resource_directory`) and stored on their own as a resource library.
//
// Layout (little-endian, offsets from the start of the directory):
//   RESDIR_HEADER                      16 bytes
//   RESDIR_ENTRY[entryCount]           24 bytes each, in script order
//   names: UTF-16, upper case, NUL-terminated, 2-aligned
//   data:  one block per entry, 8-aligned
// A type or name field below 0x10000 is an integer id; otherwise it holds
// RESDIR_NAMED | the offset of its text.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumora::res {

inline constexpr char kMagic[8] = {'L', 'M', 'R', 'S', 'R', 'C', '\r', '\n'};
inline constexpr std::uint32_t kNamed = 0x80000000u;
inline constexpr std::size_t kDataAlign = 8;
// The symbol a module's compiled resources are exported under.
inline constexpr const char* kDirectorySymbol = "lumora_resource_directory";

struct RESDIR_HEADER {
  char magic[8];
  std::uint32_t entryCount;
  std::uint32_t totalSize;  // bytes of the whole directory
};
static_assert(sizeof(RESDIR_HEADER) == 16);

struct RESDIR_ENTRY {
  std::uint32_t type;
  std::uint32_t name;
  std::uint16_t language;
  std::uint16_t reserved;
  std::uint32_t dataOffset;
  std::uint32_t dataSize;
  std::uint32_t reserved2;
};
static_assert(sizeof(RESDIR_ENTRY) == 24);
static_assert(offsetof(RESDIR_ENTRY, language) == 8);
static_assert(offsetof(RESDIR_ENTRY, dataOffset) == 12);

// Names of types and resources match in any case: they are stored and
// compared folded to upper case (ASCII and the Latin-1 letters).
inline constexpr char16_t FoldUnit(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
  return c;
}

}  // namespace lumora::res
