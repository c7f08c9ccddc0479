// The device tone tables sampled from the 16-bit tone maps, and the gamma
// answers.
#include <algorithm>
#include <bit>
#include <new>

#include "scan/KQScan.h"
#include "scan/ScannerLockGuard.h"

namespace {

constexpr DWORD kLockTimeoutMs = 30000;
// Length of a full 16-bit tone map, and so also the upper limit for the device's entries per
// channel.
constexpr DWORD kToneMapEntries = 65536;

// Accepts 1, 2, 4 and so on up to 65536; 0 is refused.
bool IsPowerOfTwoUpTo64K(DWORD v) { return v >= 1 && v <= kToneMapEntries && std::has_single_bit(v); }

// Writes one entry of one byte, or of two with the low byte first. Index 3 with value 0x1234 puts
// 0x34 at byte 6 and 0x12 at byte 7. A one-byte entry keeps only the low 8 bits.
void StoreEntry(BYTE* pTable, DWORD dwIndex, DWORD dwBytesPerEntry, DWORD dwValue) {
  if (dwBytesPerEntry == 1) {
    pTable[dwIndex] = static_cast<BYTE>(dwValue);
  } else {
    pTable[2 * dwIndex] = static_cast<BYTE>(dwValue);
    pTable[2 * dwIndex + 1] = static_cast<BYTE>(dwValue >> 8);
  }
}

// A missing map, or one too short to hold i, acts as identity, so the sampling loop needs no
// checks of its own.
DWORD ToneEntry(const Ttonemap* pMap, DWORD i) {
  return pMap && static_cast<DWORD>(pMap->Count()) > i ? (*pMap)[static_cast<LONG>(i)] : i;
}

}  // namespace

HRESULT CKQScan::SetShutdownEvent(HANDLE hEvent) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::SetShutdownEvent", &hrOp);
  m_ScanThreadNuvaro2.SetShutdownEvent(hEvent);
  return hrOp;
}

HRESULT CKQScan::SetCancelEvent(HANDLE hEvent) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::SetCancelEvent", &hrOp);
  m_ScanThreadNuvaro2.SetCancelEvent(hEvent);
  return hrOp;
}

// Builds the three device tables in steps: make the buffers if there are none, load the tone maps
// with a gamma curve or identity, then sample each 65536-entry map down to the device's entry
// count and value range. The result stays in m_hwGamma until setScannerTonemap sends it.
HRESULT CKQScan::createScannerTonemap() {
  const DWORD a = m_scannerCaps.dwGammaEntriesPerChannel;
  const DWORD b = m_scannerCaps.dwGammaMaxEntryValue;
  const DWORD c = m_scannerCaps.dwGammaBytesPerEntry;
  m_bHWThresholdActive = 0;
  if (a > kToneMapEntries) {
    // The sampling defines no more entries than the tone maps hold; a larger
    // count would also overflow the table size.
    m_pLog->PrintfAt(0x40, "createScannerTonemap: %u gamma entries per channel are more than %u, no tables", a,
                     kToneMapEntries);
    return S_OK;
  }
  // Buffers from an earlier call are kept and refilled. Entry sizes other than 1 or 2 bytes get no
  // new buffers.
  if (!m_hwGamma.pRed && (c == 1 || c == 2)) {
    const DWORD size = static_cast<DWORD>(static_cast<ULONGLONG>(a) * c);  // at most 131,072
    m_hwGamma.pRed.reset(new (std::nothrow) BYTE[size]);
    m_hwGamma.pGreen.reset(new (std::nothrow) BYTE[size]);
    m_hwGamma.pBlue.reset(new (std::nothrow) BYTE[size]);
    m_hwGamma.dwSize = size;
  }
  if (!m_hwGamma.pRed || !m_hwGamma.pGreen || !m_hwGamma.pBlue) return S_OK;

  // This line only sets threshold mode; when the condition is false the flag keeps its value.
  if (m_bitsPerChannel == 1 && (m_colorChannel == 5 || m_colorChannel == 1)) m_halfControl.m_bThresholdMode = 1;
  // The curve applies only to deep pixel scans without the adapter and outside threshold mode.
  // useXPA and deepPixel must therefore be final before this method runs.
  const bool bGamma = !m_halfControl.m_bThresholdMode && m_scanProps.deepPixel && !m_scanProps.useXPA;
  for (Ttonemap* pMap : {m_lutControl.m_pToneMapRed, m_lutControl.m_pToneMapGreen, m_lutControl.m_pToneMapBlue}) {
    if (!pMap) continue;
    if (bGamma) pMap->SetGammaWithToe(2.2, 4.0);
    else pMap->SetIdentity();
  }

  BYTE* tables[3] = {m_hwGamma.pRed.get(), m_hwGamma.pGreen.get(), m_hwGamma.pBlue.get()};
  const Ttonemap* maps[3] = {m_lutControl.m_pToneMapRed, m_lutControl.m_pToneMapGreen, m_lutControl.m_pToneMapBlue};
  const DWORD size = a * c;
  for (BYTE* t : tables) std::fill(t, t + size, 0);
  // The shifts below work only if both the entry count and the maximum plus one are powers of two.
  // 1024 entries with maximum 1023 pass; maximum 1000 does not, since 1001 is no power of two.
  if (!IsPowerOfTwoUpTo64K(a) || b >= kToneMapEntries || !IsPowerOfTwoUpTo64K(b + 1)) {
    // The sampling needs powers of two; a straight ramp keeps the tables
    // harmless instead of indexing past them.
    m_pLog->PrintfAt(0x40, "createScannerTonemap: %u entries of maximum %u are not powers of two, identity tables", a,
                     b);
    for (DWORD j = 0; j < a; ++j) {
      // Adding half the divisor rounds to nearest. With 1000 entries and maximum 255, j = 500
      // gives (127500 + 499) / 999 = 128, and the last entry gives exactly 255. A single entry
      // would divide by 0, so it becomes 0.
      DWORD value = a > 1 ? static_cast<DWORD>((static_cast<ULONGLONG>(j) * b + (a - 1) / 2) / (a - 1)) : 0;
      for (BYTE* t : tables) StoreEntry(t, j, c, value);
    }
    return S_OK;
  }
  // s is the sampling step, k turns a map position into a table index, and v scales 16-bit values
  // to the device range. With 1024 entries and maximum 255, s = 64, k = 6 and v = 8: the last
  // sample, position 65472, goes to index 1023, and under identity its value is 65472 >> 8 = 255.
  const DWORD s = kToneMapEntries / a;
  const int k = std::countr_zero(s);
  const int v = std::countr_zero(kToneMapEntries / (b + 1));
  for (DWORD i = 0; i < kToneMapEntries; i += s) {
    for (int n = 0; n < 3; ++n) StoreEntry(tables[n], i >> k, c, ToneEntry(maps[n], i) >> v);
  }
  return S_OK;
}

// Sends the tables from createScannerTonemap, which must have run first: a size of 0 means there
// are none and fails. An image that needs no table succeeds without touching the device.
HRESULT CKQScan::setScannerTonemap() {
  BYTE bNeeds = 0;
  HRESULT hr = needsGammaTable(&bNeeds);
  if (FAILED(hr) || !bNeeds) return hr;
  if (m_hwGamma.dwSize == 0) return E_OUTOFMEMORY;
  return setGammaTable(m_hwGamma.dwSize, m_hwGamma.pRed.get(), m_hwGamma.pGreen.get(), m_hwGamma.pBlue.get());
}

HRESULT CKQScan::setGammaTable(DWORD dwSize, const BYTE* pRed, const BYTE* pGreen, const BYTE* pBlue) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::setGammaTable", &hrOp);
  // The size is that of one channel, and it must match the device's entry count times entry size
  // exactly.
  if (dwSize != m_scannerCaps.dwGammaBytesPerEntry * m_scannerCaps.dwGammaEntriesPerChannel) {
    return hrOp = E_INVALIDARG;
  }
  BYTE bNeeds = 0;
  needsGammaTable(&bNeeds);
  // Sending a table at a bit depth that takes none is treated as a caller's mistake.
  // setScannerTonemap asks needsGammaTable first and so does not run into this.
  if (!bNeeds) return hrOp = ZARN_E_PROGRAMMER;
  ScannerLockGuard guard(m_pScanIntf, m_hSession, T_LOCK_PROCESS, kLockTimeoutMs, &m_dwErrorCode);
  if (!guard.locked) return hrOp = MappedError();
  trace.SetResult(m_pScanIntf->SetGammaTable(m_hSession, dwSize, pRed, pGreen, pBlue, &m_dwErrorCode));
  return hrOp = trace.Succeeded() ? trace.GetResult() : MappedError();
}

// Decided by bit depth alone: 1 and 8 bits per channel need a table, while 16, for example, does
// not.
HRESULT CKQScan::needsGammaTable(BYTE* pb) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::needsGammaTable", &hrOp);
  if (!pb) return hrOp = E_POINTER;
  *pb = m_bitsPerChannel == 1 || m_bitsPerChannel == 8 ? 1 : 0;
  m_pLog->Printf("Needs Gamma Table = %s", *pb ? "YES" : "NO");
  return hrOp;
}

HRESULT CKQScan::getGammaEntriesPerChannel(DWORD* pdw) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::getGammaEntriesPerChannel", &hrOp);
  if (!pdw) return hrOp = E_POINTER;
  *pdw = m_scannerCaps.dwGammaEntriesPerChannel;
  m_pLog->PrintfAt(0x40, "Gamma Entries Per Channel: %d", *pdw);
  return hrOp;
}

HRESULT CKQScan::getGammaMaxEntryValue(DWORD* pdw) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::getGammaMaxEntryValue", &hrOp);
  if (!pdw) return hrOp = E_POINTER;
  *pdw = m_scannerCaps.dwGammaMaxEntryValue;
  m_pLog->PrintfAt(0x40, "Gamma Max Entry Value: %d", *pdw);
  return hrOp;
}

HRESULT CKQScan::getGammaBytesPerEntry(DWORD* pdw) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::getGammaBytesPerEntry", &hrOp);
  if (!pdw) return hrOp = E_POINTER;
  *pdw = m_scannerCaps.dwGammaBytesPerEntry;
  m_pLog->PrintfAt(0x40, "Gamma Bytes Per Entry: %d", *pdw);
  return hrOp;
}
