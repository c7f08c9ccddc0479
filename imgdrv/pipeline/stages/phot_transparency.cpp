/*
 * Runs the photo tone stage for slides and corrects RGB pixels in place after they have been fed.
 * Configure builds the tone map for this correction from the analyser's midtone, and AfterFeed
 * applies it using the analyser's high percentiles. Separately, the stages share one half-density
 * map, which is counted by user and guarded by a lock.
 */
#include "pipeline/stages/phot_transparency.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "pipeline/engine/keys.h"

namespace {

// Engines run on threads of their own: the map is made and freed under one
// lock by the first and the last slide stage.
std::mutex g_sharedLock;
int g_nSharedUsers = 0;
Ttonemap* g_pSharedMap = nullptr;

// Straight segments through the densities 0.0, 0.5, 1.0, 1.5, 2.0 at the
// quarters of the range: out = in / 2.
Ttonemap* MakeHalfDensityMap() {
  Ttonemap* pMap = new (std::nothrow) Ttonemap(65536);
  if (!pMap || !pMap->CoversSamples()) {
    delete pMap;
    return nullptr;
  }
  const double dDensity[5] = {0.0, 0.5, 1.0, 1.5, 2.0};
  // Each segment starts where the previous one ended: k = 1 runs from (16383, 8191) to (32767,
  // 16383).
  for (LONG k = 0; k < 4; ++k)
    pMap->SetSegment(k * 65535 / 4, static_cast<LONG>(dDensity[k] * 65535 / 4), (k + 1) * 65535 / 4,
                     static_cast<LONG>(dDensity[k + 1] * 65535 / 4), true);
  return pMap;
}

void AcquireSharedMap() {
  std::lock_guard<std::mutex> guard(g_sharedLock);
  ++g_nSharedUsers;
  // A stage is counted even if the map could not be made, which keeps acquire and release in
  // balance. The pointer then stays null, and the next stage to arrive tries again.
  if (!g_pSharedMap) g_pSharedMap = MakeHalfDensityMap();
}

void ReleaseSharedMap() {
  std::lock_guard<std::mutex> guard(g_sharedLock);
  if (--g_nSharedUsers > 0) return;
  delete g_pSharedMap;
  g_pSharedMap = nullptr;
}

}  // namespace

TphotTransparency::TphotTransparency(RootSlot* pRoot) : Tphoto(pRoot) {
  m_pTransparency = new TautoColorTransparency(pRoot);
  AttachAnalysis(m_pTransparency);
  AcquireSharedMap();
  TphotTransparency::RegisterKeys();
}

TphotTransparency::~TphotTransparency() {
  TphotTransparency::UnregisterKeys();
  ReleaseSharedMap();
}

const Ttonemap* TphotTransparency::SharedDensityMap() {
  // The lock covers only the reading of the pointer. The map lasts until the last slide stage is
  // destroyed, and the result is null if it could not be made.
  std::lock_guard<std::mutex> guard(g_sharedLock);
  return g_pSharedMap;
}

void TphotTransparency::RegisterKeys() {
  for (LONG nKey : {kAutoHighlight, kAutoShadow, kAutoMidtone, kHueX, kHueY}) Provide(nKey);
  Listen(kAutoAnalysisChanged);
  Listen(kAnalysisDirty);
  Listen(kDataType);  // no effect on the stage
  ListenSync(kExposureAuto);
  ListenSync(kColorAuto);
  ListenSync(kInvert);
}

void TphotTransparency::UnregisterKeys() {
  for (LONG nKey : {kAutoHighlight, kAutoShadow, kAutoMidtone, kHueX, kHueY}) Unprovide(nKey);
}

StageStatus TphotTransparency::Configure() {
  // A bypass that is already set is kept. Otherwise only 16-bit RGB input keeps the stage active.
  if (!m_bBypass) {
    m_bActive = m_descInput.format == kFormatRgb16;
    m_bBypass = !m_bActive;
  }
  ChooseAnalysisArea();
  if (m_bBypass) return kStatusOk;
  return BuildSurroundMap() ? kStatusOk : kStatusFailure;
}

bool TphotTransparency::BuildSurroundMap() {
  if (!m_surroundMap.CoversSamples() || !m_surround.Ready()) return false;
  WORD* e = m_surroundMap.Entries();
  const double k = m_pTransparency->GetMidtone() / 100.0;
  if (k < 0) {
    const double dDivisor = 0.5 * k + 1;
    // A midtone of -50 gives a divisor of 0.75, so 30000 becomes 40000. From 49152 on the quotient
    // would exceed a WORD, hence the cap.
    for (LONG i = 0; i < 65536; ++i) e[i] = static_cast<WORD>(std::min(65535.0, i / dDivisor + 0.5));
  } else {
    // The factor 1 / (k + 1) in 16-bit fixed point: a midtone of 100 gives c = 32768, and 40000
    // becomes 20000. The product can pass 32 bits, so c is a LONGLONG.
    const LONGLONG c = static_cast<LONGLONG>(65536 / (k + 1) + 0.5);
    for (LONG i = 0; i < 65536; ++i) e[i] = static_cast<WORD>((i * c) >> 16);
  }
  const WORD* pDensity = m_surround.Tables().Density();
  const WORD* pLevel = m_surround.Tables().Level();
  for (LONG j = 65535; j >= 0; --j) {
    // Each entry is raised to at least the density found at six times its level. The clamp keeps
    // that position inside the table.
    const WORD wFloor = pDensity[std::clamp<LONG>(static_cast<LONG>(6.0 * pLevel[j] + 0.5), 0, 65535)];
    if (e[j] < wFloor) e[j] = wFloor;
  }
  m_surroundMap.Scale(1.0);  // the entries were written directly: the map is no longer the identity
  return true;
}

void TphotTransparency::AfterFeed(LONG nLines, LineBuffer* pBuffer) {
  // While an exposure request is pending, or when the analyser applies colour correction, the
  // pixels stay as they are.
  if (m_bBypass || m_descInput.channels != 3 || m_pTransparency->IsColorCorrection() || m_bExposurePending) return;
  const LONG* pWhite = m_pTransparency->Percentiles().high;
  // The densities must be set before the loop, since Neutralize works with them for every pixel.
  m_surround.SetDensities(pWhite[0], pWhite[1], pWhite[2]);
  WORD* p = reinterpret_cast<WORD*>(pBuffer->pData);
  const size_t nPixels = static_cast<size_t>(nLines) * m_descInput.width;
  for (size_t i = 0; i < nPixels; ++i, p += 3) m_surround.Neutralize(m_surroundMap, p, p + 1, p + 2);
}
