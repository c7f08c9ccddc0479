// Pages from image files: BMP (palette 1/2/4/8 bits, 16/24/32 bits with or
// without bit fields; no RLE) and PNM (P1 to P6, up to 16 bits a sample).
// Every size and offset is checked against the file before it is used.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "lumora/file_read.h"
#include "lumoraemu/document.h"
#include "lumoraemu/values.h"

namespace lumora::emu {
namespace {

constexpr std::int64_t kMaxSide = 60000;
// Bounds the memory of a page: three samples a pixel make 600 MB at 8 bits and twice that at 16.
constexpr std::int64_t kMaxPixels = 200'000'000;

// Holds the picture at its own resolution as interleaved R G B, in px8_ or px16_ depending on
// deep_. Scaling to the scan resolution happens only when a row is rendered.
class ImagePage final : public Page {
 public:
  ImagePage(int w, int h, int dpiX, int dpiY, bool deep, std::string name)
      : w_(w), h_(h), dpiX_(dpiX), dpiY_(dpiY), deep_(deep), name_(std::move(name)) {
    std::size_t n = static_cast<std::size_t>(w) * h * 3;
    if (deep_)
      px16_.resize(n);
    else
      px8_.resize(n);
  }
  // Samples must already be scaled to 0..255, or to 0..65535 for a deep page, because the casts
  // simply cut off higher bits. The caller keeps x and y inside the page.
  void Set(int x, int y, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    std::size_t i = (static_cast<std::size_t>(y) * w_ + x) * 3;
    if (deep_) {
      px16_[i] = static_cast<std::uint16_t>(r), px16_[i + 1] = static_cast<std::uint16_t>(g);
      px16_[i + 2] = static_cast<std::uint16_t>(b);
    } else {
      px8_[i] = static_cast<std::uint8_t>(r), px8_[i + 1] = static_cast<std::uint8_t>(g);
      px8_[i + 2] = static_cast<std::uint8_t>(b);
    }
  }
  // Same physical size at another resolution, rounded down: 2550 pixels at 300 dpi are 1700 at 200
  // dpi. The product is formed in 64 bits so that it cannot overflow an int.
  int WidthPx(int xdpi) const override { return static_cast<int>(static_cast<std::int64_t>(w_) * xdpi / dpiX_); }
  int HeightPx(int ydpi) const override { return static_cast<int>(static_cast<std::int64_t>(h_) * ydpi / dpiY_); }
  // Picks the nearest source pixel at or before each position, without blending, and writes
  // WidthPx(xdpi) * 3 samples, so `rgb` must have room for them.
  void RenderRow(int row, int xdpi, int ydpi, std::uint16_t* rgb) const override {
    const int wp = WidthPx(xdpi);
    const std::int64_t sy = std::min<std::int64_t>(h_ - 1, static_cast<std::int64_t>(row) * dpiY_ / ydpi);
    // The column map is shared by all callers of this page. The lock stays held while the map is
    // read below, since a render at another resolution would rebuild it.
    std::lock_guard guard(cacheLock_);
    if (cacheDpi_ != xdpi) {
      cols_.resize(static_cast<std::size_t>(wp));
      // Needs no clamp: wp was rounded down, so the last column still maps below w_.
      for (int c = 0; c < wp; ++c) cols_[c] = static_cast<std::uint32_t>(static_cast<std::int64_t>(c) * dpiX_ / xdpi);
      cacheDpi_ = xdpi;
    }
    const std::size_t base = static_cast<std::size_t>(sy) * w_ * 3;
    for (int c = 0; c < wp; ++c) {
      std::size_t i = base + cols_[c] * 3;
      // Multiplying by 257 repeats the byte in both halves, so 0x80 becomes 0x8080 and 255 becomes
      // exactly 65535.
      for (int k = 0; k < 3; ++k) rgb[c * 3 + k] = deep_ ? px16_[i + k] : static_cast<std::uint16_t>(px8_[i + k] * 257);
    }
  }
  std::string Describe() const override { return name_; }

 private:
  int w_, h_, dpiX_, dpiY_;
  bool deep_;
  std::string name_;
  std::vector<std::uint8_t> px8_;
  std::vector<std::uint16_t> px16_;
  mutable std::mutex cacheLock_;
  mutable int cacheDpi_ = 0;
  mutable std::vector<std::uint32_t> cols_;
};

// Reads n bytes, at most 4, as a little-endian number. The caller has to make sure that they lie
// inside the buffer.
std::uint32_t Le(const std::vector<std::uint8_t>& b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[at + i];
  return v;
}

bool SizeOk(std::int64_t w, std::int64_t h, std::string* error) {
  // The sides are tested before the product, which then stays far inside 64 bits.
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide || w * h > kMaxPixels) {
    *error = "image size " + std::to_string(w) + " x " + std::to_string(h) + " is not supported";
    return false;
  }
  return true;
}

// Converts pixels per metre: 11811 * 0.0254 rounds to 300 dpi. Zero, meaning not given, and
// results outside 50..4800 take the fallback.
int DpiOf(std::uint32_t pelsPerMeter, int fallback) {
  double dpi = std::round(pelsPerMeter * 0.0254);
  return (dpi >= 50 && dpi <= 4800) ? static_cast<int>(dpi) : fallback;
}

// Spreads a bit-field sample over 0..255.
std::uint32_t FieldValue(std::uint32_t px, std::uint32_t mask) {
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  // Assumes that the mask's bits are contiguous. For a 5-bit field m is 31, so 31 maps to 255 and
  // 16 to (16 * 255 + 15) / 31 = 132.
  std::uint32_t m = mask >> shift, v = (px & mask) >> shift;
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(v) * 255 + m / 2) / m);
}

std::shared_ptr<Page> DecodeBmp(const std::vector<std::uint8_t>& f, std::string* error, int defaultDpi,
                                const std::string& name) {
  // 26 bytes are the 14-byte file header and the smallest info header of 12. Longer headers are
  // checked once their size is known.
  if (f.size() < 26) return *error = "truncated BMP header", nullptr;
  const std::uint32_t offBits = Le(f, 10, 4), hdr = Le(f, 14, 4);
  if (hdr != 12 && hdr < 40) return *error = "unknown BMP header size " + std::to_string(hdr), nullptr;
  if (14 + static_cast<std::uint64_t>(hdr) > f.size()) return *error = "truncated BMP header", nullptr;
  std::int64_t w, h;
  std::uint32_t bpp, comp = 0, clrUsed = 0, dpiX = 0, dpiY = 0;
  if (hdr == 12) {
    w = Le(f, 18, 2), h = Le(f, 20, 2), bpp = Le(f, 24, 2);
  } else {
    // Width and height are signed here, and a negative height marks rows stored from the top down.
    // Widening to 64 bits first lets llabs take even the most negative value.
    w = static_cast<std::int32_t>(Le(f, 18, 4));
    h = static_cast<std::int32_t>(Le(f, 22, 4));
    bpp = Le(f, 28, 2), comp = Le(f, 30, 4);
    dpiX = Le(f, 38, 4), dpiY = Le(f, 42, 4), clrUsed = Le(f, 46, 4);
  }
  const bool topDown = h < 0;
  h = std::llabs(h);
  if (!SizeOk(w, h, error)) return nullptr;
  std::uint32_t masks[3] = {0, 0, 0};
  if (comp == 3 || comp == 6) {
    if (bpp != 16 && bpp != 32) return *error = "bit fields need 16 or 32 bits", nullptr;
    // Headers of 52 bytes or more contain the masks at offset 54; shorter ones have them right
    // behind the header. With a 40-byte header both come to 54.
    std::size_t at = hdr >= 52 ? 14 + 40 : 14 + hdr;
    if (at + 12 > f.size()) return *error = "truncated BMP bit fields", nullptr;
    for (int i = 0; i < 3; ++i) masks[i] = Le(f, at + 4 * i, 4);
  } else if (comp != 0) {
    return *error = "BMP compression " + std::to_string(comp) + " is not supported", nullptr;
  } else if (bpp == 16) {
    // Without bit fields, 16-bit pixels are 5-5-5 with the top bit unused.
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  } else if (bpp == 32) {
    masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  }
  // This must come before the palette code, which shifts by bpp.
  if (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
    return *error = "BMP depth " + std::to_string(bpp) + " is not supported", nullptr;
  std::vector<std::uint8_t> palette;  // 3 bytes an entry, R G B
  if (bpp <= 8) {
    const std::size_t entry = hdr == 12 ? 3 : 4, at = 14 + hdr + ((comp == 3 || comp == 6) && hdr == 40 ? 12 : 0);
    // A colour count of zero or one too large for the depth means a full palette. It is then cut
    // to the entries the file really holds, and indexes beyond those are caught during decoding.
    std::size_t count = (clrUsed && clrUsed <= (1u << bpp)) ? clrUsed : (1u << bpp);
    if (at >= f.size()) return *error = "missing BMP palette", nullptr;
    count = std::min(count, (f.size() - at) / entry);
    if (count == 0) return *error = "missing BMP palette", nullptr;
    for (std::size_t i = 0; i < count; ++i) {
      // Entries are stored blue first, hence the reversed order.
      palette.push_back(f[at + i * entry + 2]);
      palette.push_back(f[at + i * entry + 1]);
      palette.push_back(f[at + i * entry]);
    }
  }
  // Rows are padded to 4 bytes: 5 pixels at 24 bits take 15 bytes and are stored in 16.
  const std::uint64_t stride = ((static_cast<std::uint64_t>(w) * bpp + 31) / 32) * 4;
  // The first test keeps the subtraction from wrapping. After this line the loops may index every
  // row freely.
  if (offBits > f.size() || stride * h > f.size() - offBits) return *error = "truncated BMP pixel data", nullptr;
  auto page = std::make_shared<ImagePage>(static_cast<int>(w), static_cast<int>(h), DpiOf(dpiX, defaultDpi),
                                          DpiOf(dpiY, defaultDpi), false, name);
  const std::size_t entries = palette.size() / 3;
  for (std::int64_t y = 0; y < h; ++y) {
    // Unless the height was negative, the file's first row is the bottom of the picture.
    const std::size_t row = offBits + static_cast<std::size_t>(stride * (topDown ? y : h - 1 - y));
    for (std::int64_t x = 0; x < w; ++x) {
      if (bpp <= 8) {
        std::size_t bit = static_cast<std::size_t>(x) * bpp;
        // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 shifts by 4 and x = 1 by
        // 0, so both come from the same byte.
        std::uint32_t idx = (f[row + bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
        if (idx >= entries) idx = 0;  // an index past the palette shows its first entry
        page->Set(static_cast<int>(x), static_cast<int>(y), palette[idx * 3], palette[idx * 3 + 1],
                  palette[idx * 3 + 2]);
      } else if (bpp == 24) {
        std::size_t i = row + static_cast<std::size_t>(x) * 3;
        page->Set(static_cast<int>(x), static_cast<int>(y), f[i + 2], f[i + 1], f[i]);
      } else {
        std::uint32_t px = Le(f, row + static_cast<std::size_t>(x) * (bpp / 8), static_cast<int>(bpp / 8));
        page->Set(static_cast<int>(x), static_cast<int>(y), FieldValue(px, masks[0]), FieldValue(px, masks[1]),
                  FieldValue(px, masks[2]));
      }
    }
  }
  return page;
}

// PNM header tokens, skipping white space and comments.
bool PnmToken(const std::vector<std::uint8_t>& f, std::size_t* at, std::uint64_t* value) {
  while (*at < f.size()) {
    if (f[*at] == '#') {
      while (*at < f.size() && f[*at] != '\n') ++*at;
    } else if (std::isspace(f[*at])) {
      ++*at;
    } else {
      break;
    }
  }
  if (*at >= f.size() || !std::isdigit(f[*at])) return false;
  *value = 0;
  while (*at < f.size() && std::isdigit(f[*at])) {
    *value = *value * 10 + (f[*at] - '0');
    // Testing after each digit keeps the value far below 64-bit overflow, however long the number
    // is.
    if (*value > 0xFFFFFFFFu) return false;
    ++*at;
  }
  return true;
}

std::shared_ptr<Page> DecodePnm(const std::vector<std::uint8_t>& f, std::string* error, int dpi,
                                const std::string& name) {
  // DecodeImagePage has already checked that this character is '1' to '6'.
  const int kind = f[1] - '0';
  std::size_t at = 2;
  std::uint64_t w, h, maxval = 1;
  // P1 and P4 carry no maximum value in the header, so theirs stays 1.
  if (!PnmToken(f, &at, &w) || !PnmToken(f, &at, &h) || ((kind != 1 && kind != 4) && !PnmToken(f, &at, &maxval)))
    return *error = "bad PNM header", nullptr;
  if (!SizeOk(static_cast<std::int64_t>(w), static_cast<std::int64_t>(h), error)) return nullptr;
  if (maxval == 0 || maxval > 65535) return *error = "bad PNM maximum value", nullptr;
  const bool ascii = kind <= 3, colour = kind == 3 || kind == 6, bits = kind == 1 || kind == 4;
  const bool deep = maxval > 255;
  auto page = std::make_shared<ImagePage>(static_cast<int>(w), static_cast<int>(h), dpi, dpi, deep, name);
  // Rounds a sample to the page's full range, capping those above the maximum. With a maximum of
  // 15, 7 becomes (7 * 255 + 7) / 15 = 119; with 1023, 512 becomes 32800 on a deep page.
  auto scale = [&](std::uint64_t v) -> std::uint32_t {
    v = std::min(v, maxval);
    return static_cast<std::uint32_t>((v * (deep ? 65535 : 255) + maxval / 2) / maxval);
  };
  if (!ascii) {
    ++at;  // the single white-space byte after the header
    const std::uint64_t spp = colour ? 3 : 1, bytes = deep ? 2 : 1;
    // Bit rows are padded to whole bytes, so 10 pixels take 2; other rows have no padding.
    const std::uint64_t stride = bits ? (w + 7) / 8 : w * spp * bytes;
    if (at > f.size() || stride * h > f.size() - at) return *error = "truncated PNM pixel data", nullptr;
    for (std::uint64_t y = 0; y < h; ++y) {
      const std::size_t row = at + static_cast<std::size_t>(y * stride);
      for (std::uint64_t x = 0; x < w; ++x) {
        std::uint32_t s[3];
        if (bits) {
          std::uint32_t v = ((f[row + x / 8] >> (7 - x % 8)) & 1) ? 0 : 255;  // 1 is black
          s[0] = s[1] = s[2] = v;
        } else {
          for (std::uint64_t k = 0; k < spp; ++k) {
            std::size_t i = row + static_cast<std::size_t>((x * spp + k) * bytes);
            // Two-byte PNM samples are stored high byte first.
            s[k] = scale(deep ? (f[i] << 8 | f[i + 1]) : f[i]);
          }
          if (!colour) s[1] = s[2] = s[0];
        }
        page->Set(static_cast<int>(x), static_cast<int>(y), s[0], s[1], s[2]);
      }
    }
    return page;
  }
  // The length of text samples can't be known in advance, so each read checks for the end, and one
  // missing sample rejects the whole picture.
  for (std::uint64_t y = 0; y < h; ++y) {
    for (std::uint64_t x = 0; x < w; ++x) {
      std::uint32_t s[3];
      for (int k = 0; k < (colour ? 3 : 1); ++k) {
        std::uint64_t v;
        if (bits) {  // P1 digits may run together
          while (at < f.size() && !std::isdigit(f[at])) {
            if (f[at] == '#')
              while (at < f.size() && f[at] != '\n') ++at;
            else
              ++at;
          }
          if (at >= f.size()) return *error = "truncated PNM pixel data", nullptr;
          // Takes a single character, so "10" gives a black pixel and then a white one.
          v = f[at++] == '1' ? 0 : 255;
        } else {
          if (!PnmToken(f, &at, &v)) return *error = "truncated PNM pixel data", nullptr;
          v = scale(v);
        }
        s[k] = static_cast<std::uint32_t>(v);
      }
      if (!colour) s[1] = s[2] = s[0];
      page->Set(static_cast<int>(x), static_cast<int>(y), s[0], s[1], s[2]);
    }
  }
  return page;
}

}  // namespace

// The leading bytes choose the decoder, and `name` only labels the page. `error` may be null; on
// failure the result is null.
std::shared_ptr<Page> DecodeImagePage(const std::vector<std::uint8_t>& bytes, std::string* error, int defaultDpi,
                                      const std::string& name) {
  std::string ignored;
  if (!error) error = &ignored;
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return DecodeBmp(bytes, error, defaultDpi, name);
  if (bytes.size() >= 3 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '6')
    return DecodePnm(bytes, error, defaultDpi, name);
  *error = "not a BMP or PNM file";
  return nullptr;
}

std::shared_ptr<Page> LoadImagePage(const std::string& path, std::string* error, int defaultDpi) {
  std::string ignored;
  if (!error) error = &ignored;
  std::vector<std::uint8_t> bytes;
  if (!ReadRegularFile(path, kMaxImageFileBytes, &bytes, error)) return nullptr;
  auto page = DecodeImagePage(bytes, error, defaultDpi, path);
  // The path is added here because the decoders' messages don't name the file.
  if (!page) *error = path + ": " + *error;
  return page;
}

}  // namespace lumora::emu
