/*
 * Turns an image by quarter turns. The first output line can need the last input line, so the
 * whole image is pulled from upstream into a memory-mapped temporary file and the output lines are
 * then picked from it. Configuring works out the turn and creates the file, reading loads and
 * rotates, and closing removes the file; images with no turn or an unsuitable format bypass all
 * this. Key changes alter the wanted rotation, which Configure picks up.
 */
#include "pipeline/stages/rotate90.h"

#include <algorithm>
#include <cstring>

#include "pipeline/engine/keys.h"
#include "windows.h"

namespace {

constexpr LONG kCommands[] = {kCmdRotateRight, kCmdRotateLeft, kCmdRotateRestore20197, kCmdRotate90, kCmdRotate180,
                              kCmdRotate270, kCmdRotateRestore20201, kCmdRotateRestore20208};
constexpr LONG kMediaKeys1[] = {kNegativeFilm, kTransparencyScan, kDeviceRotation20361};
constexpr LONG kMediaKeys2[] = {kTransparencyAdapter, kDeviceRotation20362};

// The % operator keeps the sign of the dividend, hence the second step: -90 becomes 270, and 360
// becomes 0.
LONG Wrap360(LONG n) { return ((n % 360) + 360) % 360; }

bool Contains(const LONG* pFirst, const LONG* pLast, LONG nKey) { return std::find(pFirst, pLast, nKey) != pLast; }

// Copies nCount pixels of N bytes, from pIn with a step of nStep bytes.
template <size_t N>
void GatherPixels(BYTE* pOut, const BYTE* pIn, ptrdiff_t nStep, LONG nCount) {
  for (LONG i = 0; i < nCount; ++i, pOut += N, pIn += nStep) std::memcpy(pOut, pIn, N);
}

// Output lines that a quarter turn fills together: each input line then
// gives them a run of kTurnBlock neighbouring pixels, instead of each output
// line walking one column down the whole image.
constexpr LONG kTurnBlock = 64;

// Output line k (of nCount, nOutStride apart) gets pixel i from input line
// pFirstColumn + i * nLineStep, column k * nColumnStep (in pixels: +1 or -1).
template <size_t N>
void TransposeBlock(BYTE* pOut, size_t nOutStride, const BYTE* pFirstColumn, ptrdiff_t nLineStep, ptrdiff_t nColumnStep,
                    LONG nPixels, LONG nCount) {
  // A batch of 150 output lines is filled as blocks of 64, 64 and 22. Within a block, input line i
  // supplies pixel i of each output line, so the writes go down the block while the reads stay
  // within one run of neighbouring pixels.
  for (LONG k0 = 0; k0 < nCount; k0 += kTurnBlock) {
    const LONG nLines = std::min(kTurnBlock, nCount - k0);
    const BYTE* pIn = pFirstColumn + k0 * nColumnStep * static_cast<ptrdiff_t>(N);
    BYTE* pLines = pOut + static_cast<size_t>(k0) * nOutStride;
    for (LONG i = 0; i < nPixels; ++i, pIn += nLineStep) {
      BYTE* pTo = pLines + static_cast<size_t>(i) * N;
      const BYTE* pFrom = pIn;
      for (LONG k = 0; k < nLines; ++k, pTo += nOutStride, pFrom += nColumnStep * static_cast<ptrdiff_t>(N))
        std::memcpy(pTo, pFrom, N);
    }
  }
}

}  // namespace

Trotate90::Trotate90(RootSlot* pRoot) : TransformSW(pRoot) { Trotate90::RegisterKeys(); }

Trotate90::~Trotate90() {
  Trotate90::UnregisterKeys();
  // The view goes before the file: Windows does not delete a file that is still mapped.
  ReleaseView();
  DeleteTemporaryFile();
}

void Trotate90::RegisterKeys() {
  Provide(kRotateValue20193);
  Provide(kRotation);
  Provide(kRotationStored);
  for (LONG nKey : kCommands) Provide(nKey);
  Listen(kCmdMirrorToggle);
  for (LONG nKey : kMediaKeys1) ListenSync(nKey);
  for (LONG nKey : kMediaKeys2) ListenSync(nKey);
}

void Trotate90::UnregisterKeys() {
  Unprovide(kRotateValue20193);
  Unprovide(kRotation);
  Unprovide(kRotationStored);
  for (LONG nKey : kCommands) Unprovide(nKey);
  Unlisten(kCmdMirrorToggle);
  for (LONG nKey : kMediaKeys1) Unlisten(nKey);
  for (LONG nKey : kMediaKeys2) Unlisten(nKey);
}

LONGLONG Trotate90::GetValue(LONG nKey, LONGLONG*) {
  if (nKey == kRotateValue20193) return m_nValue20193;
  if (nKey == kRotation) return m_nRotation;
  if (nKey == kRotationStored) return m_nStoredRotation;
  return 0;
}

void Trotate90::PutValue(LONG nKey, LONGLONG llValue) {
  if (nKey == kRotateValue20193) m_nValue20193 = static_cast<LONG>(llValue);
  else if (nKey == kRotation) m_nRotation = static_cast<LONG>(llValue);
  else if (nKey == kRotationStored) m_nStoredRotation = static_cast<LONG>(llValue);
}

void Trotate90::OnKeyChanged(LONG nKey) {
  switch (nKey) {
    case kCmdRotateRight:
      m_nRotation += 90;
      if (m_nRotation >= 360) m_nRotation -= 360;
      return;
    case kCmdRotateLeft:
      m_nRotation -= 90;
      if (m_nRotation < 0) m_nRotation += 360;
      return;
    case kCmdRotateRestore20197: case kCmdRotateRestore20201: case kCmdRotateRestore20208:
      m_nRotation = m_nStoredRotation;
      // A stored 0 raises the notice as well as an angle off the quarter turns; 135 is cut to 90.
      if (m_nStoredRotation == 0 || m_nStoredRotation % 90 != 0) {
        Touch(kRotateNotAligned);
        m_nRotation = m_nStoredRotation / 90 * 90;
      }
      return;
    case kCmdRotate90: m_nRotation = 90; return;
    case kCmdRotate180: m_nRotation = 180; return;
    case kCmdRotate270: m_nRotation = 270; return;
    case kCmdMirrorToggle:
      if (m_nRotation != 90 && m_nRotation != 270) return;
      // Mirroring reverses the sense of a quarter turn, so 90 and 270 change places; other
      // rotations have returned above.
      m_nRotation = 360 - m_nRotation;
      Touch(kRotation);
      return;
    default: break;
  }
  LONG* pAdjust = Contains(std::begin(kMediaKeys1), std::end(kMediaKeys1), nKey)   ? &m_nMediaAdjust1
                  : Contains(std::begin(kMediaKeys2), std::end(kMediaKeys2), nKey) ? &m_nMediaAdjust2
                                                                                    : nullptr;
  if (!pAdjust) return;
  // Takes the adjustment of this key group out of the rotation once: 90 less 180 wraps to 270.
  // Zeroing it keeps a second change of the same keys from subtracting it again.
  m_nRotation = Wrap360(m_nRotation - *pAdjust);
  *pAdjust = 0;
  Touch(kRotation);
}

StageStatus Trotate90::OnOpen() {
  m_bPassThrough = 0;
  m_bLoaded = 0;
  m_nRowsOut = 0;
  m_nRowsIn = 0;
  return kStatusOk;
}

StageStatus Trotate90::Configure() {
  const ImageDescriptor& in = m_descInput;
  ReleaseView();
  DeleteTemporaryFile();
  // The turn is what remains after the angle the input already has: a rotation of 180 on an input
  // at 90 turns by 90. The division drops any remainder, so 100 also gives 90. This must be worked
  // out before the next statement overwrites m_nRotation.
  const LONG nTurn = Wrap360(m_nRotation - in.angle) / 90 * 90;
  m_nRotation = Wrap360(m_nRotation - in.angle);
  // Lines that are not turned pass whatever their size or format.
  if (nTurn == 0 || IsBilevelFormat(in.format) || in.format == kFormatGrey4 || in.format == kFormatGrey4Padded ||
      in.bytesPerPixel <= 0) {
    m_bPassThrough = 1;
    if (nTurn == 0 && in.angle != 0) m_descOutput.angle = 0;
    return kStatusOk;
  }
  if (in.width <= 2 || in.lines <= 2) return kStatusBadArgument;
  m_nTurn = nTurn;
  m_descOutput.SetAngle(Wrap360(in.angle + nTurn));
  // A quarter turn makes the input's columns the output's lines; a half turn keeps the line count.
  // AfterClose sets this count on the output.
  m_nKeptDim = nTurn == 180 ? in.lines : in.width;
  m_nOtherDim = nTurn == 180 ? in.width : in.lines;
  if (CreateTemporaryFile()) return kStatusNoTempFile;
  const StageStatus st = MapTemporaryFile(static_cast<ULONGLONG>(in.lines) * in.bytesPerLine);
  if (st) {
    DeleteTemporaryFile();
    return st;
  }
  m_bActive = 1;
  return kStatusOk;
}

StageStatus Trotate90::CreateTemporaryFile() {
  char szFolder[MAX_PATH];
  // A result above MAX_PATH is the length the buffer would have needed, with no usable path in it.
  const DWORD n = GetTempPathA(MAX_PATH, szFolder);
  if (n == 0 || n >= MAX_PATH) return 1;
  if (!GetTempFileNameA(szFolder, "kqd", 0, m_szTempName)) return 1;
  // GetTempFileNameA with 0 has already created the file, so CREATE_ALWAYS opens that one anew.
  m_hFile = CreateFileA(m_szTempName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
  if (m_hFile == INVALID_HANDLE_VALUE) {
    DeleteFileA(m_szTempName);  // the name was taken by an empty file
    m_szTempName[0] = 0;
    return 1;
  }
  m_bTempFileOpen = 1;
  return 0;
}

StageStatus Trotate90::MapTemporaryFile(ULONGLONG nBytes) {
  auto failure = [] {
    const DWORD dwError = GetLastError();
    return dwError == ERROR_NOT_ENOUGH_MEMORY || dwError == ERROR_OUTOFMEMORY ? kStatusFailure : kStatusNoTempFile;
  };
  // Giving the size here grows the empty file to hold the image; the 64-bit size goes in as high
  // and low halves. On failure the file stays open and Configure removes it.
  m_hMapping = CreateFileMappingA(m_hFile, nullptr, PAGE_READWRITE, static_cast<DWORD>(nBytes >> 32),
                                  static_cast<DWORD>(nBytes), nullptr);
  if (!m_hMapping) return failure();
  m_pView = static_cast<BYTE*>(MapViewOfFile(m_hMapping, FILE_MAP_WRITE, 0, 0, 0));
  if (!m_pView) {
    // The error code is read before ReleaseView, whose own system calls could replace it.
    const StageStatus st = failure();
    ReleaseView();
    return st;
  }
  return kStatusOk;
}

void Trotate90::ReleaseView() {
  if (m_pView) UnmapViewOfFile(m_pView);
  if (m_hMapping) CloseHandle(m_hMapping);
  m_pView = nullptr;
  m_hMapping = nullptr;
}

void Trotate90::DeleteTemporaryFile() {
  if (!m_bTempFileOpen) return;
  // The handle was opened without sharing, so it must be closed before the delete can succeed. The
  // flag makes further calls do nothing.
  CloseHandle(m_hFile);
  DeleteFileA(m_szTempName);
  m_hFile = INVALID_HANDLE_VALUE;
  m_szTempName[0] = 0;
  m_bTempFileOpen = 0;
}

// Pulls input lines into the view until the whole image is there. An upstream
// that has no line yet leaves the load to be continued at the next read.
StageStatus Trotate90::LoadImage(bool* pbLoaded) {
  const ImageDescriptor& in = m_descInput;
  while (m_nRowsIn < in.lines) {
    // Upstream writes straight into the view, behind the rows already there. nCount goes in as the
    // lines wanted and comes back as the lines delivered; zero ends the loop with m_nRowsIn kept
    // for the next call.
    LineBuffer rest(&m_descInput, in.lines - m_nRowsIn, m_pView + static_cast<size_t>(m_nRowsIn) * in.bytesPerLine);
    LONG nCount = in.lines - m_nRowsIn;
    const StageStatus st = m_pUpstream ? m_pUpstream->Read(nCount, &rest) : kStatusNoSource;
    if (st) return st;
    if (nCount <= 0) break;
    m_nRowsIn += nCount;
  }
  *pbLoaded = m_nRowsIn >= in.lines;
  m_bLoaded = *pbLoaded;
  return kStatusOk;
}

StageStatus Trotate90::Read(LONG& nLines, LineBuffer* pBuffer) {
  if (m_bPassThrough) return Transform::Read(nLines, pBuffer);
  if (nLines < 0 || !pBuffer || !pBuffer->pData) return kStatusBadArgument;
  if (!m_pView) return kStatusNoTempFile;
  const ULONG nOutStride = m_descOutput.bytesPerLine;
  // The request is read here, before nLines is set to 0, so the early return below reports no
  // lines. An unfinished load returns the ok status with 0 lines.
  LONG nCount = std::min({nLines, m_descOutput.lines - m_nRowsOut, pBuffer->LinesThatFit(nOutStride)});
  nLines = 0;
  if (!m_bLoaded) {
    bool bLoaded = false;
    const StageStatus st = LoadImage(&bLoaded);
    if (st || !bLoaded) return st;
  }
  nCount = std::max<LONG>(nCount, 0);
  RotateLines(pBuffer->pData, nOutStride, m_nRowsOut, nCount);
  m_nRowsOut += nCount;
  nLines = nCount;
  return kStatusOk;
}

// Output line k of a turn by 90 degrees is input column k from the last input
// line up, by 270 input column W - 1 - k from the first line down, by 180
// input line H - 1 - k from its last pixel to its first.
void Trotate90::RotateLines(BYTE* pOut, ULONG nOutStride, LONG nFirst, LONG nCount) const {
  const ImageDescriptor& in = m_descInput;
  const size_t nPixel = static_cast<size_t>(in.bytesPerPixel);
  const ptrdiff_t nInStride = in.bytesPerLine;
  const LONG W = in.width, H = in.lines;
  if (m_nTurn == 90 || m_nTurn == 270) {
    // Pixel i of the first output line, and the column step to the next line.
    const BYTE* pStart = m_nTurn == 90 ? m_pView + (H - 1) * nInStride + nFirst * nPixel
                                       : m_pView + (W - 1 - nFirst) * nPixel;
    const ptrdiff_t nLineStep = m_nTurn == 90 ? -nInStride : nInStride;
    const ptrdiff_t nColumnStep = m_nTurn == 90 ? 1 : -1;
    switch (nPixel) {
      case 6: TransposeBlock<6>(pOut, nOutStride, pStart, nLineStep, nColumnStep, H, nCount); return;
      case 2: TransposeBlock<2>(pOut, nOutStride, pStart, nLineStep, nColumnStep, H, nCount); return;
      case 1: TransposeBlock<1>(pOut, nOutStride, pStart, nLineStep, nColumnStep, H, nCount); return;
      case 3: TransposeBlock<3>(pOut, nOutStride, pStart, nLineStep, nColumnStep, H, nCount); return;
      case 4: TransposeBlock<4>(pOut, nOutStride, pStart, nLineStep, nColumnStep, H, nCount); return;
      default: break;
    }
  }
  // Reached by half turns and by quarter turns of pixel sizes that have no block copy above.
  for (LONG k = 0; k < nCount; ++k) {
    const LONG n = nFirst + k;
    BYTE* pLine = pOut + static_cast<size_t>(k) * nOutStride;
    const BYTE* pStart;
    ptrdiff_t nStep;
    LONG nPixels;
    if (m_nTurn == 90) {
      pStart = m_pView + (H - 1) * nInStride + n * nPixel;
      nStep = -nInStride;
      nPixels = H;
    } else if (m_nTurn == 270) {
      pStart = m_pView + (W - 1 - n) * nPixel;
      nStep = nInStride;
      nPixels = H;
    } else {
      pStart = m_pView + (H - 1 - n) * nInStride + (W - 1) * nPixel;
      nStep = -static_cast<ptrdiff_t>(nPixel);
      nPixels = W;
    }
    switch (nPixel) {
      case 6: GatherPixels<6>(pLine, pStart, nStep, nPixels); break;
      case 2: GatherPixels<2>(pLine, pStart, nStep, nPixels); break;
      case 1: GatherPixels<1>(pLine, pStart, nStep, nPixels); break;
      case 3: GatherPixels<3>(pLine, pStart, nStep, nPixels); break;
      case 4: GatherPixels<4>(pLine, pStart, nStep, nPixels); break;
      default:
        for (LONG i = 0; i < nPixels; ++i) std::memcpy(pLine + i * nPixel, pStart + i * nStep, nPixel);
        break;
    }
  }
}

StageStatus Trotate90::AfterClose() {
  // In a pass-through, Configure returned before setting m_nKeptDim, so the output's line count is
  // left alone.
  if (!m_bPassThrough) m_descOutput.SetLines(m_nKeptDim);
  ReleaseView();
  DeleteTemporaryFile();
  return kStatusOk;
}
