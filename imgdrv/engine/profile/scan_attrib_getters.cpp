// The getters of the attribute set: copies of its records and lists.
#include <cstring>

#include "profile/scan_attrib.h"
#include "win/com.h"

// Hands a list to the caller as one block. Both outputs are cleared before anything can fail and
// set only after the copy, so a failed allocation looks like an empty list. Entries are copied as
// raw bytes, so T must stay trivially copyable. The body sits in this source file, so a call from
// another one would need an explicit instantiation.
template <typename T>
void CScanAttrib::CopyList(const LIST<T>& list, DWORD* pdwCount, T** ppList) {
  if (!pdwCount || !ppList) return;
  *pdwCount = 0;
  *ppList = nullptr;
  // The array decides, not the count: a list without one is reported as 0 entries whatever dwCount
  // holds.
  if (!list.pEntries) return;
  auto* p = static_cast<T*>(CoTaskMemAlloc(list.dwCount * sizeof(T)));
  if (!p) return;
  std::memcpy(p, list.pEntries.get(), list.dwCount * sizeof(T));
  *pdwCount = list.dwCount;
  *ppList = p;
}

// The record getters copy the whole struct in one assignment and do not test p, so the caller must
// pass a real record.
void CScanAttrib::getNegCoeffs(SPF_COEFFS* p) { *p = negCoeffs; }
void CScanAttrib::getSlideCoeffs(SPF_COEFFS* p) { *p = slideCoeffs; }
// Kchrome slides have no record of their own. The call is virtual, so a subclass that overrides
// getSlideCoeffs changes this result as well.
void CScanAttrib::getKchromeSlideCoeffs(SPF_COEFFS* p) { getSlideCoeffs(p); }
void CScanAttrib::getSlideMatrix(SPF_MATRIX* p) { *p = slideMatrix; }
void CScanAttrib::getPrintMatrix(SPF_MATRIX* p) { *p = printMatrix; }
void CScanAttrib::getADFMatrix(SPF_MATRIX* p) { *p = adfMatrix; }
void CScanAttrib::getNeg3x3Matrix(SPF_MATRIX* p) { *p = negPostMatrix; }
void CScanAttrib::getNeg6x3Matrix(SPF_MATRIX6X3* p) { *p = neg6x3Matrix; }
void CScanAttrib::getSharpSmoothCoeffs(SPF_SHARP_SMOOTH* p) { *p = sharpSmooth; }
void CScanAttrib::getSharpSmoothCoeffs2(SPF_SHARP_SMOOTH2* p) { *p = sharpSmooth2; }
void CScanAttrib::getSlideSharpSmoothCoeffs(SPF_SHARP_SMOOTH* p) { *p = slideSharpSmooth; }
void CScanAttrib::getSlideSharpSmoothCoeffs2(SPF_SHARP_SMOOTH2* p) { *p = slideSharpSmooth2; }
void CScanAttrib::getNegSharpSmoothCoeffs(SPF_SHARP_SMOOTH* p) { *p = negSharpSmooth; }
void CScanAttrib::getNegSharpSmoothCoeffs2(SPF_SHARP_SMOOTH2* p) { *p = negSharpSmooth2; }

// Three separate writes, because one struct assignment may also write the padding between the
// fields. The offsets come from SPF_DARK_VALUES, so moving a field there also moves it for callers
// of this older form.
void CScanAttrib::getDarkTuningCoeffs(void* p) {
  auto* pb = static_cast<BYTE*>(p);
  pb[offsetof(SPF_DARK_VALUES, valid)] = darkValues.valid;
  std::memcpy(pb + offsetof(SPF_DARK_VALUES, dark), darkValues.dark, sizeof(darkValues.dark));
  std::memcpy(pb + offsetof(SPF_DARK_VALUES, darkScale), &darkValues.darkScale, sizeof(darkValues.darkScale));
}

void CScanAttrib::getDarkTuningCoeffs2(SPF_DARK_VALUES* p) { *p = darkValues; }
void CScanAttrib::getDefaults(SPF_DEFAULTS* p) { *p = defaults; }
void CScanAttrib::getFlatbedCoeffs(SPF_COEFFS* p) { *p = flatbedCoeffs; }
void CScanAttrib::getADFCoeffs(SPF_COEFFS* p) { *p = adfCoeffs; }

// Unlike CopyList, this allocates even when no array exists: CoTaskMemAlloc returns a valid
// pointer for size 0 too, so the caller must free the block at count 0 as well. Three areas take 3
// x 20 = 60 bytes. If the allocation fails, the count stays 0 and the pointer null.
void CScanAttrib::getExclusionAreas(DWORD* pdwCount, SPF_EXCLUSION_AREA** ppList) {
  if (!pdwCount || !ppList) return;
  *pdwCount = 0;
  *ppList = static_cast<SPF_EXCLUSION_AREA*>(CoTaskMemAlloc(exclusionAreas.dwCount * sizeof(SPF_EXCLUSION_AREA)));
  if (!*ppList) return;
  if (exclusionAreas.pEntries) {
    std::memcpy(*ppList, exclusionAreas.pEntries.get(), exclusionAreas.dwCount * sizeof(SPF_EXCLUSION_AREA));
  }
  *pdwCount = exclusionAreas.dwCount;
}

void CScanAttrib::getSpecialMaxPixProcessing(BYTE* p) { *p = specialMaxPixProcessing; }
void CScanAttrib::getPrintMatrixMaxPix(SPF_MATRIX* p) { *p = printMatrixMaxPix; }
void CScanAttrib::getADFMatrixMaxPix(SPF_MATRIX* p) { *p = adfMatrixMaxPix; }
void CScanAttrib::getFlatbedCoeffsMaxPix(SPF_COEFFS* p) { *p = flatbedCoeffsMaxPix; }
void CScanAttrib::getSharpSmoothCoeffsMaxPix(SPF_SHARP_SMOOTH* p) { *p = sharpSmoothMaxPix; }
// The list getters accept null output pointers, unlike the record getters, because CopyList tests
// them first.
void CScanAttrib::getJpegQFactors24(DWORD* n, SPF_JPEG_QFACTOR** pp) { CopyList(jpegQFactors24, n, pp); }
void CScanAttrib::getJpegQFactors8(DWORD* n, SPF_JPEG_QFACTOR** pp) { CopyList(jpegQFactors8, n, pp); }
void CScanAttrib::getJpegQFactors1(DWORD* n, SPF_JPEG_QFACTOR** pp) { CopyList(jpegQFactors1, n, pp); }
void CScanAttrib::getGrayMatrixCoeffs(SPF_GRAY* p) { *p = gray; }
void CScanAttrib::getSlideDefaultSelection(SPF_SELECTION* p) { *p = slideSelection; }
void CScanAttrib::getNegDefaultSelection(SPF_SELECTION* p) { *p = negSelection; }
void CScanAttrib::getSoftenCenterCoeffs(SPF_SOFTEN_CENTER* p) { *p = softenCenter; }
void CScanAttrib::getFlatbedDestreakCoeffs(DWORD* n, SPF_DESTREAK** pp) { CopyList(flatbedDestreak, n, pp); }
void CScanAttrib::getSlideDestreakCoeffs(DWORD* n, SPF_DESTREAK** pp) { CopyList(slideDestreak, n, pp); }
void CScanAttrib::getNegDestreakCoeffs(DWORD* n, SPF_DESTREAK** pp) { CopyList(negDestreak, n, pp); }
void CScanAttrib::getFlatbedDustnscratchCoeffs(DWORD* n, SPF_DUSTNSCRATCH** pp) {
  CopyList(flatbedDustnscratch, n, pp);
}
void CScanAttrib::getSlideDustnscratchCoeffs(DWORD* n, SPF_DUSTNSCRATCH** pp) { CopyList(slideDustnscratch, n, pp); }
void CScanAttrib::getNegDustnscratchCoeffs(DWORD* n, SPF_DUSTNSCRATCH** pp) { CopyList(negDustnscratch, n, pp); }
void CScanAttrib::getLargeFormatDustnscratchCoeffs(DWORD* n, SPF_DUSTNSCRATCH** pp) {
  CopyList(largeFormatDustnscratch, n, pp);
}
