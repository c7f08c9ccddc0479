/*
 * Adds a high-pass, worked out along the line on square roots of the samples, back to the image.
 * Key changes set modes, reference channel and thresholds; Configure turns mode and resolution
 * into spacing and strength and builds the two lookup tables that FilterLine needs. FilterLine
 * takes the middle one of five rows to roots, finds one delta per pixel from the reference channel
 * and squares the result back. With a restriction on, Restrict derives the channels from local
 * means instead. AfterClose frees the tables, so Configure has to run again before more lines are
 * filtered.
 */
#include "pipeline/stages/de_echo.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "pipeline/engine/keys.h"
#include "win/modules.h"
#include "win/profile.h"

namespace {

// Spacing and strength by mode (1 or 2) and horizontal resolution: the first
// row whose lower bound the resolution exceeds.
struct EchoStep {
  // The bound is exclusive: 300 dpi is not above 300 and so takes the 200 row, where mode 2 has a
  // spacing of 1 and a strength of 1.0.
  LONG nAbove;  // dpi
  LONG nSpacing[2];
  double dStrength[2];
};
constexpr EchoStep kEchoSteps[] = {
    {1200, {1, 3}, {4.0, 2.5}}, {600, {1, 2}, {2.0, 2.0}},   {300, {1, 1}, {1.0, 2.0}},
    {200, {1, 1}, {0.5, 1.0}},  {150, {1, 1}, {0.333, 0.75}}, {100, {1, 1}, {0.25, 0.5}},
    {75, {1, 1}, {0.16, 0.375}}, {-2147483647 - 1, {1, 1}, {0.125, 0.25}},
};

// Text that does not start with a number becomes 0, so the caller has to check the range; the
// default stands in only when the file or the key is missing.
LONG ReadSetting(const std::string& path, LPCSTR pKey, LPCSTR pDefault) {
  char szText[261] = {};
  GetPrivateProfileStringA("Streak", pKey, pDefault, szText, sizeof(szText), path.c_str());
  return static_cast<LONG>(std::strtol(szText, nullptr, 10));
}

// The folder of the loaded module "kqscanapp", else of the running program,
// with "\streak.ini".
std::string SettingsPath() {
  char szModule[261] = {};
  HMODULE hModule = GetModuleHandleA("kqscanapp");
  DWORD n = GetModuleFileNameA(hModule, szModule, sizeof(szModule) - 1);
  if (n == 0 && hModule) n = GetModuleFileNameA(nullptr, szModule, sizeof(szModule) - 1);
  std::string path(szModule, std::min<DWORD>(n, sizeof(szModule) - 1));
  const size_t nSlash = path.find_last_of('\\');
  path.resize(nSlash == std::string::npos ? 0 : nSlash);
  return path + "\\streak.ini";
}

// The clamp comes before the cast because converting a double outside the range of LONG is
// undefined. Its limits lie one step beyond a WORD, so Clamp16 still saturates: 70000.0 becomes
// 65536 and then 65535.
inline LONG Floor(double v) { return static_cast<LONG>(std::floor(std::clamp(v, -1.0, 65536.0))); }
inline WORD Clamp16(LONG v) { return static_cast<WORD>(std::clamp<LONG>(v, 0, 65535)); }

}  // namespace

TdeEcho::TdeEcho(RootSlot* pRoot) : Tbuf5(pRoot) {
  ListenSync(kDeEchoParam2);
  ListenSync(kDeEchoParam1);
  for (LONG nKey = kDeEchoKernel1; nKey <= kDeEchoKernel4; ++nKey) ListenSync(nKey);
  ReadSettings();
}

TdeEcho::~TdeEcho() {
  Unlisten(kDeEchoParam1);
  Unlisten(kDeEchoParam2);
  for (LONG nKey = kDeEchoKernel1; nKey <= kDeEchoKernel4; ++nKey) Unlisten(nKey);
}

void TdeEcho::ReadSettings() {
  const std::string path = SettingsPath();
  m_nUseRestrictions = ReadSetting(path, "Use Restrictions", "2");
  if (m_nUseRestrictions < 0 || m_nUseRestrictions > 5) m_nUseRestrictions = 2;
  m_nWindowSize = ReadSetting(path, "Destreak kernel size", "5");
  if (m_nWindowSize != 3 && m_nWindowSize != 5) m_nWindowSize = 5;
}

void TdeEcho::OnKeyChanged(LONG nKey) {
  const LONG v = static_cast<LONG>(Get(nKey));
  switch (nKey) {
    case kDeEchoParam1: m_nTransparencyMode = v >= 0 && v <= 2 ? v : 0; break;
    case kDeEchoParam2: m_nReflectiveMode = v >= 0 && v <= 2 ? v : 0; break;
    case kDeEchoKernel1:
      // Values 1 to 3 select channel 0 to 2; any other value switches the filter off and keeps the
      // last reference. FilterLine reads the reference afresh for each line, whereas the switch
      // counts only from the next Configure.
      m_bEnabled = v >= 1 && v <= 3;
      if (m_bEnabled) m_nReference = v - 1;
      break;
    case kDeEchoKernel2:
      m_bRestricted = v >= 1 && v <= 3;
      if (m_bRestricted) m_nRestrictionMode = v - 1;
      break;
    case kDeEchoKernel3: m_nEdgeThreshold = std::max<LONG>(v, 0); break;
    case kDeEchoKernel4: m_nLevelThreshold = std::max<LONG>(v, 0); break;
    default: break;
  }
}

void TdeEcho::FreeWork() {
  m_pLowPass.reset();
  m_pRootLine.reset();
  m_pSquare.reset();
  m_pRoot.reset();
}

StageStatus TdeEcho::Configure() {
  const ImageDescriptor& d = m_descInput;
  const bool bTransparency = Get(kTransparencyScan) != 0;
  const LONG nMode = bTransparency ? m_nTransparencyMode : m_nReflectiveMode;
  // Width 9 is the least that leaves a pixel between the margins of 2a at spacing 2 (4 + 1 + 4).
  // At spacing 3 the margins take 12, so FilterLine copies lines of 9 to 12 pixels unchanged.
  m_bPassThrough = !m_bEnabled || nMode == 0 || d.layout != kLayoutWorking || d.format == kFormatBilevel ||
                   d.format == kFormatBilevel2 || d.width < 9;
  m_nSpacing = nMode;
  if (nMode == 1 || nMode == 2) {
    const EchoStep* pStep = kEchoSteps;
    while (d.xResolution <= pStep->nAbove) ++pStep;
    m_nSpacing = pStep->nSpacing[nMode - 1];
    m_dStrength = pStep->dStrength[nMode - 1];
  }
  // The weights add up to 1, so on an even stretch the low-pass equals the signal and the
  // high-pass vanishes.
  m_aWeight[0] = m_aWeight[4] = 0.138;
  m_aWeight[1] = m_aWeight[3] = 0.222;
  m_aWeight[2] = 0.28;
  m_nLineCount = 0;
  if (!m_bPassThrough) {
    const size_t nWidth = static_cast<size_t>(d.width);
    m_pLowPass.reset(new (std::nothrow) double[nWidth]);
    m_pRootLine.reset(new (std::nothrow) WORD[d.bytesPerLine / 2]);
    m_pSquare.reset(new (std::nothrow) WORD[65536]);
    m_pRoot.reset(new (std::nothrow) WORD[65536]);
    if (!m_pLowPass || !m_pRootLine || !m_pSquare || !m_pRoot) {
      FreeWork();
      return kStatusFailure;
    }
    // The root table spreads dark levels over more steps and the square table undoes it: 16384
    // gives 32768, and that gives 16384 again. Both truncate, so some values return lower: 2 gives
    // 362, then 1.
    for (ULONG i = 0; i < 65536; ++i) {
      m_pSquare[i] = static_cast<WORD>(static_cast<unsigned long long>(i) * i / 65536);
      m_pRoot[i] = static_cast<WORD>(std::sqrt(static_cast<double>(i) * 65536.0));
    }
  }
  return Tbuf5::Configure();
}

StageStatus TdeEcho::AfterClose() {
  FreeWork();
  return Tbuf5::AfterClose();
}

// Works on root values until the last line. The delta comes from the reference channel even where
// blue is the base, as with green in restriction mode 2.
void TdeEcho::Restrict(WORD* pOut, const WORD* pRoot, size_t x, double dDelta, const Means& mean) const {
  const WORD* Sq = m_pSquare.get();
  const LONG nRef = m_nReference;
  const double C[3] = {static_cast<double>(pRoot[3 * x]), static_cast<double>(pRoot[3 * x + 1]),
                       static_cast<double>(pRoot[3 * x + 2])};
  double v[3];
  const double w = C[nRef] + dDelta;
  // The reference moves by the delta and the others follow at the distance of their local means:
  // with the reference at 30500 after the delta and means of 29000 for it and 28000 for the other
  // channel, the other becomes 29500.
  if (nRef == 0 || (nRef == 1 && m_nRestrictionMode != 2)) {
    for (int c = 0; c < 3; ++c) v[c] = c == nRef ? w : w + (mean.m[c] - mean.m[nRef]);  // shifted
  } else {
    const double B = C[2];
    const LONG nBlueMean = mean.m[2];
    auto passesLevelTest = [&](int c) {  // the test of U = 2
      const LONG nGap = std::abs(mean.m[c] - static_cast<LONG>(C[c]));
      // An edge threshold of 0 makes the test fail for every pixel, since the gap is never
      // negative.
      return (mean.m[c] < nBlueMean || mean.m[c] < m_nLevelThreshold) && nGap < m_nEdgeThreshold;
    };
    const LONG U = m_nUseRestrictions;
    v[2] = B + dDelta;
    if (nRef == 1 && (U == 4 || U == 5)) {
      // Red and green are decided together here: if one fails, both keep their own value plus the
      // delta. If both pass, mode 4 rebuilds them from blue without the delta.
      const bool bBoth = passesLevelTest(0) && passesLevelTest(1);
      for (int c = 0; c < 2; ++c) v[c] = C[c] + dDelta;  // own
      if (bBoth && U == 4) {
        for (int c = 0; c < 2; ++c) v[c] = (mean.m[c] - nBlueMean) + B;
        v[2] = B;
      } else if (bBoth) {
        v[0] = v[1] = v[2] = 65535;  // shows where the restriction acts
      }
    } else {
      for (int c = 0; c < 2; ++c) {
        const LONG nGap = std::abs(mean.m[c] - static_cast<LONG>(C[c]));
        bool bBased;
        switch (U) {
          case 0: bBased = true; break;
          case 1: bBased = nGap < m_nEdgeThreshold; break;
          case 3: bBased = C[c] < mean.m[c] && nGap < m_nEdgeThreshold; break;
          default: bBased = passesLevelTest(c); break;
        }
        // With a red mean of 20000, a blue mean of 21000, blue at 22000 and a delta of 100, red
        // becomes 21100.
        v[c] = bBased ? (mean.m[c] - nBlueMean) + B + dDelta : C[c] + dDelta;
      }
    }
  }
  for (int c = 0; c < 3; ++c) pOut[3 * x + c] = Sq[Clamp16(Floor(v[c]))];
}

int TdeEcho::FilterLine(WORD* pOut, WORD* pRow0, WORD* pRow1, WORD* pRow2, WORD* pRow3, WORD* pRow4) {
  const ImageDescriptor& d = m_descInput;
  if (d.layout != kLayoutWorking || !m_pRootLine) return 1;
  const size_t nChannels = d.channels;
  const size_t nWidth = static_cast<size_t>(d.width);
  const size_t nSamples = nWidth * nChannels;
  const WORD* Rt = m_pRoot.get();
  const WORD* Sq = m_pSquare.get();
  WORD* pRoot = m_pRootLine.get();
  for (size_t i = 0; i < nSamples; ++i) pRoot[i] = Rt[pRow2[i]];
  std::memcpy(pOut, pRow2, nSamples * sizeof(WORD));  // the 2a pixels at each end stay
  const size_t a = static_cast<size_t>(std::max<LONG>(m_nSpacing, 1));
  const size_t nRefOffset = nChannels == 3 ? static_cast<size_t>(m_nReference) : 0;
  auto R = [&](size_t x) { return static_cast<double>(pRoot[x * nChannels + nRefOffset]); };
  double* lp = m_pLowPass.get();
  for (size_t x = 0; x < nWidth; ++x) {
    // Within 2a of either end the five taps would leave the line, so the low-pass takes the sample
    // itself and the high-pass there is zero.
    if (x >= 2 * a && x + 2 * a < nWidth)
      lp[x] = m_aWeight[0] * R(x - 2 * a) + m_aWeight[1] * R(x - a) + m_aWeight[2] * R(x) + m_aWeight[3] * R(x + a) +
              m_aWeight[4] * R(x + 2 * a);
    else
      lp[x] = R(x);
  }
  const bool bRestrict = nChannels == 3 && m_bRestricted;
  // Local means of the root values: running sums of per-column quotients.
  WORD* aRows[5] = {pRow0, pRow1, pRow2, pRow3, pRow4};
  const int nHalf = m_nWindowSize == 3 ? 1 : 2;
  const LONG nArea = (2 * nHalf + 1) * (2 * nHalf + 1);
  // Dividing each column by the whole window area lets the mean slide by adding one column and
  // subtracting another. Truncation can leave it a little low: in a 3 x 3 window of 100s each
  // column gives 300 / 9 = 33, and the mean is 99.
  auto column = [&](size_t xc, int c) {
    LONG nSum = 0;
    for (int r = 2 - nHalf; r <= 2 + nHalf; ++r) nSum += Rt[aRows[r][xc * 3 + c]];
    return nSum / nArea;
  };
  Means means{};
  // Seeds the first window without its rightmost column; the pixel loop adds that column before it
  // uses the means and takes the leftmost off afterwards.
  if (bRestrict && 2 * a + nHalf < nWidth) {
    for (int c = 0; c < 3; ++c)
      for (size_t xc = 2 * a - nHalf; xc < 2 * a + nHalf; ++xc) means.m[c] += column(xc, c);
  }
  for (size_t x = 2 * a; x + 2 * a < nWidth; ++x) {
    const double f = R(x);
    const double g[3] = {std::abs(f - lp[x - a]), std::abs(f - lp[x]), std::abs(f - lp[x + a])};
    const double m = std::min({g[0], g[1], g[2]});
    double o[3];
    // A gap up to 2 above the smallest keeps full weight; one 5 above it gets 3 / 6 = 0.5. The
    // smallest itself weighs 1, so the divisor n is at least 1.
    for (int k = 0; k < 3; ++k) o[k] = std::min(1.0, 3.0 / (g[k] - m + 1));
    const double n = o[0] + o[1] + o[2];
    const double dDelta =
        m_dStrength * (o[0] / n * (R(x - a) - lp[x - a]) + o[1] / n * (f - lp[x]) + o[2] / n * (R(x + a) - lp[x + a]));
    if (!bRestrict) {
      for (size_t c = 0; c < nChannels; ++c) {
        const size_t i = x * nChannels + c;
        pOut[i] = Sq[Clamp16(Floor(pRoot[i] + dDelta))];
      }
      continue;
    }
    for (int c = 0; c < 3; ++c) means.m[c] += column(x + nHalf, c);
    Restrict(pOut, pRoot, x, dDelta, means);
    for (int c = 0; c < 3; ++c) means.m[c] -= column(x - nHalf, c);
  }
  ++m_nLineCount;
  return 1;
}
