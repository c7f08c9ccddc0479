/*
 * Turns an icon handle into pixels in three steps: the handle is described as a module plus a
 * resource name, the group resource of that name yields the id of one image, and that image's
 * bytes are decoded. Resource bytes are read in place through raw pointers, so each stage checks
 * lengths before it reads a table or pixel rows. A failure at any stage ends in an empty result,
 * with image id 0 meaning that no image was picked.
 */
#include "icon_image.h"

#include <cstring>
#include <limits>

#include "../icons.h"

namespace lumora::ui {
namespace {

// Builds a little-endian number from its last byte down, so 28 00 00 00 (hex) gives 40. There is
// no bounds check here: callers compare the length first, and `bytes` may be 4 at most.
std::uint32_t Le(const std::uint8_t* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::size_t kGroupHeaderSize = 6;
constexpr std::size_t kGroupEntrySize = 14;  // as in a group icon resource: the image's id in place of its offset
constexpr int kMaxSide = 256;

// Rows are padded to whole 32-bit words: 2 pixels of 1 bit take 4 bytes, 33 take 8.
std::size_t RowBytes(int width, int bits) { return ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4; }

// The id of the group's image nearest to `size`: the exact size, else the
// smallest larger one, else the largest; the deepest colours among equals.
WORD PickImage(const std::uint8_t* group, std::size_t length, int size) {
  if (length < kGroupHeaderSize || Le(group + 2, 2) != 1) return 0;
  std::size_t count = Le(group + 4, 2);
  if (length < kGroupHeaderSize + count * kGroupEntrySize) return 0;
  WORD best = 0;
  long bestScore = std::numeric_limits<long>::max();
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* e = group + kGroupHeaderSize + i * kGroupEntrySize;
    // A side of 256 does not fit in the byte and is stored as 0.
    int side = e[0] ? e[0] : kMaxSide;
    int bits = static_cast<int>(Le(e + 6, 2));
    // Doubling leaves room for a tie-break of one: asked for 24, a side of 32 gets 16 and a side
    // of 16 gets 17, so the larger wins at equal distance.
    long distance = side >= size ? (side - size) * 2L : (size - side) * 2L + 1;
    // One step of distance weighs 64, more than a depth of 32 bits can make up, so such depths
    // decide only between equal distances.
    long score = distance * 64 - bits;
    if (score < bestScore) {
      bestScore = score;
      best = static_cast<WORD>(Le(e + 12, 2));
    }
  }
  return best;
}

}  // namespace

std::optional<IconImage> DecodeIconImage(const std::uint8_t* data, std::size_t size) {
  IconImage image;
  if (size >= sizeof kPngSignature && std::memcmp(data, kPngSignature, sizeof kPngSignature) == 0) {
    // The first 24 bytes reach through the big-endian width and height at 16 and 20. Only these
    // are checked; the data itself is kept undecoded.
    if (size < 24) return std::nullopt;
    image.width = static_cast<int>(data[16] << 24 | data[17] << 16 | data[18] << 8 | data[19]);
    image.height = static_cast<int>(data[20] << 24 | data[21] << 16 | data[22] << 8 | data[23]);
    if (image.width <= 0 || image.height <= 0 || image.width > kMaxSide || image.height > kMaxSide)
      return std::nullopt;
    image.png.assign(data, data + size);
    return image;
  }
  if (size < kInfoHeaderSize || Le(data, 4) < kInfoHeaderSize || Le(data, 4) > size) return std::nullopt;
  auto width = static_cast<std::int32_t>(Le(data + 4, 4));
  auto doubled = static_cast<std::int32_t>(Le(data + 8, 4));  // the colour image and its mask
  int bits = static_cast<int>(Le(data + 14, 2));
  std::uint32_t compression = Le(data + 16, 4);
  std::uint32_t used = Le(data + 32, 4);
  if (width <= 0 || width > kMaxSide || doubled <= 0 || doubled % 2 || doubled / 2 > kMaxSide || compression != 0)
    return std::nullopt;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return std::nullopt;
  int height = doubled / 2;
  // A count of zero, or one too large for the depth, means a full palette: 8 bits with 16 used
  // gives 16 entries, with 0 used 256.
  std::size_t colours = bits <= 8 ? (used && used < (1u << bits) ? used : 1u << bits) : 0;
  std::size_t palette = Le(data, 4);
  std::size_t pixels = palette + colours * 4;
  std::size_t colourRow = RowBytes(width, bits), maskRow = RowBytes(width, 1);
  // Palette, colour rows and mask follow one another. For 32 × 32 at 4 bits the pixels start at 40
  // + 64 = 104, the mask at 104 + 512 = 616, and the data must hold 616 + 128 = 744 bytes. The
  // loops below rely on this check.
  std::size_t mask = pixels + colourRow * static_cast<std::size_t>(height);
  if (mask + maskRow * static_cast<std::size_t>(height) > size) return std::nullopt;

  image.width = width;
  image.height = height;
  image.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  auto colourRowAt = [&](int y) { return data + pixels + colourRow * static_cast<std::size_t>(height - 1 - y); };
  // A 32-bit image carries its own alpha, unless every pixel's is zero (an
  // older image that leaves transparency to the mask).
  bool ownAlpha = false;
  for (int y = 0; bits == 32 && y < height && !ownAlpha; ++y)
    for (int x = 0; x < width && !ownAlpha; ++x) ownAlpha = colourRowAt(y)[x * 4 + 3] != 0;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = colourRowAt(y);  // rows are stored bottom-up
    const std::uint8_t* maskBits = data + mask + maskRow * static_cast<std::size_t>(height - 1 - y);
    for (int x = 0; x < width; ++x) {
      std::uint8_t* out = &image.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 4];
      const std::uint8_t* bgr;
      if (bits <= 8) {
        // The leftmost pixel sits in the highest bits: at 4 bits, x = 3 starts at bit 12, which is
        // byte 1 with a shift of 0, the low half.
        std::size_t bit = static_cast<std::size_t>(x) * bits;
        unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        if (index >= colours) index = 0;
        bgr = data + palette + index * 4;
      } else {
        bgr = row + static_cast<std::size_t>(x) * (bits / 8);
      }
      bool transparent = (maskBits[x / 8] >> (7 - x % 8)) & 1;
      out[0] = bgr[2];
      out[1] = bgr[1];
      out[2] = bgr[0];
      // With its own alpha the image ignores the mask altogether.
      out[3] = ownAlpha ? bgr[3] : transparent ? 0 : 255;
    }
  }
  return image;
}

WORD SystemIconId(HICON icon) {
  IconInfo info;
  return DescribeIcon(icon, &info) && !info.module ? info.id : 0;
}

std::optional<IconImage> LoadIconImage(HICON icon, int size) {
  IconInfo info;
  if (!DescribeIcon(icon, &info) || !info.module) return std::nullopt;
  // The name pointer borrows from `info`, which has to live until the lookup is done.
  LPCSTR name = info.id ? MAKEINTRESOURCEA(info.id) : info.name.c_str();
  HRSRC group = FindResourceA(info.module, name, RT_GROUP_ICON);
  if (!group) return std::nullopt;
  WORD id = PickImage(static_cast<const std::uint8_t*>(LockResource(LoadResource(info.module, group))),
                      SizeofResource(info.module, group), size);
  HRSRC res = id ? FindResourceA(info.module, MAKEINTRESOURCEA(id), RT_ICON) : nullptr;
  if (!res) return std::nullopt;
  return DecodeIconImage(static_cast<const std::uint8_t*>(LockResource(LoadResource(info.module, res))),
                         SizeofResource(info.module, res));
}

}  // namespace lumora::ui
