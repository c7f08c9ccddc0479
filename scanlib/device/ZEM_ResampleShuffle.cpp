// 8-bit horizontal downsampling sixteen output samples at a time. Every
// weight of a schedule is a multiple of g = gcd(source, destination
// resolution); divided by g they sum to Q = source / g per output, so for Q up
// to 257 a sum of 8-bit samples fits 16 bits. For each output vector the
// samples of each run pixel are gathered from a few 16-byte source chunks with
// byte shuffles, weighted, summed and divided by Q exactly.
#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>

#include "ZEM_ResampleSchedule.h"

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>

namespace {

constexpr DWORD kLanes = 16;
constexpr DWORD kMaxChunks = 4;  // source bytes per output vector: up to 64
constexpr DWORD kMaxTerms = 4;
constexpr std::uint32_t kMaxDivisor = 257;  // 255 * 257 = 65535

struct alignas(16) Lanes8 {
  std::array<std::uint8_t, kLanes> b;
};
struct alignas(16) Lanes16 {
  std::array<std::uint16_t, 8> w;
};

// floor(n / Q) for any 16-bit n as mulhi, subtract, add and shifts
// (round-down division by an invariant integer with an N+1-bit multiplier).
struct Divider16 {
  std::uint16_t wMagic = 0;
  int iShift = 0;  // ceil(log2 Q) - 1
  Divider16() : Divider16(2) {}
  explicit Divider16(std::uint32_t q) {
    int l = 0;
    while ((1u << l) < q) ++l;
    wMagic = static_cast<std::uint16_t>(((std::uint64_t{1} << 16) * ((1u << l) - q)) / q + 1);
    iShift = l - 1;
  }
};

struct XShufflePlan {
  DWORD dwDstRes = 0, dwSrcRes = 0, dwDstPixels = 0, dwSrcPixels = 0, dwChannels = 0;
  bool bUsable = false;
  DWORD dwTerms = 0, dwChunks = 0, dwVectors = 0;
  std::uint32_t dwGcd = 1, dwDivisor = 1;
  Divider16 div;
  std::vector<std::uint32_t> base;  // [v]: first source sample of the vector's chunks
  std::vector<Lanes8> masks;        // [(v * T + t) * N + j]: shuffle of chunk j for run pixel t
  std::vector<Lanes16> weights;     // [(v * T + t) * 2 + half]
};

bool SamePlan(const XShufflePlan& p, const XSchedule& s) {
  return p.dwDstRes == s.dwDstRes && p.dwSrcRes == s.dwSrcRes && p.dwDstPixels == s.dwDstPixels &&
         p.dwSrcPixels == s.dwSrcPixels && p.dwChannels == s.dwChannels && p.dwTerms == s.dwTerms;
}

std::uint32_t SourceSample(const XSchedule& s, DWORD i, DWORD t) {
  return s.start[i / s.dwChannels] + t * s.dwChannels + i % s.dwChannels;
}

const XShufflePlan& PlanFor(const XSchedule& s) {
  thread_local XShufflePlan p;
  if (SamePlan(p, s)) return p;
  p = XShufflePlan{};
  p.dwDstRes = s.dwDstRes, p.dwSrcRes = s.dwSrcRes, p.dwDstPixels = s.dwDstPixels;
  p.dwSrcPixels = s.dwSrcPixels, p.dwChannels = s.dwChannels, p.dwTerms = s.dwTerms;
  const DWORD T = s.dwTerms, C = s.dwChannels;
  p.dwGcd = std::gcd(s.dwDstRes, s.dwSrcRes);
  p.dwDivisor = s.dwSrcRes / p.dwGcd;
  // Downsampling only: then every used source sample lies at or after its
  // output sample, which is what makes the vectors safe in place.
  if (s.dwDstRes >= s.dwSrcRes || p.dwDivisor > kMaxDivisor || T == 0 || T > kMaxTerms) return p;
  const std::uint64_t qwSamples = std::uint64_t{s.dwDstPixels} * C;
  const std::uint64_t qwSrcSamples = std::uint64_t{s.dwSrcPixels} * C;
  const DWORD dwFull = static_cast<DWORD>(qwSamples / kLanes);

  // Chunks per vector: the widest span of any vector, the same for all.
  DWORD N = 1;
  for (DWORD v = 0; v < dwFull; ++v) {
    const std::uint32_t lo = SourceSample(s, v * kLanes, 0), hi = SourceSample(s, v * kLanes + kLanes - 1, T - 1);
    N = std::max<DWORD>(N, (hi - lo) / kLanes + 1);
  }
  if (N > kMaxChunks) return p;
  // Vectors whose chunks stay inside the source line; the rest go sample by sample.
  DWORD V = 0;
  while (V < dwFull && SourceSample(s, V * kLanes, 0) + std::uint64_t{N} * kLanes <= qwSrcSamples) ++V;

  p.dwChunks = N, p.dwVectors = V, p.div = Divider16(p.dwDivisor);
  p.base.resize(V);
  p.masks.assign(std::size_t{V} * T * N, Lanes8{});
  p.weights.assign(std::size_t{V} * T * 2, Lanes16{});
  for (DWORD v = 0; v < V; ++v) {
    const std::uint32_t base = SourceSample(s, v * kLanes, 0);
    p.base[v] = base;
    for (DWORD t = 0; t < T; ++t)
      for (DWORD l = 0; l < kLanes; ++l) {
        const DWORD i = v * kLanes + l;
        const std::uint32_t off = SourceSample(s, i, t) - base;
        for (DWORD j = 0; j < N; ++j)
          p.masks[(std::size_t{v} * T + t) * N + j].b[l] =
              off / kLanes == j ? static_cast<std::uint8_t>(off % kLanes) : 0x80;  // 0x80: a zero lane
        p.weights[(std::size_t{v} * T + t) * 2 + l / 8].w[l % 8] =
            static_cast<std::uint16_t>(s.weight[std::size_t{i / C} * T + t] / p.dwGcd);
      }
  }
  p.bUsable = true;
  return p;
}

__attribute__((target("ssse3"))) __m128i Divide(__m128i n, const Divider16& d) {
  const __m128i t = _mm_mulhi_epu16(n, _mm_set1_epi16(static_cast<short>(d.wMagic)));
  const __m128i sum = _mm_add_epi16(t, _mm_srli_epi16(_mm_sub_epi16(n, t), 1));
  return _mm_srl_epi16(sum, _mm_cvtsi32_si128(d.iShift));
}

__attribute__((target("ssse3"))) void RunVectors(BYTE* pDst, const BYTE* pSrc, const XShufflePlan& p) {
  const DWORD T = p.dwTerms, N = p.dwChunks;
  const __m128i zero = _mm_setzero_si128();
  const Lanes8* pMask = p.masks.data();
  const Lanes16* pWeight = p.weights.data();
  for (DWORD v = 0; v < p.dwVectors; ++v) {
    __m128i chunk[kMaxChunks];
    for (DWORD j = 0; j < N; ++j)
      chunk[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSrc + p.base[v] + j * kLanes));
    __m128i lo = zero, hi = zero;
    for (DWORD t = 0; t < T; ++t, pWeight += 2) {
      __m128i a = zero;
      for (DWORD j = 0; j < N; ++j, ++pMask)
        a = _mm_or_si128(a, _mm_shuffle_epi8(chunk[j], _mm_load_si128(reinterpret_cast<const __m128i*>(pMask))));
      lo = _mm_add_epi16(lo, _mm_mullo_epi16(_mm_unpacklo_epi8(a, zero),
                                             _mm_load_si128(reinterpret_cast<const __m128i*>(pWeight))));
      hi = _mm_add_epi16(hi, _mm_mullo_epi16(_mm_unpackhi_epi8(a, zero),
                                             _mm_load_si128(reinterpret_cast<const __m128i*>(pWeight + 1))));
    }
    // Every source byte this vector needs is loaded before its output is stored.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pDst + v * kLanes),
                     _mm_packus_epi16(Divide(lo, p.div), Divide(hi, p.div)));
  }
}

bool HasShuffles() {
  static const bool bHas = __builtin_cpu_supports("ssse3");
  return bHas;
}

}  // namespace

BOOL ResampleX8Shuffled(BYTE* pDst, const BYTE* pSrc, const XSchedule& s) {
  if (!HasShuffles()) return FALSE;
  const XShufflePlan& p = PlanFor(s);
  if (!p.bUsable) return FALSE;
  RunVectors(pDst, pSrc, p);
  // The tail: later samples read only source samples at or after their own.
  const DWORD T = s.dwTerms;
  const std::uint64_t qwSamples = std::uint64_t{s.dwDstPixels} * s.dwChannels;
  for (std::uint64_t i = std::uint64_t{p.dwVectors} * kLanes; i < qwSamples; ++i) {
    const DWORD k = static_cast<DWORD>(i / s.dwChannels);
    std::uint32_t acc = 0;
    for (DWORD t = 0; t < T; ++t)
      acc += s.weight[std::size_t{k} * T + t] / p.dwGcd * pSrc[SourceSample(s, static_cast<DWORD>(i), t)];
    pDst[i] = static_cast<BYTE>(acc / p.dwDivisor);
  }
  return TRUE;
}

#else

BOOL ResampleX8Shuffled(BYTE*, const BYTE*, const XSchedule&) { return FALSE; }

#endif
