/*
 * Runs a symmetric kernel along each line, fetching one upstream line at a time into a one-line
 * work buffer and writing the result to the caller's. Configure decides whether lines are filtered
 * or passed through and reserves that buffer, so it must run before reads; the close releases it.
 */
#include "pipeline/stages/conv_for2400.h"

#include <algorithm>
#include <cstring>

#include "pipeline/engine/keys.h"

TconvFor2400::TconvFor2400(RootSlot* pRoot) : TransformSW(pRoot), m_work(&m_descInput) { Provide(kConv2400Value); }

TconvFor2400::~TconvFor2400() { Unprovide(kConv2400Value); }

LONGLONG TconvFor2400::GetValue(LONG, LONGLONG*) { return 0; }

void TconvFor2400::PutValue(LONG nKey, LONGLONG llValue) {
  // Values outside 0 to 2 are ignored. Leaving or entering mode 0 needs a new Configure, which
  // decides the bypass.
  if (nKey == kConv2400Value && llValue >= 0 && llValue <= 2) m_nMode = static_cast<LONG>(llValue);
}

StageStatus TconvFor2400::Configure() {
  m_bBypass = m_nMode == 0 || m_descInput.layout != kLayoutWorking || IsBilevelFormat(m_descInput.format);
  m_nLines = 0;
  if (!m_bBypass && !m_work.Reserve(1)) return kStatusFailure;
  return kStatusOk;
}

StageStatus TconvFor2400::AfterClose() {
  m_work.Release();
  return kStatusOk;
}

void TconvFor2400::FilterLine(LONG nMode, const WORD* s, WORD* pOut, size_t nWidth, size_t c) {
  const size_t nSamples = nWidth * c;
  // The kernel's reach in samples. Neighbours lie c samples apart, so each colour is filtered with
  // its own kind.
  const size_t nEdge = (nMode == 1 ? 2 : 4) * c;
  if (nMode != 1 && nMode != 2) return;
  if (nSamples <= 2 * nEdge) {  // only the end copies
    std::memcpy(pOut, s, nSamples * sizeof(WORD));
    return;
  }
  std::memcpy(pOut, s, nEdge * sizeof(WORD));
  std::memcpy(pOut + nSamples - nEdge, s + nSamples - nEdge, nEdge * sizeof(WORD));
  for (size_t x = nEdge; x < nSamples - nEdge; ++x) {
    LONG v;
    if (nMode == 1) {
      // The weights of either mode sum to 8, so the shift by 3 keeps flat areas unchanged. A lone
      // 1000 among zeros gives 6000 >> 3 = 750 in mode 1 and 500 in mode 2. Negative weights can
      // overshoot at edges, hence the clamp. Input and output must not overlap, as later pixels
      // still read earlier inputs.
      v = (3 * s[x] + s[x - c] + s[x + c]) * 2 - s[x - 2 * c] - s[x + 2 * c];
    } else {
      v = 4 * s[x] + s[x - c] + s[x + c] + s[x - 2 * c] + s[x + 2 * c] + s[x - 3 * c] + s[x + 3 * c] - s[x - 4 * c] -
          s[x + 4 * c];
    }
    pOut[x] = static_cast<WORD>(std::clamp<LONG>(v >> 3, 0, 65535));
  }
}

StageStatus TconvFor2400::Read(LONG& nLines, LineBuffer* pBuffer) {
  if (m_bBypass) return Transform::Read(nLines, pBuffer);
  if (nLines < 0 || !pBuffer || !pBuffer->pData || !m_pUpstream) return kStatusBadArgument;
  const ULONG nStride = m_descOutput.bytesPerLine;
  const LONG nWanted = std::min(nLines, pBuffer->LinesThatFit(nStride));
  for (LONG i = 0; i < nWanted; ++i) {
    LONG nOne = 1;
    const StageStatus st = m_pUpstream->Read(nOne, &m_work);
    if (st) return st;
    // The upstream has no line to give now; the count reports those already filtered.
    if (nOne <= 0) {
      nLines = i;
      return kStatusOk;
    }
    FilterLine(m_nMode, reinterpret_cast<const WORD*>(m_work.pData),
               reinterpret_cast<WORD*>(pBuffer->pData + static_cast<size_t>(i) * nStride),
               static_cast<size_t>(std::max<LONG>(m_descInput.width, 0)), m_descInput.channels);
    ++m_nLines;
  }
  nLines = nWanted;
  return kStatusOk;
}
