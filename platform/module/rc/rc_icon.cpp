// ICON: an .ico file becomes one RT_ICON resource per image and the
// RT_GROUP_ICON directory that names them by id.
#include <cstring>

#include "rc_script.h"

namespace lumora::rc {
namespace {

constexpr std::size_t kDirSize = 6;
constexpr std::size_t kFileEntrySize = 16;  // ... u32 bytes, u32 offset
constexpr std::size_t kGroupEntrySize = 14;  // ... u32 bytes, u16 id

// The caller must have checked that four bytes exist at this place. memcpy allows any alignment;
// the result is in the machine's byte order, which matches the file on little-endian machines.
std::uint32_t U32At(const std::string& b, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
std::uint16_t U16At(const std::string& b, std::size_t at) {
  std::uint16_t v;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}

}  // namespace

IconResources SplitIconFile(const std::string& file, std::uint16_t firstId, const SourcePos& pos) {
  // The size test comes first, so the two reads stay inside the file.
  if (file.size() < kDirSize || U16At(file, 0) != 0 || U16At(file, 2) != 1)
    throw CompileError(pos, "not an icon file");
  std::uint16_t count = U16At(file, 4);
  // The whole directory must be present before the loop reads it: two images need 6 + 2 * 16 = 38
  // bytes.
  if (count == 0 || file.size() < kDirSize + std::size_t{count} * kFileEntrySize)
    throw CompileError(pos, "icon file cut short");
  IconResources out;
  ByteWriter group;
  group.U16(0);
  group.U16(1);
  group.U16(count);
  for (std::uint16_t i = 0; i < count; ++i) {
    std::size_t entry = kDirSize + std::size_t{i} * kFileEntrySize;
    std::uint32_t size = U32At(file, entry + 8);
    std::uint32_t offset = U32At(file, entry + 12);
    // The offset is tested first so that the subtraction cannot wrap. In a 100-byte file, offset
    // 90 with size 20 fails because 20 exceeds 10.
    if (offset > file.size() || size > file.size() - offset) throw CompileError(pos, "icon image outside the file");
    out.images.emplace_back(file.begin() + offset, file.begin() + offset + size);
    // The first 12 bytes are the same in both entry forms; only the file offset gives way to an
    // id. Image i must therefore be stored under firstId + i.
    for (std::size_t k = 0; k < 12; ++k) group.U8(static_cast<std::uint8_t>(file[entry + k]));
    group.U16(static_cast<std::uint16_t>(firstId + i));
  }
  static_assert(kGroupEntrySize == 12 + 2);
  out.group = std::move(group.bytes);
  return out;
}

}  // namespace lumora::rc
