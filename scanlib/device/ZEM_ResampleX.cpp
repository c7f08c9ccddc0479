// Horizontal area-averaging of one line: the carry walk of the algorithm,
// worked out once per geometry into a schedule of runs and weights, and for
// 8-bit downsampling run sixteen samples at a time with byte shuffles.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ZEM_ImgPrcs.h"
#include "ZEM_ResampleSchedule.h"

namespace {

// Unsigned division by one divisor fixed for a whole line, as a multiply:
// floor(n / d) for d below 65536 and n up to 65535 * d (a weighted sum of
// 16-bit samples whose weights add up to d), which covers every sum of the
// line operations. The multiplier exceeds 2^48 / d by less than 1, so the
// excess stays below n / 2^48 < 1 / d.
class FastDivider {
 public:
  explicit FastDivider(std::uint32_t d) : m_m((std::uint64_t{1} << 48) / d + 1) {}
  std::uint32_t operator()(std::uint32_t n) const { return static_cast<std::uint32_t>((n * m_m) >> 48); }

 private:
  std::uint64_t m_m;
};
constexpr std::uint32_t kFastDivisorLimit = 65536;

// The carry walk of the algorithm: take the next source pixel (the last one
// again once all are used); below a whole source step its weight is the
// destination resolution, else the step is closed with the rest and the
// carry opens the next output pixel.
void WalkTerms(DWORD dwDstRes, DWORD dwDstPixels, DWORD dwSrcRes, DWORD dwSrcPixels,
               std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>>* pTerms) {
  pTerms->assign(dwDstPixels, {});
  DWORD dwCarry = 0, dwOut = 0;
  for (DWORD j = 0; dwOut < dwDstPixels; ++j) {
    const std::uint32_t src = j < dwSrcPixels ? j : dwSrcPixels - 1;
    const DWORD d = dwCarry + dwDstRes;
    if (d < dwSrcRes) {
      (*pTerms)[dwOut].emplace_back(src, dwDstRes);
      dwCarry = d;
      continue;
    }
    (*pTerms)[dwOut].emplace_back(src, dwSrcRes - dwCarry);
    dwCarry = d - dwSrcRes;
    ++dwOut;
    if (dwCarry && dwOut < dwDstPixels) (*pTerms)[dwOut].emplace_back(src, dwCarry);
  }
}

// Empty when the line has fewer pixels than a run.
const XSchedule& ScheduleFor(DWORD dwDstRes, DWORD dwDstPixels, DWORD dwSrcRes, DWORD dwSrcPixels,
                             DWORD dwChannels) {
  thread_local XSchedule s;
  if (s.dwDstRes == dwDstRes && s.dwSrcRes == dwSrcRes && s.dwDstPixels == dwDstPixels &&
      s.dwSrcPixels == dwSrcPixels && s.dwChannels == dwChannels && s.dwTerms)
    return s;
  std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> terms;
  WalkTerms(dwDstRes, dwDstPixels, dwSrcRes, dwSrcPixels, &terms);
  // The terms of one output are consecutive pixels, but past the end the last
  // pixel is taken again: such terms add up into one on the last pixel.
  DWORD dwTerms = 1;
  for (auto& t : terms) {
    while (t.size() > 1 && t.back().first == t[t.size() - 2].first) {
      t[t.size() - 2].second += t.back().second;
      t.pop_back();
    }
    dwTerms = std::max<DWORD>(dwTerms, static_cast<DWORD>(t.size()));
  }
  s = XSchedule{};
  if (dwTerms > dwSrcPixels) return s;
  s = XSchedule{dwDstRes, dwSrcRes, dwDstPixels, dwSrcPixels, dwChannels, dwTerms, {}, {}};
  s.start.resize(dwDstPixels);
  s.weight.assign(std::size_t{dwDstPixels} * dwTerms, 0);
  for (DWORD k = 0; k < dwDstPixels; ++k) {
    // A run that would pass the line's end starts earlier; the pixels it
    // takes in front have weight 0, so what they hold (in place, outputs
    // already written) does not matter.
    const std::uint32_t first = std::min<std::uint32_t>(terms[k].front().first, dwSrcPixels - dwTerms);
    s.start[k] = first * dwChannels;
    for (const auto& term : terms[k]) s.weight[std::size_t{k} * dwTerms + (term.first - first)] = term.second;
  }
  return s;
}

// Output k is written after every pixel of its run was read, and later
// outputs use only source pixels from k on: the line may be resampled in place.
template <typename T, int kChannels, int kTerms>
void ResampleX(T* pDst, const T* pSrc, const XSchedule& s) {
  const FastDivider div(s.dwSrcRes);
  const std::uint32_t* pStart = s.start.data();
  const std::uint32_t* pW = s.weight.data();
  const DWORD dwTerms = kTerms ? kTerms : s.dwTerms;
  for (DWORD k = 0; k < s.dwDstPixels; ++k, pW += dwTerms) {
    const T* px = pSrc + pStart[k];
    std::uint32_t acc[kChannels] = {};
    for (DWORD t = 0; t < dwTerms; ++t)
      for (int c = 0; c < kChannels; ++c) acc[c] += pW[t] * px[t * kChannels + c];
    T* out = pDst + std::size_t{k} * kChannels;
    for (int c = 0; c < kChannels; ++c) out[c] = static_cast<T>(div(acc[c]));
  }
}

// The carry walk sample by sample, for lines too short for a run.
template <typename T, int kChannels>
void ResampleDirect(T* pDst, DWORD dwDstRes, DWORD dwDstPixels, const T* pSrc, DWORD dwSrcRes, DWORD dwSrcPixels) {
  std::uint32_t acc[kChannels] = {};
  DWORD dwCarry = 0, dwOut = 0;
  for (DWORD j = 0; dwOut < dwDstPixels; ++j) {
    const T* px = pSrc + std::size_t{j < dwSrcPixels ? j : dwSrcPixels - 1} * kChannels;
    const DWORD d = dwCarry + dwDstRes;
    if (d < dwSrcRes) {
      for (int c = 0; c < kChannels; ++c) acc[c] += dwDstRes * px[c];
      dwCarry = d;
      continue;
    }
    for (int c = 0; c < kChannels; ++c) {
      const std::uint32_t v = px[c];  // read before output dwOut (perhaps this pixel) is written
      pDst[std::size_t{dwOut} * kChannels + c] = static_cast<T>((acc[c] + (dwSrcRes - dwCarry) * v) / dwSrcRes);
      acc[c] = (d - dwSrcRes) * v;
    }
    dwCarry = d - dwSrcRes;
    ++dwOut;
  }
}

template <typename T, int kChannels>
void ResampleX(T* pDst, DWORD dwDstRes, DWORD dwDstPixels, const T* pSrc, DWORD dwSrcRes, DWORD dwSrcPixels) {
  const XSchedule& s = ScheduleFor(dwDstRes, dwDstPixels, dwSrcRes, dwSrcPixels, kChannels);
  if constexpr (sizeof(T) == 1) {
    if (s.dwTerms && ResampleX8Shuffled(pDst, pSrc, s)) return;
  }
  switch (s.dwTerms) {
    case 0: return ResampleDirect<T, kChannels>(pDst, dwDstRes, dwDstPixels, pSrc, dwSrcRes, dwSrcPixels);
    case 1: return ResampleX<T, kChannels, 1>(pDst, pSrc, s);
    case 2: return ResampleX<T, kChannels, 2>(pDst, pSrc, s);
    case 3: return ResampleX<T, kChannels, 3>(pDst, pSrc, s);
    default: return ResampleX<T, kChannels, 0>(pDst, pSrc, s);
  }
}

template <typename T>
void ResampleXChannels(BYTE* pDst, DWORD dwDstRes, DWORD dwDstPixels, const BYTE* pSrc, DWORD dwSrcRes,
                       DWORD dwSrcPixels, DWORD dwChannels) {
  T* d = reinterpret_cast<T*>(pDst);
  const T* s = reinterpret_cast<const T*>(pSrc);
  switch (dwChannels) {
    case 1: return ResampleX<T, 1>(d, dwDstRes, dwDstPixels, s, dwSrcRes, dwSrcPixels);
    case 3: return ResampleX<T, 3>(d, dwDstRes, dwDstPixels, s, dwSrcRes, dwSrcPixels);
    case 2: return ResampleX<T, 2>(d, dwDstRes, dwDstPixels, s, dwSrcRes, dwSrcPixels);
    case 4: return ResampleX<T, 4>(d, dwDstRes, dwDstPixels, s, dwSrcRes, dwSrcPixels);
    case 5: return ResampleX<T, 5>(d, dwDstRes, dwDstPixels, s, dwSrcRes, dwSrcPixels);
    case 6: return ResampleX<T, 6>(d, dwDstRes, dwDstPixels, s, dwSrcRes, dwSrcPixels);
    default: return;  // at most six channels
  }
}

}  // namespace

void CZEM_ImgPrcs::ResampleLineX(BYTE* pDst, DWORD dwDstRes, DWORD dwDstPixels, const BYTE* pSrc, DWORD dwSrcRes,
                                 DWORD dwSrcPixels, DWORD dwBitsPerChannel, DWORD dwChannels) {
  // Resolutions from 65536 on would overflow the 32-bit accumulators.
  if (!pDst || !pSrc || dwSrcRes == 0 || dwDstRes == 0 || dwSrcPixels == 0 || dwSrcRes >= kFastDivisorLimit ||
      dwDstRes >= kFastDivisorLimit)
    return;
  if (dwBitsPerChannel == 8)
    ResampleXChannels<BYTE>(pDst, dwDstRes, dwDstPixels, pSrc, dwSrcRes, dwSrcPixels, dwChannels);
  else
    ResampleXChannels<WORD>(pDst, dwDstRes, dwDstPixels, pSrc, dwSrcRes, dwSrcPixels, dwChannels);
}
