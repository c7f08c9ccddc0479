// The profile accessors, the attribute set they read and the hardware
// colour matrix.
#include <new>

#include "profile/profile_name.h"
#include "profile/scan_attrib.h"
#include "scan/KQScan.h"

// Shared body of the single-record accessors. The open state and the attribute set are checked
// before the caller's pointer, so a closed scan answers E_FAIL even when p is null. The getter
// returns void, so S_OK means that it was called, not that the profile held a value.
template <typename T>
HRESULT CKQScan::ProfileRecord(const char* pszName, T* p, void (CScanAttrib::*getter)(T*)) {
  HRESULT hrOp = S_OK;
  // trace gets the address of hrOp, which is why the exits assign hrOp as they return instead of
  // returning a bare code.
  CZarnHRESULT trace(pszName, &hrOp);
  if (!m_bOpened || !m_pScanAttrib) return hrOp = E_FAIL;
  if (!p) return hrOp = E_POINTER;
  (m_pScanAttrib->*getter)(p);
  return hrOp;
}

// Same checks as ProfileRecord for accessors that hand out a count and a list. Both out pointers
// are required, and neither is written when a check fails.
template <typename T>
HRESULT CKQScan::ProfileList(const char* pszName, DWORD* pdwCount, T** ppList,
                             void (CScanAttrib::*getter)(DWORD*, T**)) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace(pszName, &hrOp);
  if (!m_bOpened || !m_pScanAttrib) return hrOp = E_FAIL;
  if (!pdwCount || !ppList) return hrOp = E_POINTER;
  (m_pScanAttrib->*getter)(pdwCount, ppList);
  return hrOp;
}

// One name serves as the method, the trace text and the CScanAttrib getter, so an accessor added
// here needs a getter of the same name there. T is deduced from p and from the getter, so a record
// type that differs between the two does not compile.
#define ZARN_PROFILE_RECORD(name, T) \
  HRESULT CKQScan::name(T* p) { return ProfileRecord("CKQScan::" #name, p, &CScanAttrib::name); }
#define ZARN_PROFILE_LIST(name, T)                                          \
  HRESULT CKQScan::name(DWORD* pdwCount, T** ppList) {                      \
    return ProfileList("CKQScan::" #name, pdwCount, ppList, &CScanAttrib::name); \
  }

ZARN_PROFILE_RECORD(getNegCoeffs, SPF_COEFFS)
ZARN_PROFILE_RECORD(getSlideCoeffs, SPF_COEFFS)
ZARN_PROFILE_RECORD(getKchromeSlideCoeffs, SPF_COEFFS)
ZARN_PROFILE_RECORD(getSlideMatrix, SPF_MATRIX)
ZARN_PROFILE_RECORD(getPrintMatrix, SPF_MATRIX)
ZARN_PROFILE_RECORD(getADFMatrix, SPF_MATRIX)
ZARN_PROFILE_RECORD(getNeg3x3Matrix, SPF_MATRIX)
ZARN_PROFILE_RECORD(getNeg6x3Matrix, SPF_MATRIX6X3)
ZARN_PROFILE_RECORD(getSharpSmoothCoeffs, SPF_SHARP_SMOOTH)
ZARN_PROFILE_RECORD(getSharpSmoothCoeffs2, SPF_SHARP_SMOOTH2)
ZARN_PROFILE_RECORD(getSlideSharpSmoothCoeffs, SPF_SHARP_SMOOTH)
ZARN_PROFILE_RECORD(getSlideSharpSmoothCoeffs2, SPF_SHARP_SMOOTH2)
ZARN_PROFILE_RECORD(getNegSharpSmoothCoeffs, SPF_SHARP_SMOOTH)
ZARN_PROFILE_RECORD(getNegSharpSmoothCoeffs2, SPF_SHARP_SMOOTH2)
ZARN_PROFILE_RECORD(getDarkTuningCoeffs, void)
ZARN_PROFILE_RECORD(getDarkTuningCoeffs2, SPF_DARK_VALUES)
ZARN_PROFILE_RECORD(getDefaults, SPF_DEFAULTS)
ZARN_PROFILE_RECORD(getFlatbedCoeffs, SPF_COEFFS)
ZARN_PROFILE_RECORD(getADFCoeffs, SPF_COEFFS)
ZARN_PROFILE_RECORD(getGrayMatrixCoeffs, SPF_GRAY)
ZARN_PROFILE_RECORD(getSlideDefaultSelection, SPF_SELECTION)
ZARN_PROFILE_RECORD(getNegDefaultSelection, SPF_SELECTION)
ZARN_PROFILE_RECORD(getSpecialMaxPixProcessing, BYTE)
ZARN_PROFILE_RECORD(getPrintMatrixMaxPix, SPF_MATRIX)
ZARN_PROFILE_RECORD(getADFMatrixMaxPix, SPF_MATRIX)
ZARN_PROFILE_RECORD(getSharpSmoothCoeffsMaxPix, SPF_SHARP_SMOOTH)
ZARN_PROFILE_RECORD(getFlatbedCoeffsMaxPix, SPF_COEFFS)
ZARN_PROFILE_RECORD(getSoftenCenterCoeffs, SPF_SOFTEN_CENTER)
ZARN_PROFILE_LIST(getExclusionAreas, SPF_EXCLUSION_AREA)
ZARN_PROFILE_LIST(getFlatbedDestreakCoeffs, SPF_DESTREAK)
ZARN_PROFILE_LIST(getSlideDestreakCoeffs, SPF_DESTREAK)
ZARN_PROFILE_LIST(getNegDestreakCoeffs, SPF_DESTREAK)
ZARN_PROFILE_LIST(getFlatbedDustnscratchCoeffs, SPF_DUSTNSCRATCH)
ZARN_PROFILE_LIST(getSlideDustnscratchCoeffs, SPF_DUSTNSCRATCH)
ZARN_PROFILE_LIST(getNegDustnscratchCoeffs, SPF_DUSTNSCRATCH)
ZARN_PROFILE_LIST(getLargeFormatDustnscratchCoeffs, SPF_DUSTNSCRATCH)

HRESULT CKQScan::getDeEchoFilter(DWORD, DWORD* pdw) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::getDeEchoFilter", &hrOp);
  // The unnamed first argument has no influence: a valid pointer gets 0, whether or not a profile
  // is loaded.
  if (!pdw) return hrOp = E_POINTER;
  *pdw = 0;
  return hrOp;
}

HRESULT CKQScan::initHWSharpening(DWORD, BYTE* pb) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::initHWSharpening", &hrOp);
  if (!pb) return hrOp = E_POINTER;
  *pb = 0;
  return hrOp;
}

// Copies the matrix into the object and sends nothing to the device. The download happens in
// setRGBMatrix, during finalScanInit, so the caller's matrix need not live until then.
HRESULT CKQScan::initHWMatrix(const RGB_MATRIX* pMatrix) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::initHWMatrix", &hrOp);
  if (!pMatrix) return hrOp = E_POINTER;
  m_hwMatrix = *pMatrix;
  hwMatrixSet = 1;
  return hrOp;
}

// The answer is 1 when the matrix interface exists, the scanner can take a download and
// initHWMatrix has stored a matrix.
HRESULT CKQScan::HWMatrixAvail(BYTE* pb) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::HWMatrixAvail", &hrOp);
  if (!pb) return hrOp = E_POINTER;
  *pb = m_pRGBMatrix && m_matrixCaps.byCanDownloadMatrix && hwMatrixSet == 1 ? 1 : 0;
  m_pLog->Printf("Matrix Avail: %s", *pb ? "TRUE" : "FALSE");
  return hrOp;
}

HRESULT CKQScan::setRGBMatrix() {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::setRGBMatrix", &hrOp);
  BYTE bAvail = 0;
  HRESULT hr = HWMatrixAvail(&bAvail);
  // Having no matrix to send is not an error: HWMatrixAvail then returned S_OK, and that S_OK goes
  // back, so the set-up carries on.
  if (FAILED(hr) || !bAvail) return hrOp = hr;
  trace.SetResult(m_pRGBMatrix->SetRGBMatrix(m_hSession, &m_hwMatrix, &m_dwErrorCode));
  return hrOp = trace.Succeeded() ? trace.GetResult() : MappedError();
}

// Replaces the attribute set that the profile accessors read. m_scannerCaps must be filled before
// this call, because the name part is made from its model number.
HRESULT CKQScan::createScanAttrib(const char* pszText, DWORD cbLength) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::createScanAttrib", &hrOp);
  delete m_pScanAttrib;
  // Cleared at once, so that a failure further down leaves a null pointer, which the accessors
  // answer with E_FAIL, and not a deleted one.
  m_pScanAttrib = nullptr;
  std::string namePart = MakeProfileNamePart(m_scannerCaps.byModelNumber);
  m_pScanAttrib = new (std::nothrow) CScanAttrib(namePart.c_str(), "", pszText, cbLength);
  return hrOp = m_pScanAttrib ? S_OK : E_OUTOFMEMORY;
}
