/*
 * Sharpens the middle row of a window by adding a table response for the second difference in each
 * of four directions. Configure picks gain and threshold, fills the response table and builds a
 * matched pair of tone maps; FilterLine then works by lookup until AfterClose frees the maps.
 * Changed parameter keys reach the table at the next Configure.
 */
#include "pipeline/stages/bisel_sharp5.h"

#include <algorithm>
#include <new>

#include "pipeline/engine/keys.h"

namespace {
// This is 2 * 131071 + 1: with 16-bit samples, p + q - 2a runs from -131070 to 131070, so an index
// offset by 131071 stays inside.
constexpr LONG kResponseSize = 262143;

// (gain, threshold) of the fixed pairs, by level 0 .. 4.
constexpr double kFixedPairs[5][2] = {{0.5, 4.0}, {1.0, 4.0}, {1.5, 5.0}, {2.0, 5.0}, {2.5, 5.0}};
}  // namespace

TbiselSharp5::TbiselSharp5(RootSlot* pRoot) : Tsharp(pRoot), m_response(kResponseSize, 0) {
  ListenSync(kBiselSharpParam1);
  ListenSync(kBiselSharpParam2);
}

TbiselSharp5::~TbiselSharp5() {
  Unlisten(kBiselSharpParam1);
  Unlisten(kBiselSharpParam2);
}

void TbiselSharp5::OnKeyChanged(LONG nKey) {
  if (nKey == kBiselSharpParam1) m_dBaseGain = GetDouble(kBiselSharpParam1);
  else if (nKey == kBiselSharpParam2) m_dLimit = GetDouble(kBiselSharpParam2);
}

// With b0 = 0, k = 1, t = 4 and M = 70, D = 512 gives g = 2 and a response of 0, while D = 2560
// gives g = 10, v = -6 and the entry -170. A centre darker than its neighbours is thus pushed
// darker still, by at most M before scaling; negative D mirrors this.
void TbiselSharp5::BuildResponse(double k, double t) {
  const double b0 = m_dBaseGain, M = m_dLimit;
  for (LONG D = -131071; D <= 131071; ++D) {
    const double g = D / 256.0;
    const double v = D < 0 ? std::max(b0 * g, std::min(M, (-g - t) * k - b0 * t))
                           : std::min(b0 * g, std::max(-M, (t - g) * k + b0 * t));
    m_response[D + 131071] = static_cast<LONG>(v / 9 * 256);
  }
}

StageStatus TbiselSharp5::Configure() {
  const ImageDescriptor& in = m_descInput;
  m_bPassThrough = !(in.layout == kLayoutWorking && !IsBilevelFormat(in.format) && Get(kSharpMapSource) != 0);
  m_bActive = !m_bPassThrough;
  if (m_bPassThrough) return Tbuf5::Configure();
  const LONG nLevel = m_nLevel >= 1 && m_nLevel <= 4 ? m_nLevel : 0;
  if (Get(kSourceValue20335)) {
    m_dGain = kFixedPairs[nLevel][0];
    m_dThreshold = kFixedPairs[nLevel][1];
  } else {
    m_dGain = GetDouble(kBiselSharpCoef1 + nLevel);
    m_dThreshold = GetDouble(kBiselSharpCoef6 + nLevel);
  }
  // A doubled threshold, such as 8 for 4, leaves larger differences untouched.
  if (Get(kTransparencyScan)) m_dThreshold *= 2;
  BuildResponse(m_dGain, m_dThreshold);
  m_pEncode.reset(new (std::nothrow) Ttonemap(65536));
  m_pDecode.reset(new (std::nothrow) Ttonemap(65536));
  if (!m_pEncode || !m_pDecode || !m_pEncode->Entries() || !m_pDecode->Entries()) return kStatusFailure;
  m_pEncode->SetGammaWithToe(2.2, 4);
  // Inverting the finished encoding curve keeps the two maps matched, so the curve has to be set
  // first.
  m_pDecode->Invert(*m_pEncode);
  return Tbuf5::Configure();
}

StageStatus TbiselSharp5::AfterClose() {
  m_pEncode.reset();
  m_pDecode.reset();
  return Tsharp::AfterClose();
}

// The lines are encoded sample by sample as they are used, and stay as they are.
int TbiselSharp5::FilterLine(WORD* pOut, WORD*, WORD* pRow1, WORD* pRow2, WORD* pRow3, WORD*) {
  const ImageDescriptor& in = m_descInput;
  if (m_bPassThrough || !m_pEncode || !m_pDecode) return 0;
  const int n = in.channels == 3 ? 3 : 1;
  const LONG nSamples = in.width * n;
  const WORD* E = m_pEncode->Entries();
  const WORD* X = m_pDecode->Entries();
  const LONG* T = m_response.data() + 131071;
  // The end pixels lack a neighbour on one side and are copied raw, with no decoding, because the
  // rows were never encoded.
  for (LONG i = 0; i < std::min<LONG>(n, nSamples); ++i) {
    pOut[i] = pRow2[i];
    pOut[nSamples - 1 - i] = pRow2[nSamples - 1 - i];
  }
  for (LONG i = n; i < nSamples - n; ++i) {
    const LONG a = E[pRow2[i]];
    // Stepping by n compares samples of the same channel; the sum can leave the 16-bit range, so
    // it is clamped before it indexes the decoding map.
    const LONG sum = a + T[E[pRow1[i - n]] + E[pRow3[i + n]] - 2 * a] + T[E[pRow1[i]] + E[pRow3[i]] - 2 * a] +
                     T[E[pRow1[i + n]] + E[pRow3[i - n]] - 2 * a] + T[E[pRow2[i - n]] + E[pRow2[i + n]] - 2 * a];
    pOut[i] = X[std::clamp<LONG>(sum, 0, 65535)];
  }
  return 1;
}
