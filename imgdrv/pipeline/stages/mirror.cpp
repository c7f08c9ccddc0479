/*
 * Swaps the pixels of each buffered line end for end, in place, after the base stage has processed
 * the lines. Two flags decide whether this happens: one toggled through the keys, one derived from
 * the transparency keys. They are combined by exclusive or, so two mirrorings cancel out. OnOpen
 * stores the result in m_bActive, and ProcessLines looks only at that, so a key changed after the
 * open does not alter lines already under way.
 */
#include "pipeline/stages/mirror.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "pipeline/engine/keys.h"

namespace {

// Entry i holds the bits of i in reverse order: 0x01 gives 0x80 and 0x06 gives 0x60.
constexpr std::array<BYTE, 256> MakeBitReversal() {
  std::array<BYTE, 256> table{};
  for (int i = 0; i < 256; ++i) {
    int r = 0;
    for (int b = 0; b < 8; ++b)
      if (i & (1 << b)) r |= 0x80 >> b;
    table[i] = static_cast<BYTE>(r);
  }
  return table;
}
constexpr std::array<BYTE, 256> kBitReversal = MakeBitReversal();

// N is the number of samples per pixel. Samples are swapped with their counterparts in the other
// pixel, so the channel order within a pixel survives. The middle pixel of an odd width stays
// where it is.
template <int N>
void MirrorSamples(WORD* pLine, LONG nWidth) {
  for (LONG i = 0, j = nWidth - 1; i < j; ++i, --j)
    for (int k = 0; k < N; ++k) std::swap(pLine[i * N + k], pLine[j * N + k]);
}

}  // namespace

void MirrorBilevelLine(BYTE* pLine, LONG nWidth) {
  if (nWidth <= 0) return;
  const LONG nBytes = (nWidth + 7) / 8;
  std::reverse(pLine, pLine + nBytes);
  for (LONG i = 0; i < nBytes; ++i) pLine[i] = kBitReversal[pLine[i]];
  // A width that is no multiple of 8 has brought the last byte's spare bits to
  // the front: shift the pixels back to the start of the line.
  const int nSpare = static_cast<int>(nBytes * 8 - nWidth);
  if (nSpare == 0) return;
  // For a width of 10, nSpare is 6: each byte moves its low 2 bits to the top and takes the upper
  // 6 bits of the next byte. The loop must run upwards, because it reads the next byte before that
  // one is shifted.
  for (LONG i = 0; i + 1 < nBytes; ++i)
    pLine[i] = static_cast<BYTE>((pLine[i] << nSpare) | (pLine[i + 1] >> (8 - nSpare)));
  pLine[nBytes - 1] = static_cast<BYTE>(pLine[nBytes - 1] << nSpare);
}

Tmirror::Tmirror(RootSlot* pRoot) : TransformSW(pRoot) { Tmirror::RegisterKeys(); }

Tmirror::~Tmirror() { Tmirror::UnregisterKeys(); }

void Tmirror::RegisterKeys() {
  Provide(kMirrorEffective);
  Provide(kMirror);
  Provide(kCmdMirrorToggle);
  Provide(kMirrorRect);
  Listen(kCmdRotateRestore20201);
  ListenSync(kTransparencyScan);
}

void Tmirror::UnregisterKeys() {
  Unprovide(kMirrorEffective);
  Unprovide(kMirror);
  Unprovide(kCmdMirrorToggle);
  Unprovide(kMirrorRect);
  Unlisten(kCmdRotateRestore20201);
  Unlisten(kTransparencyScan);
}

LONGLONG Tmirror::GetValue(LONG nKey, LONGLONG*) {
  if (nKey == kMirrorEffective) return (m_bMirror ^ m_bTransparencyMirror) & 1;
  if (nKey == kMirror) return m_bMirror;
  return 0;
}

void Tmirror::PutValue(LONG nKey, LONGLONG llValue) {
  if (nKey == kMirror) {
    // The value is not stored here. The toggle command is raised only if the requested state
    // differs from the current one, so writing the same value twice does not flip the image back.
    if ((llValue != 0) != (m_bMirror != 0)) Touch(kCmdMirrorToggle);
  } else if (nKey == kMirrorRect && llValue) {
    std::memcpy(m_aMirrorRect, reinterpret_cast<const void*>(static_cast<LONG_PTR>(llValue)), sizeof(m_aMirrorRect));
  }
}

void Tmirror::OnKeyChanged(LONG nKey) {
  if (nKey == kCmdRotateRestore20201) m_bMirror = 0;
  else if (nKey == kCmdMirrorToggle) m_bMirror = !m_bMirror;
  else if (nKey == kTransparencyScan) m_bTransparencyMirror = Get(kTransparencyScan) != 0 && Get(kMirrorTransparency) != 0;
}

StageStatus Tmirror::OnOpen() {
  m_bActive = (m_bMirror ^ m_bTransparencyMirror) & 1;
  return kStatusOk;
}

StageStatus Tmirror::ProcessLines(LONG& nLines, LineBuffer* pBuffer) {
  const StageStatus st = TransformSW::ProcessLines(nLines, pBuffer);
  if (st || !m_bActive || !pBuffer->pData) return st;
  const ImageDescriptor& desc = m_descInput;
  // nLines may exceed what the buffer holds, so only lines that fit are touched.
  const LONG nHeld = std::min(nLines, pBuffer->LinesThatFit(desc.bytesPerLine));
  for (LONG y = 0; y < nHeld; ++y) {
    BYTE* pLine = pBuffer->pData + static_cast<size_t>(y) * desc.bytesPerLine;
    // Lines of other formats pass unmirrored.
    if (desc.format == kFormatBilevel || desc.format == kFormatBilevel2) MirrorBilevelLine(pLine, desc.width);
    else if (desc.format == kFormatRgb16) MirrorSamples<3>(reinterpret_cast<WORD*>(pLine), desc.width);
    else if (desc.format == kFormatGrey16) MirrorSamples<1>(reinterpret_cast<WORD*>(pLine), desc.width);
  }
  return kStatusOk;
}
