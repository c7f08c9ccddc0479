/*
 * Turns fed sheets into the lines a scanner would send, one block at a time. ComputeGeometry fixes
 * where each side starts and how it is offset, and BuildToneTables prepares the sample conversion
 * that comes with each sheet. NextBlock plans a block by queueing line references, and ReadPending
 * renders those lines only as bytes are asked for. A block has to be read before the next is
 * planned, since NextBlock discards what is left while its line counters have already moved on. In
 * duplex, the back of the following sheet can start before the current front is finished.
 */
#include "job_stream.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace lumora::emu {

std::shared_ptr<const ToneTables> BuildToneTables(const std::vector<std::uint8_t>& gamma,
                                                  const zsc::ZSC_RGBMatrix& matrix) {
  auto t = std::make_shared<ToneTables>();
  for (int c = 0; c < 3; ++c) {
    t->lut[c].resize(65536);
    for (std::uint32_t v = 0; v < 65536; ++v) {
      // The size of the gamma data decides its form: a full 16-bit table for each channel, or 256
      // entries for each, indexed by the high byte (0x1234 reads entry 0x12). Data of another
      // size, including none, gives a straight line.
      if (gamma.size() == zsc::kGamma16x8Size)
        t->lut[c][v] = gamma[c * 65536 + v];
      else if (gamma.size() == zsc::kGamma8x8Size)
        t->lut[c][v] = gamma[c * 256 + (v >> 8)];
      else
        t->lut[c][v] = static_cast<std::uint8_t>(v >> 8);
    }
  }
  t->shift = matrix.lShift;
  t->identity = true;
  for (int i = 0; i < 9; ++i) {
    t->coef[i] = matrix.lCoef[i];
    // Coefficients are fixed point, with 1 stored as 1 << lShift. Indexes 0, 4 and 8 are the
    // diagonal; if the matrix is the identity, RenderRow skips it.
    std::int64_t one = (i % 4 == 0) ? (std::int64_t{1} << t->shift) : 0;
    if (t->coef[i] != one) t->identity = false;
  }
  return t;
}

JobGeometry ComputeGeometry(const zsc::ScanParameterWIA& block, const std::uint8_t margins[8], int skipMils) {
  JobGeometry g;
  g.widthPixels = block.WidthPixels;
  g.widthBytes = block.WidthBytes;
  g.lines = block.Lines;
  g.pixelBits = block.PixelBits;
  g.xdpi = block.Xresolution;
  g.ydpi = block.Yresolution;
  g.yPos = block.Window.yPos;
  g.colour = block.DataType == 3;
  g.duplex = zsc::AdfDuplex(block.ADF);
  g.multiPage = zsc::AdfMultiPage(block.ADF);
  g.tray1 = (block.ADF & zsc::kAdfTray1) != 0;

  // The host's reading of the NVRAM margins, which the device must match line for line.
  zsc::ZSC_NvramMargins m;
  std::memcpy(&m, margins, sizeof m);
  if (std::all_of(margins, margins + 8, [](std::uint8_t b) { return b == 0; })) m = {20, 0, 95, 50};
  int topY = m.TOP_Y, btmY = m.BTM_Y, topX = m.TOP_X, btmX = m.BTM_X;
  // Each margin is checked by itself, so one bad value falls back to its default without
  // disturbing the others.
  if (topY < 1 || topY > 39) topY = 20;
  if (btmY < -39 || btmY > 19) btmY = -9;
  if (g.tray1) {
    // Has to read topY before it is cleared. As topY is 1..39 here, btmY turns negative, and so
    // ends as 0 for every ADF value but 143.
    btmY = -topY;
    topY = 0;
    if (btmY < 0 && block.ADF != 143) btmY = 0;
  }
  const std::int64_t x = g.xdpi;
  // Margins are in 1/300 inch, and division cuts toward zero: at 150 dpi, -9 gives -4, not -5. The
  // horizontal resolution scales these line offsets too.
  g.top = static_cast<std::int32_t>(x * topY / 300);
  g.btm = static_cast<std::int32_t>(x * btmY / 300);
  if (topX < 76 || topX > 134) topX = 95;
  if (btmX < 26 || btmX > 64) btmX = 50;
  // Comes after the range checks, which would otherwise replace both values. At 150 dpi, 74
  // becomes a shift of 37 pixels.
  if (g.xdpi == 150 && g.pixelBits == 24) {
    btmX = 0;
    topX = 74;
  }
  g.topX = static_cast<std::int32_t>(topX * x / 300);
  g.btmX = static_cast<std::int32_t>(btmX * x / 300);
  if (g.pixelBits == 1) {
    // One-bit lines shift by whole bytes, so 95 pixels become 88 and 50 become 48.
    g.topX &= ~7;
    g.btmX &= ~7;
  }
  // Thousandths of an inch to lines: 500 at 300 dpi is 150.
  std::int64_t skip = static_cast<std::int64_t>(skipMils) * g.ydpi / 1000;
  // The host's side-A start is unsigned: the skip must lift it to at least 1.
  if (skip > 0) skip = std::max<std::int64_t>(skip, 1 - (g.top + g.btm));
  g.skip = static_cast<std::uint32_t>(std::clamp<std::int64_t>(skip, 0, 0xFFFF));
  g.startB = std::max(g.top, 0);
  // With top 20, btm -9 and skip 150, side A starts after 161 lines while side B starts after 20.
  // Without a skip, side A starts at once.
  g.startA = g.skip ? g.top + g.btm + static_cast<std::int32_t>(g.skip) : 0;
  return g;
}

JobStream::JobStream(const Settings& settings, const JobGeometry& geometry, FedSheet first, SheetPicker picker)
    : settings_(settings), geo_(geometry), picker_(std::move(picker)), cur_(std::move(first)) {
  const std::int64_t w = geo_.widthPixels;
  // A page column c lands on pixel (c - base) * dir. Side A is mirrored: with w = 2552 and btmX =
  // 48, column 0 lands on pixel 2503 and later ones run left. Side B runs right, starting at pixel
  // topX.
  mapA_ = {w - 1 - geo_.btmX, -1};
  mapB_ = {-static_cast<std::int64_t>(geo_.topX), 1};
  backingLine_.assign(geo_.widthBytes, settings_.backing);
  // A 1-bit line can't show a grey backing, so it becomes all light or all dark.
  if (geo_.pixelBits == 1) std::fill(backingLine_.begin(), backingLine_.end(), settings_.backing > 128 ? 0xFF : 0x00);
}

// Tells whether the last geo_.skip lines of this front are to be interleaved with the next sheet's
// back. It turns false once an early pick has failed, which changes NextBlock's plan in the middle
// of a sheet.
bool JobStream::CaseOne() const {
  return geo_.multiPage && geo_.duplex && settings_.nextSheetBack && !cur_.last && !pickFailed_ && geo_.lines > 150 &&
         geo_.skip > 0 && geo_.skip < geo_.lines;
}

// Makes the next sheet current. False with done_ set means that the job is over; false without it
// means that no sheet could be fed.
bool JobStream::Advance() {
  if (cur_.last) {
    done_ = true;
    return false;
  }
  if (pickFailed_) return false;
  if (next_) {
    cur_ = std::move(*next_);
    next_.reset();
    // Back lines sent along with the previous front count for this sheet, so they aren't sent
    // twice.
    bSent_ = nextBSent_;
  } else {
    FedSheet s;
    if (!picker_(&s)) return false;
    cur_ = std::move(s);
    bSent_ = 0;
  }
  nextBSent_ = 0;
  aSent_ = 0;
  return true;
}

JobStream::Next JobStream::NextBlock(BlockPlan* plan) {
  DropPending();
  // Block line counts are stored in a byte, hence 255. The minimum of 2 keeps `half` at 1 or more,
  // so paired blocks always make progress.
  const std::uint32_t maxLines = static_cast<std::uint32_t>(std::clamp(settings_.blockLines, 2, 255));
  const std::uint32_t half = maxLines / 2;
  for (;;) {
    if (done_) return Next::kEnd;
    // Side A runs geo_.skip lines longer than side B.
    const std::uint32_t total = geo_.lines, aTotal = geo_.skip + geo_.lines;
    const std::uint32_t reserve = CaseOne() ? geo_.skip : 0;
    *plan = {};
    plan->sheetNumber = static_cast<std::uint8_t>(cur_.number);
    plan->sensorBit7 = cur_.last ? 0x80 : 0;
    // Line numbers start at 1, because the counter is raised before it is stored.
    auto pushA = [&](bool) { pending_.push_back({false, true, ++aSent_}); };
    auto pushB = [&](bool next) {
      pending_.push_back({next, false, next ? ++nextBSent_ : ++bSent_});
    };
    auto pairs = [&](std::uint32_t nA, std::uint32_t nB, bool next) {
      for (std::uint32_t i = 0; i < std::max(nA, nB); ++i) {
        if (i < nA) pushA(false);
        if (i < nB) pushB(next);
      }
    };
    if (!geo_.duplex) {
      if (aSent_ < aTotal) {
        std::uint32_t n = std::min(maxLines, aTotal - aSent_);
        for (std::uint32_t i = 0; i < n; ++i) pushA(false);
        plan->lineCase = zsc::kAllA;
        plan->lines = static_cast<std::uint8_t>(n);
        return Next::kBlock;
      }
    } else {
      // With 3300 lines and a skip of 150, side A has 3450. If 150 are reserved, 3300 pairs go out
      // first, and the remaining front lines pair with the next sheet's first 150 back lines.
      // Without a reserve, those 150 go out as side A alone.
      const std::uint32_t availA = aTotal - reserve;
      // Once reserved lines are being sent, aSent_ exceeds availA, so a plain subtraction would
      // wrap.
      const std::uint32_t remA = aSent_ < availA ? availA - aSent_ : 0, remB = total - bSent_;
      if (remA > 0 && remB > 0) {
        const std::uint32_t m = std::min({half, remA, remB});
        pairs(m, m, false);
        plan->lineCase = zsc::kABAB;
        plan->lines = static_cast<std::uint8_t>(2 * m);
        return Next::kBlock;
      }
      if (remA > 0 || remB > 0) {
        std::uint32_t n = std::min(maxLines, remA > 0 ? remA : remB);
        for (std::uint32_t i = 0; i < n; ++i) remA > 0 ? pushA(false) : pushB(false);
        plan->lineCase = remA > 0 ? zsc::kAllA : zsc::kAllB;
        plan->lines = static_cast<std::uint8_t>(n);
        return Next::kBlock;
      }
      if (reserve > 0 && aSent_ < aTotal) {
        if (!next_) {
          FedSheet s;
          if (!picker_(&s)) {
            // A scanned sheet is delivered before the next one's jam: its
            // last lines go without the next back.
            pickFailed_ = true;
            // On the next pass CaseOne is false and the reserve is 0, so the remaining front lines
            // go out as side A alone. Advance then reports the failure without calling the picker
            // again.
            continue;
          }
          next_ = std::move(s);
          nextBSent_ = 0;
        }
        std::uint32_t m = std::min({half, aTotal - aSent_, geo_.skip - nextBSent_});
        pairs(m, m, true);
        plan->pageCase = 1;
        plan->sensorBit7 = 0;
        plan->lineCase = zsc::kABAB;
        plan->lines = static_cast<std::uint8_t>(2 * m);
        return Next::kBlock;
      }
    }
    // Reached when the current sheet has no line left to plan. On success the loop starts over
    // with the new sheet.
    if (!Advance()) return done_ ? Next::kEnd : Next::kNoSheet;
  }
}

std::uint64_t JobStream::PendingBytes() const {
  return static_cast<std::uint64_t>(pending_.size() - pendingPos_) * geo_.widthBytes + (partial_.size() - partialPos_);
}

std::uint32_t JobStream::PendingLines() const {
  return static_cast<std::uint32_t>(pending_.size() - pendingPos_) + (partialPos_ < partial_.size() ? 1 : 0);
}

void JobStream::DropPending() {
  pending_.clear();
  pendingPos_ = 0;
  partial_.clear();
  partialPos_ = 0;
}

// Removes only a line that has not been rendered yet. The sent counters stay as they are, so the
// line is not planned again.
void JobStream::DropLastPendingLine() {
  if (pending_.size() > pendingPos_) pending_.pop_back();
}

// Counts lines of the current sheet not yet planned; those already queued in a block are left out.
std::uint32_t JobStream::LinesLeft() const {
  if (done_) return 0;
  std::uint32_t aTotal = geo_.skip + geo_.lines;
  std::uint32_t left = aTotal - std::min(aSent_, aTotal);
  if (geo_.duplex) left += geo_.lines - std::min(bSent_, geo_.lines);
  return left;
}

// Renders whole lines straight into `out` while they fit. With 100-byte lines, room for 250
// returns 200; room for 40 renders a line into partial_ and returns 40, 40 and 20 over three
// calls.
std::size_t JobStream::ReadPending(std::uint8_t* out, std::size_t max) {
  const std::size_t wb = geo_.widthBytes;
  if (partialPos_ < partial_.size()) {
    std::size_t n = std::min(max, partial_.size() - partialPos_);
    std::memcpy(out, partial_.data() + partialPos_, n);
    partialPos_ += n;
    if (partialPos_ == partial_.size()) partial_.clear(), partialPos_ = 0;
    return n;
  }
  std::size_t got = 0;
  while (pendingPos_ < pending_.size() && max - got >= wb) {
    RenderLine(pending_[pendingPos_++], out + got);
    got += wb;
  }
  if (got == 0 && max > 0 && pendingPos_ < pending_.size()) {
    partial_.resize(wb);
    RenderLine(pending_[pendingPos_++], partial_.data());
    // Recurses just once, because partial_ now holds a line.
    return ReadPending(out, max);
  }
  if (pendingPos_ == pending_.size()) pending_.clear(), pendingPos_ = 0;
  return got;
}

// Draws line n, counted from 1, of the front without side A's mirroring or start offset.
void JobStream::RenderPlainLine(std::uint32_t n, std::uint8_t* out) {
  std::memcpy(out, backingLine_.data(), backingLine_.size());
  const Page* page = cur_.sheet.front.get();
  std::int64_t row = static_cast<std::int64_t>(geo_.yPos) + n - 1;
  if (page && row < page->HeightPx(geo_.ydpi)) RenderRow(page, *cur_.tone, row, mapB_, out);
}

void JobStream::RenderLine(const LineRef& ref, std::uint8_t* out) {
  // Laying down the backing first covers everything the page doesn't reach, including a side
  // without a page.
  std::memcpy(out, backingLine_.data(), backingLine_.size());
  const FedSheet& fs = ref.next ? *next_ : cur_;
  const Page* page = ref.sideA ? fs.sheet.front.get() : fs.sheet.back.get();
  std::int64_t r = static_cast<std::int64_t>(ref.n) - 1 - (ref.sideA ? geo_.startA : geo_.startB);
  if (!page || r < 0) return;
  std::int64_t row = geo_.yPos + r;
  if (row >= page->HeightPx(geo_.ydpi)) return;
  SideMap map = ref.sideA ? mapA_ : mapB_;
  if (!ref.sideA && geo_.tray1) {
    // A card in tray 1 is aligned to the host's 8.5-inch reference on side B.
    std::int64_t wc = page->WidthPx(geo_.xdpi);
    // Puts the card's right edge 8.5 inches past topX. At 300 dpi a card 1011 pixels wide starts
    // at topX + 2550 - 1011, that is topX + 1539.
    map.base = -(geo_.topX + static_cast<std::int64_t>(geo_.xdpi) * 17 / 2 - wc);
  }
  RenderRow(page, *fs.tone, row, map, out);
}

namespace {

// 16-bit samples go out little-endian, as they are held in memory here.
static_assert(std::endian::native == std::endian::little);

// Writes page columns [c0, c1) to device pixels p = (c - base) * dir, one
// pixel format per instantiation so the loop has no branch inside.
template <std::size_t kBpp, class Emit>
void Place(const std::uint16_t* rgb, std::int64_t c0, std::int64_t c1, std::int64_t base, int dir,
           std::uint8_t* out, Emit emit) {
  // The columns must already be clipped to the line, since the pointer is not checked. For a
  // mirrored side it starts at the rightmost pixel and steps back.
  const std::int64_t p0 = dir > 0 ? c0 - base : base - c0;
  std::uint8_t* d = out + p0 * static_cast<std::int64_t>(kBpp);
  const std::ptrdiff_t step = dir > 0 ? static_cast<std::ptrdiff_t>(kBpp) : -static_cast<std::ptrdiff_t>(kBpp);
  const std::uint16_t* s = rgb + c0 * 3;
  for (std::int64_t c = c0; c < c1; ++c, s += 3, d += step) emit(s, d);
}

}  // namespace

void JobStream::RenderRow(const Page* page, const ToneTables& tone, std::int64_t row, const SideMap& map,
                          std::uint8_t* out) {
  const std::int64_t wp = page->WidthPx(geo_.xdpi), w = geo_.widthPixels;
  // Page columns that land on the device line.
  std::int64_t c0, c1;
  if (map.dir > 0) {
    c0 = std::max<std::int64_t>(0, map.base);
    c1 = std::min<std::int64_t>(wp, map.base + w);
  } else {
    // Solves 0 <= base - c < w for c. With w = 2552, base = 2503 and a page 2550 wide, columns 0
    // to 2503 are kept and the last 46 fall off the line.
    c0 = std::max<std::int64_t>(0, map.base - w + 1);
    c1 = std::min<std::int64_t>(wp, map.base + 1);
  }
  if (c0 >= c1) return;
  rgb_.resize(static_cast<std::size_t>(wp) * 3);
  page->RenderRow(static_cast<int>(row), geo_.xdpi, geo_.ydpi, rgb_.data());
  std::uint16_t* px = rgb_.data();
  // The matrix works on 16-bit samples before the tone tables. Results are clamped because
  // coefficients can push them below 0 or above 65535.
  if (geo_.colour && !tone.identity) {
    for (std::int64_t c = c0; c < c1; ++c) {
      std::uint16_t* s = px + c * 3;
      const std::int64_t r = s[0], g = s[1], b = s[2];
      for (int k = 0; k < 3; ++k) {
        std::int64_t v = (tone.coef[3 * k] * r + tone.coef[3 * k + 1] * g + tone.coef[3 * k + 2] * b) >> tone.shift;
        s[k] = static_cast<std::uint16_t>(std::clamp<std::int64_t>(v, 0, 65535));
      }
    }
  }
  const std::uint8_t *lr = tone.lut[0].data(), *lg = tone.lut[1].data(), *lb = tone.lut[2].data();
  auto grey = [](const std::uint16_t* s) {
    // The weights add up to 65536, so white stays 65535, and the largest sum with rounding still
    // fits in 32 bits.
    return static_cast<std::uint32_t>((s[0] * 19595u + s[1] * 38470u + s[2] * 7471u + 32768u) >> 16);
  };
  const std::int64_t base = map.base;
  const int dir = map.dir;
  switch (geo_.pixelBits) {
    case 24:
      Place<3>(px, c0, c1, base, dir, out, [&](const std::uint16_t* s, std::uint8_t* d) {
        d[0] = lr[s[0]], d[1] = lg[s[1]], d[2] = lb[s[2]];
      });
      break;
    case 48:
      // 48-bit and 16-bit output bypass the tone tables, which yield only 8 bits.
      Place<6>(px, c0, c1, base, dir, out, [](const std::uint16_t* s, std::uint8_t* d) { std::memcpy(d, s, 6); });
      break;
    case 8:
      // Grey output uses the green channel's table.
      Place<1>(px, c0, c1, base, dir, out, [&](const std::uint16_t* s, std::uint8_t* d) { *d = lg[grey(s)]; });
      break;
    case 16:
      Place<2>(px, c0, c1, base, dir, out, [&](const std::uint16_t* s, std::uint8_t* d) {
        std::uint32_t y = grey(s);
        d[0] = static_cast<std::uint8_t>(y), d[1] = static_cast<std::uint8_t>(y >> 8);
      });
      break;
    default:  // 1 bit, most significant first, 1 = light
      for (std::int64_t c = c0; c < c1; ++c) {
        const std::int64_t p = dir > 0 ? c - base : base - c;
        // Pixel 10 is bit 0x20 of byte 1. Dark pixels must be cleared explicitly, as the backing
        // may have set them.
        const std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (p & 7));
        if (lg[grey(px + c * 3)] > 128)
          out[p >> 3] |= mask;
        else
          out[p >> 3] &= static_cast<std::uint8_t>(~mask);
      }
      break;
  }
}

}  // namespace lumora::emu
