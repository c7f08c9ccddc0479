#include "job_stream.h"

#include <algorithm>
#include <cstring>

namespace lumora::emu {

std::shared_ptr<const ToneTables> BuildToneTables(const std::vector<std::uint8_t>& gamma,
                                                  const zsc::ZSC_RGBMatrix& matrix) {
  auto t = std::make_shared<ToneTables>();
  for (int c = 0; c < 3; ++c) {
    t->lut[c].resize(65536);
    for (std::uint32_t v = 0; v < 65536; ++v) {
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
  if (topY < 1 || topY > 39) topY = 20;
  if (btmY < -39 || btmY > 19) btmY = -9;
  if (g.tray1) {
    btmY = -topY;
    topY = 0;
    if (btmY < 0 && block.ADF != 143) btmY = 0;
  }
  const std::int64_t x = g.xdpi;
  g.top = static_cast<std::int32_t>(x * topY / 300);
  g.btm = static_cast<std::int32_t>(x * btmY / 300);
  if (topX < 76 || topX > 134) topX = 95;
  if (btmX < 26 || btmX > 64) btmX = 50;
  if (g.xdpi == 150 && g.pixelBits == 24) {
    btmX = 0;
    topX = 74;
  }
  g.topX = static_cast<std::int32_t>(topX * x / 300);
  g.btmX = static_cast<std::int32_t>(btmX * x / 300);
  if (g.pixelBits == 1) {
    g.topX &= ~7;
    g.btmX &= ~7;
  }
  std::int64_t skip = static_cast<std::int64_t>(skipMils) * g.ydpi / 1000;
  // The host's side-A start is unsigned: the skip must lift it to at least 1.
  if (skip > 0) skip = std::max<std::int64_t>(skip, 1 - (g.top + g.btm));
  g.skip = static_cast<std::uint32_t>(std::clamp<std::int64_t>(skip, 0, 0xFFFF));
  g.startB = std::max(g.top, 0);
  g.startA = g.skip ? g.top + g.btm + static_cast<std::int32_t>(g.skip) : 0;
  return g;
}

JobStream::JobStream(const Settings& settings, const JobGeometry& geometry, FedSheet first, SheetPicker picker)
    : settings_(settings), geo_(geometry), picker_(std::move(picker)), cur_(std::move(first)) {
  const std::int64_t w = geo_.widthPixels;
  mapA_ = {w - 1 - geo_.btmX, -1};
  mapB_ = {-static_cast<std::int64_t>(geo_.topX), 1};
  backingLine_.assign(geo_.widthBytes, settings_.backing);
  if (geo_.pixelBits == 1) std::fill(backingLine_.begin(), backingLine_.end(), settings_.backing > 128 ? 0xFF : 0x00);
}

bool JobStream::CaseOne() const {
  return geo_.multiPage && geo_.duplex && settings_.nextSheetBack && !cur_.last && geo_.lines > 150 &&
         geo_.skip > 0 && geo_.skip < geo_.lines;
}

bool JobStream::Advance() {
  if (cur_.last) {
    done_ = true;
    return false;
  }
  if (next_) {
    cur_ = std::move(*next_);
    next_.reset();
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
  const std::uint32_t maxLines = static_cast<std::uint32_t>(std::clamp(settings_.blockLines, 2, 255));
  const std::uint32_t half = maxLines / 2;
  for (;;) {
    if (done_) return Next::kEnd;
    const std::uint32_t total = geo_.lines, aTotal = geo_.skip + geo_.lines;
    const std::uint32_t reserve = CaseOne() ? geo_.skip : 0;
    *plan = {};
    plan->sheetNumber = static_cast<std::uint8_t>(cur_.number);
    plan->sensorBit7 = cur_.last ? 0x80 : 0;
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
      const std::uint32_t availA = aTotal - reserve;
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
          if (!picker_(&s)) return Next::kNoSheet;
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

std::uint32_t JobStream::LinesLeft() const {
  if (done_) return 0;
  std::uint32_t aTotal = geo_.skip + geo_.lines;
  std::uint32_t left = aTotal - std::min(aSent_, aTotal);
  if (geo_.duplex) left += geo_.lines - std::min(bSent_, geo_.lines);
  return left;
}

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
    return ReadPending(out, max);
  }
  if (pendingPos_ == pending_.size()) pending_.clear(), pendingPos_ = 0;
  return got;
}

void JobStream::RenderPlainLine(std::uint32_t n, std::uint8_t* out) {
  std::memcpy(out, backingLine_.data(), backingLine_.size());
  const Page* page = cur_.sheet.front.get();
  std::int64_t row = static_cast<std::int64_t>(geo_.yPos) + n - 1;
  if (page && row < page->HeightPx(geo_.ydpi)) RenderRow(page, *cur_.tone, row, mapB_, out);
}

void JobStream::RenderLine(const LineRef& ref, std::uint8_t* out) {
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
    map.base = -(geo_.topX + static_cast<std::int64_t>(geo_.xdpi) * 17 / 2 - wc);
  }
  RenderRow(page, *fs.tone, row, map, out);
}

void JobStream::RenderRow(const Page* page, const ToneTables& tone, std::int64_t row, const SideMap& map,
                          std::uint8_t* out) {
  const std::int64_t wp = page->WidthPx(geo_.xdpi), w = geo_.widthPixels;
  rgb_.resize(static_cast<std::size_t>(wp) * 3);
  page->RenderRow(static_cast<int>(row), geo_.xdpi, geo_.ydpi, rgb_.data());
  const std::uint32_t bits = geo_.pixelBits;
  const std::size_t bpp = bits == 48 ? 6 : bits == 24 ? 3 : bits == 16 ? 2 : 1;
  row_.resize(static_cast<std::size_t>(wp) * bpp);
  const std::uint16_t* s = rgb_.data();
  std::uint8_t* d = row_.data();
  const std::uint8_t *lr = tone.lut[0].data(), *lg = tone.lut[1].data(), *lb = tone.lut[2].data();
  for (std::int64_t i = 0; i < wp; ++i, s += 3) {
    std::uint32_t r = s[0], g = s[1], b = s[2];
    if (geo_.colour && !tone.identity) {
      auto mix = [&](int k) {
        std::int64_t v = (tone.coef[k] * r + tone.coef[k + 1] * g + tone.coef[k + 2] * b) >> tone.shift;
        return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, 65535));
      };
      std::uint32_t r2 = mix(0), g2 = mix(3), b2 = mix(6);
      r = r2, g = g2, b = b2;
    }
    if (geo_.colour) {
      if (bits == 24) {
        d[0] = lr[r], d[1] = lg[g], d[2] = lb[b];
        d += 3;
      } else {
        d[0] = static_cast<std::uint8_t>(r), d[1] = static_cast<std::uint8_t>(r >> 8);
        d[2] = static_cast<std::uint8_t>(g), d[3] = static_cast<std::uint8_t>(g >> 8);
        d[4] = static_cast<std::uint8_t>(b), d[5] = static_cast<std::uint8_t>(b >> 8);
        d += 6;
      }
      continue;
    }
    std::uint32_t y = (r * 19595 + g * 38470 + b * 7471 + 32768) >> 16;
    if (bits == 16) {
      d[0] = static_cast<std::uint8_t>(y), d[1] = static_cast<std::uint8_t>(y >> 8);
      d += 2;
    } else {
      *d++ = lg[y];
    }
  }
  // Device pixels p whose page column base + dir * p lies on the page.
  std::int64_t p0, p1;
  if (map.dir > 0) {
    p0 = std::max<std::int64_t>(0, -map.base);
    p1 = std::min<std::int64_t>(w, wp - map.base);
  } else {
    p0 = std::max<std::int64_t>(0, map.base - wp + 1);
    p1 = std::min<std::int64_t>(w, map.base + 1);
  }
  if (p0 >= p1) return;
  if (bits == 1) {
    for (std::int64_t p = p0; p < p1; ++p) {
      std::int64_t c = map.base + map.dir * p;
      std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (p & 7));
      if (row_[static_cast<std::size_t>(c)] > 128)
        out[p >> 3] |= mask;
      else
        out[p >> 3] &= static_cast<std::uint8_t>(~mask);
    }
    return;
  }
  if (map.dir > 0) {
    std::memcpy(out + p0 * bpp, row_.data() + (map.base + p0) * bpp, static_cast<std::size_t>(p1 - p0) * bpp);
    return;
  }
  const std::uint8_t* src = row_.data() + (map.base - p0) * bpp;
  std::uint8_t* dst = out + p0 * bpp;
  for (std::int64_t p = p0; p < p1; ++p, dst += bpp, src -= bpp) std::memcpy(dst, src, bpp);
}

}  // namespace lumora::emu
