// The scan engine's attribute set: the scanner profile read section by
// section into fixed records and lists, every section with its defaults.
// Built completely by the constructor and read-only afterwards.
#pragma once

#include <memory>

#include "profile/spf_records.h"
#include "win/types.h"

class CLog;
class CScannerProfile;

class CScanAttrib {
 public:
  // pszNamePart: the profile name behind "kq" ("ql5130"); pszSensorMaker:
  // "Sony", "NEC", "Toshiba" or anything else for plain section names;
  // pszText, cbLength: the text handed over by the scanner object, or null.
  CScanAttrib(const char* pszNamePart, const char* pszSensorMaker, const char* pszText, DWORD cbLength);
  virtual ~CScanAttrib();
  CScanAttrib(const CScanAttrib&) = delete;
  CScanAttrib& operator=(const CScanAttrib&) = delete;

  // Record getters: the caller's buffer holds the record's size. List
  // getters hand out a copy from the COM task allocator (the caller frees it
  // with CoTaskMemFree), or count 0 and no array.
  virtual void getNegCoeffs(SPF_COEFFS* p);
  virtual void getSlideCoeffs(SPF_COEFFS* p);
  virtual void getKchromeSlideCoeffs(SPF_COEFFS* p);
  virtual void getSlideMatrix(SPF_MATRIX* p);
  virtual void getPrintMatrix(SPF_MATRIX* p);
  virtual void getADFMatrix(SPF_MATRIX* p);
  virtual void getNeg3x3Matrix(SPF_MATRIX* p);
  virtual void getNeg6x3Matrix(SPF_MATRIX6X3* p);
  virtual void getSharpSmoothCoeffs(SPF_SHARP_SMOOTH* p);
  virtual void getSharpSmoothCoeffs2(SPF_SHARP_SMOOTH2* p);
  virtual void getSlideSharpSmoothCoeffs(SPF_SHARP_SMOOTH* p);
  virtual void getSlideSharpSmoothCoeffs2(SPF_SHARP_SMOOTH2* p);
  virtual void getNegSharpSmoothCoeffs(SPF_SHARP_SMOOTH* p);
  virtual void getNegSharpSmoothCoeffs2(SPF_SHARP_SMOOTH2* p);
  // The older 48-byte form; the caller's padding bytes are left as they are.
  virtual void getDarkTuningCoeffs(void* p);
  virtual void getDarkTuningCoeffs2(SPF_DARK_VALUES* p);
  virtual void getDefaults(SPF_DEFAULTS* p);
  virtual void getFlatbedCoeffs(SPF_COEFFS* p);
  virtual void getADFCoeffs(SPF_COEFFS* p);
  // Allocated for count x 20 bytes, also when the count is 0.
  virtual void getExclusionAreas(DWORD* pdwCount, SPF_EXCLUSION_AREA** ppList);
  virtual void getSpecialMaxPixProcessing(BYTE* p);
  virtual void getPrintMatrixMaxPix(SPF_MATRIX* p);
  virtual void getADFMatrixMaxPix(SPF_MATRIX* p);
  virtual void getFlatbedCoeffsMaxPix(SPF_COEFFS* p);
  virtual void getSharpSmoothCoeffsMaxPix(SPF_SHARP_SMOOTH* p);
  virtual void getJpegQFactors24(DWORD* pdwCount, SPF_JPEG_QFACTOR** ppList);
  virtual void getJpegQFactors8(DWORD* pdwCount, SPF_JPEG_QFACTOR** ppList);
  virtual void getJpegQFactors1(DWORD* pdwCount, SPF_JPEG_QFACTOR** ppList);
  virtual void getGrayMatrixCoeffs(SPF_GRAY* p);
  virtual void getSlideDefaultSelection(SPF_SELECTION* p);
  virtual void getNegDefaultSelection(SPF_SELECTION* p);
  virtual void getSoftenCenterCoeffs(SPF_SOFTEN_CENTER* p);
  virtual void getFlatbedDestreakCoeffs(DWORD* pdwCount, SPF_DESTREAK** ppList);
  virtual void getSlideDestreakCoeffs(DWORD* pdwCount, SPF_DESTREAK** ppList);
  virtual void getNegDestreakCoeffs(DWORD* pdwCount, SPF_DESTREAK** ppList);
  virtual void getFlatbedDustnscratchCoeffs(DWORD* pdwCount, SPF_DUSTNSCRATCH** ppList);
  virtual void getSlideDustnscratchCoeffs(DWORD* pdwCount, SPF_DUSTNSCRATCH** ppList);
  virtual void getNegDustnscratchCoeffs(DWORD* pdwCount, SPF_DUSTNSCRATCH** ppList);
  virtual void getLargeFormatDustnscratchCoeffs(DWORD* pdwCount, SPF_DUSTNSCRATCH** ppList);

  // Section loaders: each fills its record from the profile or its defaults.
  virtual void LoadSlide(const CScannerProfile* pProfile, const char* pszCode);
  virtual void LoadFB(const CScannerProfile* pProfile, const char* pszCode);
  virtual void LoadADF(const CScannerProfile* pProfile, const char* pszCode);
  virtual void LoadPost(const CScannerProfile* pProfile, const char* pszCode);
  virtual void LoadNeg6x3(const CScannerProfile* pProfile, const char* pszCode);
  virtual void LoadNegCoeffs(const CScannerProfile* pProfile, const char* pszCode);
  virtual void LoadSlideCoeffs(const CScannerProfile* pProfile, const char* pszCode);
  virtual void LoadSharpSmooth(const CScannerProfile* pProfile, const char* pszCode);
  virtual void LoadSharpSmooth2(const CScannerProfile* pProfile, const char* pszCode);
  virtual void LoadSlideSharpSmooth(const CScannerProfile* pProfile, const char* pszCode);
  virtual void LoadSlideSharpSmooth2(const CScannerProfile* pProfile, const char* pszCode);
  virtual void LoadNegSharpSmooth(const CScannerProfile* pProfile, const char* pszCode);
  virtual void LoadNegSharpSmooth2(const CScannerProfile* pProfile, const char* pszCode);
  virtual void LoadDarkValues(const CScannerProfile* pProfile, const char* pszCode);
  virtual void LoadDefaults(const CScannerProfile* pProfile, const char* pszCode);
  virtual void LoadFBCoeffs(const CScannerProfile* pProfile, const char* pszCode);
  virtual void LoadADFCoeffs(const CScannerProfile* pProfile, const char* pszCode);
  virtual void LoadExclusionAreas(const CScannerProfile* pProfile, const char* pszCode);
  virtual void LoadFBMaxPix(const CScannerProfile* pProfile, const char* pszCode);
  virtual void LoadADFMaxPix(const CScannerProfile* pProfile, const char* pszCode);
  virtual void LoadFBCoeffsMaxPix(const CScannerProfile* pProfile, const char* pszCode);
  virtual void LoadSharpSmoothMaxPix(const CScannerProfile* pProfile, const char* pszCode);
  virtual void LoadJpegQFactors(const CScannerProfile* pProfile, const char* pszCode);
  virtual void LoadGray(const CScannerProfile* pProfile, const char* pszCode);
  virtual void LoadSlideDefaultSelection(const CScannerProfile* pProfile, const char* pszCode);
  virtual void LoadNegDefaultSelection(const CScannerProfile* pProfile, const char* pszCode);
  virtual void LoadSoftenCenter(const CScannerProfile* pProfile, const char* pszCode);
  virtual void LoadFBDestreak(const CScannerProfile* pProfile, const char* pszCode);
  virtual void LoadSlideDestreak(const CScannerProfile* pProfile, const char* pszCode);
  virtual void LoadNegDestreak(const CScannerProfile* pProfile, const char* pszCode);
  virtual void LoadFBDustnscratch(const CScannerProfile* pProfile, const char* pszCode);
  virtual void LoadSlideDustnscratch(const CScannerProfile* pProfile, const char* pszCode);
  virtual void LoadNegDustnscratch(const CScannerProfile* pProfile, const char* pszCode);
  virtual void LoadLargeFormatDustnscratch(const CScannerProfile* pProfile, const char* pszCode);
  // The eleven default values, one line each.
  virtual void DumpDefaults();

 private:
  template <typename T>
  struct LIST {
    DWORD dwCount = 0;
    std::unique_ptr<T[]> pEntries;  // none until a section built it
  };

  template <typename T>
  static void CopyList(const LIST<T>& list, DWORD* pdwCount, T** ppList);
  template <typename T>
  void LoadList(const CScannerProfile* pProfile, const char* pszSection, const char* pszCode, double high,
                bool keepCountOnFailure, LIST<T>& list);

  // Every record starts zero: no valid byte set, no stray padding.
  SPF_MATRIX slideMatrix{};
  SPF_MATRIX printMatrix{};
  SPF_MATRIX adfMatrix{};
  SPF_MATRIX negPostMatrix{};
  SPF_MATRIX6X3 neg6x3Matrix{};
  SPF_COEFFS negCoeffs{};
  SPF_COEFFS slideCoeffs{};
  SPF_COEFFS flatbedCoeffs{};
  SPF_COEFFS adfCoeffs{};
  SPF_SHARP_SMOOTH sharpSmooth{};
  SPF_SHARP_SMOOTH2 sharpSmooth2{};
  SPF_SHARP_SMOOTH slideSharpSmooth{};
  SPF_SHARP_SMOOTH2 slideSharpSmooth2{};
  SPF_SHARP_SMOOTH negSharpSmooth{};
  SPF_SHARP_SMOOTH2 negSharpSmooth2{};
  SPF_DARK_VALUES darkValues{};
  SPF_DEFAULTS defaults{};
  LIST<SPF_EXCLUSION_AREA> exclusionAreas;
  LIST<SPF_JPEG_QFACTOR> jpegQFactors24;
  LIST<SPF_JPEG_QFACTOR> jpegQFactors8;
  LIST<SPF_JPEG_QFACTOR> jpegQFactors1;
  SPF_GRAY gray{};
  SPF_SELECTION slideSelection{};
  SPF_SELECTION negSelection{};
  SPF_SOFTEN_CENTER softenCenter{};
  LIST<SPF_DESTREAK> flatbedDestreak;
  LIST<SPF_DESTREAK> slideDestreak;
  LIST<SPF_DESTREAK> negDestreak;
  LIST<SPF_DUSTNSCRATCH> flatbedDustnscratch;
  LIST<SPF_DUSTNSCRATCH> slideDustnscratch;
  LIST<SPF_DUSTNSCRATCH> negDustnscratch;
  LIST<SPF_DUSTNSCRATCH> largeFormatDustnscratch;
  BYTE specialMaxPixProcessing{};
  SPF_MATRIX printMatrixMaxPix{};
  SPF_MATRIX adfMatrixMaxPix{};
  SPF_COEFFS flatbedCoeffsMaxPix{};
  SPF_SHARP_SMOOTH sharpSmoothMaxPix{};
  std::unique_ptr<CLog> m_pLog;
};
