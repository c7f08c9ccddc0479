/*
 * Fills a set of numeric records from the named sections of a profile text. The constructor wraps
 * the text in a CScannerProfile, maps the sensor maker to a short code and runs the loaders one
 * after another. They read through ReadSection, which accepts a section only as a whole; otherwise
 * a loader falls back to an older section form, built-in defaults, an earlier record, zeros or an
 * empty list. The order matters for the sharpening records, where slide falls back to the general
 * record and negative to slide. The four MAXPIX loaders share one flag, specialMaxPixProcessing,
 * which they only ever set.
 */
#include "profile/scan_attrib.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "profile/scanner_profile.h"
#include "profile/spf_parser.h"
#include "tracelog/Log.h"

namespace {

// Pairs a sensor maker's name with the code passed to the section lookups.
struct SENSOR_MAKER {
  const char* pszName;
  const char* pszCode;
};
constexpr SENSOR_MAKER kSensorMakers[] = {{"Sony", "SN"}, {"NEC", "NC"}, {"Toshiba", "TS"}};

// The match is exact and case-sensitive: "Sony" gives "SN", while "sony", an unlisted maker or
// null gives the empty code.
const char* SensorMakerCode(const char* pszSensorMaker) {
  for (const SENSOR_MAKER& maker : kSensorMakers) {
    if (pszSensorMaker && std::strcmp(pszSensorMaker, maker.pszName) == 0) return maker.pszCode;
  }
  return "";
}

// Defaults, written as the numbers a section would hold.
constexpr double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
// Eighteen numbers in the order in which NEG6X3 holds them, so the same SetMatrix call serves
// section and default.
constexpr double kNeg6x3Default[18] = {0.315,  -0.1,   0.112,  -0.086, 0, 0, -0.078, -0.289, -0.136,
                                       -0.245, 0,      0,      -0.066, -0.227, 0.043, 0.005, 0, 0};
// Differs from kCoeffsDefault only in the tenth number, which NEGCOEFFS supplies itself and the
// other coefficient sections do not.
constexpr double kNegCoeffsDefault[10] = {0, 0, 0, 1, 1, 1, 1, 1, 1, 0.065};
constexpr double kCoeffsDefault[10] = {0, 0, 0, 1, 1, 1, 1, 1, 1, 0};
// thresholds 1-5, smoothParam2, smoothParam1, sharpMapMode
constexpr double kSharpSmoothDefault[8] = {15, 25, 40, 45, 45, 0, 8, 1};
// biselSmooth, biselSharpen, sharpCoeff 0-9, smoothParam2, smoothParam1, sharpParam1, sharpParam2, sharpMapMode
constexpr double kSharpSmooth2Default[17] = {0, 0, 0.5, 1.0, 1.5, 2.0, 2.5, 4.0, 4.0, 5.0, 5.0, 5.0,
                                             5.0, 1.0, 0.0, 70.0, 1};
// dark 0-7, dark2 0-3, darkScale: the newer form
constexpr double kDarkValuesDefault[13] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100.0};
// In the order LoadDefaults assigns them: two resolutions, two flags, gray channel, highlight, ADF
// shadow, two flags and two lid colors.
constexpr double kDefaultsDefault[11] = {200, 200, 0, 0, 1, 1200, 1000, 0, 0, 235, 235};
constexpr double kGrayDefault[6] = {0.30, 0.59, 0.11, 0, 1, 1};

// Limits for ReadSection. One number outside them rejects the whole section, so widening a limit
// also changes which profiles fall back to defaults.
constexpr double kMatrixLimit = 5;
constexpr double kCoeffLimit = 100;
constexpr double kSharpSmooth2High = 65535;
// Bounds a list's count before LoadList sizes its buffer from it.
constexpr double kListCountHigh = 1000;

const char* TextOf(const CScannerProfile* pProfile) { return pProfile ? pProfile->GetText() : nullptr; }

// Looks a section up and checks every number against [low, high]; the
// numbers are meant to be used only when this is true.
bool ReadSection(const CScannerProfile* pProfile, const char* pszSection, const char* pszCode, double* pdValues,
                 int nCount, double low, double high) {
  // The range check runs only after a successful lookup. When it fails, the rejected numbers are
  // still in pdValues, so callers must overwrite or ignore them.
  return LookupSection(pszSection, pszCode, pdValues, nCount, TextOf(pProfile)) && inRange(pdValues, low, high, nCount);
}

// Numbers become integer fields truncated toward zero, byte fields as the
// low eight bits of that. The range checks keep every number inside LONG.
LONG ToLong(double value) { return static_cast<LONG>(value); }
// The fraction goes first, then the high bits: 1.9 gives 1, 256 gives 0, 300 gives 44 and -1 gives
// 255.
BYTE ToByte(double value) { return static_cast<BYTE>(static_cast<DWORD>(ToLong(value)) & 0xFF); }

// pdValues must hold 3 * N numbers, row by row: with N = 3, pdValues[3] lands in m[1][0].
template <size_t N>
void SetMatrix(double (&m)[3][N], const double* pdValues) {
  std::copy(pdValues, pdValues + 3 * N, &m[0][0]);
}

// A 3 x 3 matrix section; true when it was found and in range.
bool LoadMatrixSection(const CScannerProfile* pProfile, const char* pszSection, const char* pszCode,
                       SPF_MATRIX& matrix) {
  // The matrix is written in either case, with the identity as fallback. The result only tells the
  // MAXPIX loaders whether the section counted.
  double values[9];
  bool found = ReadSection(pProfile, pszSection, pszCode, values, 9, -kMatrixLimit, kMatrixLimit);
  SetMatrix(matrix.m, found ? values : kIdentity);
  return found;
}

// Takes ten numbers. valid says that the record is filled, not that the numbers came from the
// profile.
void SetCoeffs(SPF_COEFFS& coeffs, const double* pdValues) {
  std::copy(pdValues, pdValues + 10, coeffs.coeff);
  coeffs.valid = 1;
}

// A nine-number coefficient section; coeff[9] is always 0.
void LoadCoeffs9(const CScannerProfile* pProfile, const char* pszSection, const char* pszCode, double limit,
                 SPF_COEFFS& coeffs) {
  // Only nine numbers are read, but SetCoeffs copies ten, so the last one has to be set here.
  double values[10] = {};
  bool found = ReadSection(pProfile, pszSection, pszCode, values, 9, -limit, limit);
  values[9] = 0;
  SetCoeffs(coeffs, found ? values : kCoeffsDefault);
}

// The older six-number form: three offsets and three gains around fixed 1s.
bool LoadCoeffs6(const CScannerProfile* pProfile, const char* pszSection, const char* pszCode, SPF_COEFFS& coeffs) {
  // Leaves coeffs untouched on failure, so the caller must supply a fallback. The numbers 1 2 3
  // 0.9 1 1.1 become 1 2 3 1 1 1 0.9 1 1.1 0.
  double six[6];
  if (!ReadSection(pProfile, pszSection, pszCode, six, 6, -kCoeffLimit, kCoeffLimit)) return false;
  const double values[10] = {six[0], six[1], six[2], 1, 1, 1, six[3], six[4], six[5], 0};
  SetCoeffs(coeffs, values);
  return true;
}

// Numbers 1-7 (8 with the map mode) in the order of the section.
void SetSharpSmooth(SPF_SHARP_SMOOTH& record, const double* pdValues, bool withMapMode) {
  // The section holds smoothParam2 before smoothParam1; keep that order, as kSharpSmoothDefault
  // follows it too. Without the map mode, pdValues[7] is not read and seven numbers are enough.
  for (int i = 0; i < 5; ++i) record.threshold[i] = ToLong(pdValues[i]);
  record.smoothParam2 = ToLong(pdValues[5]);
  record.smoothParam1 = ToLong(pdValues[6]);
  record.sharpMapMode = withMapMode ? ToByte(pdValues[7]) : 0;
  record.valid = 1;
}

// Numbers 1-16 (17 with the map mode) in the order of the section.
void SetSharpSmooth2(SPF_SHARP_SMOOTH2& record, const double* pdValues, bool withMapMode) {
  // Only the two bisel fields and the map mode are cut to bytes; the coefficients and parameters
  // stay doubles. As above, smoothParam2 comes first, and pdValues[16] is read only with the map
  // mode.
  record.biselSmooth = ToByte(pdValues[0]);
  record.biselSharpen = ToByte(pdValues[1]);
  std::copy(pdValues + 2, pdValues + 12, record.sharpCoeff);
  record.smoothParam2 = pdValues[12];
  record.smoothParam1 = pdValues[13];
  record.sharpParam1 = pdValues[14];
  record.sharpParam2 = pdValues[15];
  record.sharpMapMode = withMapMode ? ToByte(pdValues[16]) : 0;
  record.valid = 1;
}

void LoadSharpSmoothSection(const CScannerProfile* pProfile, const char* pszSection, const char* pszCode,
                            SPF_SHARP_SMOOTH& record, bool* pbFound) {
  // The defaults pass through the same setter as the section's numbers, so both end up in the
  // record in the same way. pbFound may be null when the caller has no use for the answer.
  double values[8];
  bool found = ReadSection(pProfile, pszSection, pszCode, values, 8, -kCoeffLimit, kCoeffLimit);
  SetSharpSmooth(record, found ? values : kSharpSmoothDefault, true);
  if (pbFound) *pbFound = found;
}

// The slide and negative forms: no map mode of their own (0); without the
// section, the values of the record loaded before them.
void LoadSharpSmoothFollower(const CScannerProfile* pProfile, const char* pszSection, const char* pszCode,
                             const SPF_SHARP_SMOOTH& previous, SPF_SHARP_SMOOTH& record) {
  // Seven numbers, one fewer than the general section, since there is no map mode here.
  double values[7];
  if (ReadSection(pProfile, pszSection, pszCode, values, 7, -kCoeffLimit, kCoeffLimit)) {
    SetSharpSmooth(record, values, false);
    return;
  }
  // The copy brings the earlier record's map mode along, so it has to be cleared after the
  // assignment, not before.
  record = previous;
  record.sharpMapMode = 0;
  record.valid = 1;
}

void LoadSharpSmooth2Follower(const CScannerProfile* pProfile, const char* pszSection, const char* pszCode,
                              const SPF_SHARP_SMOOTH2& previous, SPF_SHARP_SMOOTH2& record) {
  // Sixteen numbers, without the map mode. The fallback works as in LoadSharpSmoothFollower, again
  // clearing the copied map mode last.
  double values[16];
  if (ReadSection(pProfile, pszSection, pszCode, values, 16, -kCoeffLimit, kSharpSmooth2High)) {
    SetSharpSmooth2(record, values, false);
    return;
  }
  record = previous;
  record.sharpMapMode = 0;
  record.valid = 1;
}

void LoadSelection(const CScannerProfile* pProfile, const char* pszSection, const char* pszCode,
                   SPF_SELECTION& selection) {
  // A rejected section can leave numbers in the buffer, so it is cleared again before the copy.
  // Four zeros therefore stand for a missing or bad section as well as for one that holds zeros.
  double values[4] = {};
  if (!ReadSection(pProfile, pszSection, pszCode, values, 4, 0, 5000)) std::fill(values, values + 4, 0.0);
  for (int i = 0; i < 4; ++i) selection.value[i] = ToLong(values[i]);
}

}  // namespace

CScanAttrib::CScanAttrib(const char* pszNamePart, const char* pszSensorMaker, const char* pszText, DWORD cbLength)
    : m_pLog(std::make_unique<CLog>()) {
  m_pLog->WriteLineAt(0x02, "CScanAttrib::CScanAttrib Constructor entry");
  // A name part of "qlfuzz" gives "kqqlfuzz"; a null part leaves just "kq".
  std::string name = std::string("kq") + (pszNamePart ? pszNamePart : "");
  m_pLog->PrintfAt(0x40, "CScanAttrib::CScanAttrib spfName %s", name.c_str());

  // Lives only until the constructor returns. That is enough because the loaders copy numbers out
  // and keep no pointer into the text. If the allocation fails, no loader runs at all.
  std::unique_ptr<CScannerProfile> pProfile(new (std::nothrow) CScannerProfile(name.c_str(), pszText, cbLength));
  if (!pProfile) return;
  const char* pszCode = SensorMakerCode(pszSensorMaker);
  const CScannerProfile* p = pProfile.get();

  // The slide and negative sharpening loaders take their defaults from the
  // records loaded before them.
  LoadSlide(p, pszCode);
  LoadFB(p, pszCode);
  LoadADF(p, pszCode);
  LoadPost(p, pszCode);
  LoadNeg6x3(p, pszCode);
  LoadNegCoeffs(p, pszCode);
  LoadSlideCoeffs(p, pszCode);
  LoadFBCoeffs(p, pszCode);
  LoadADFCoeffs(p, pszCode);
  // Keep these six calls in this order. A negative record without a section copies the slide
  // record, which may itself be a copy of the general one; moved earlier, it would copy a record
  // not yet loaded.
  LoadSharpSmooth(p, pszCode);
  LoadSharpSmooth2(p, pszCode);
  LoadSlideSharpSmooth(p, pszCode);
  LoadSlideSharpSmooth2(p, pszCode);
  LoadNegSharpSmooth(p, pszCode);
  LoadNegSharpSmooth2(p, pszCode);
  LoadDarkValues(p, pszCode);
  LoadDefaults(p, pszCode);
  LoadGray(p, pszCode);
  LoadSlideDefaultSelection(p, pszCode);
  LoadNegDefaultSelection(p, pszCode);
  LoadExclusionAreas(p, pszCode);
  LoadJpegQFactors(p, pszCode);
  LoadFBMaxPix(p, pszCode);
  LoadADFMaxPix(p, pszCode);
  LoadFBCoeffsMaxPix(p, pszCode);
  LoadSharpSmoothMaxPix(p, pszCode);
  LoadSoftenCenter(p, pszCode);
  LoadFBDestreak(p, pszCode);
  LoadSlideDestreak(p, pszCode);
  LoadNegDestreak(p, pszCode);
  LoadFBDustnscratch(p, pszCode);
  LoadSlideDustnscratch(p, pszCode);
  LoadNegDustnscratch(p, pszCode);
  LoadLargeFormatDustnscratch(p, pszCode);
}

CScanAttrib::~CScanAttrib() = default;

// ---- Loaders ----

void CScanAttrib::LoadSlide(const CScannerProfile* p, const char* c) {
  // The result is dropped here and in the next three loaders: a missing section simply means the
  // identity matrix.
  LoadMatrixSection(p, "SLIDE", c, slideMatrix);
}
void CScanAttrib::LoadFB(const CScannerProfile* p, const char* c) { LoadMatrixSection(p, "FB", c, printMatrix); }
void CScanAttrib::LoadADF(const CScannerProfile* p, const char* c) { LoadMatrixSection(p, "ADF", c, adfMatrix); }
void CScanAttrib::LoadPost(const CScannerProfile* p, const char* c) {
  LoadMatrixSection(p, "POST", c, negPostMatrix);
}

void CScanAttrib::LoadNeg6x3(const CScannerProfile* p, const char* c) {
  double values[18];
  // One number beyond -5 to 5 discards all eighteen in favor of the default matrix.
  bool found = ReadSection(p, "NEG6X3", c, values, 18, -kMatrixLimit, kMatrixLimit);
  SetMatrix(neg6x3Matrix.m, found ? values : kNeg6x3Default);
}

void CScanAttrib::LoadNegCoeffs(const CScannerProfile* p, const char* c) {
  double values[10];
  // All ten numbers come from the section, unlike the nine-number forms, where the tenth is fixed
  // at 0.
  bool found = ReadSection(p, "NEGCOEFFS", c, values, 10, -kCoeffLimit, kCoeffLimit);
  SetCoeffs(negCoeffs, found ? values : kNegCoeffsDefault);
}

void CScanAttrib::LoadSlideCoeffs(const CScannerProfile* p, const char* c) {
  // Uses the matrix limit of 5, not the 100 of the flatbed and ADF coefficients: an offset of 6 is
  // refused here but accepted there.
  LoadCoeffs9(p, "SLIDECOEFFS", c, kMatrixLimit, slideCoeffs);
}

// The newer nine-number form wins; the older six-number form counts only
// when the newer one is missing or out of range.
void CScanAttrib::LoadFBCoeffs(const CScannerProfile* p, const char* c) {
  // The zero initializer supplies the tenth number, which the nine-number section does not hold.
  double values[10] = {};
  if (ReadSection(p, "FBCOEFFS_2", c, values, 9, -kCoeffLimit, kCoeffLimit)) {
    SetCoeffs(flatbedCoeffs, values);
  } else if (!LoadCoeffs6(p, "FBCOEFFS", c, flatbedCoeffs)) {
    SetCoeffs(flatbedCoeffs, kCoeffsDefault);
  }
}

void CScanAttrib::LoadADFCoeffs(const CScannerProfile* p, const char* c) {
  LoadCoeffs9(p, "ADFCOEFFS", c, kCoeffLimit, adfCoeffs);
}

void CScanAttrib::LoadSharpSmooth(const CScannerProfile* p, const char* c) {
  LoadSharpSmoothSection(p, "SHARP_SMOOTH", c, sharpSmooth, nullptr);
}

void CScanAttrib::LoadSharpSmooth2(const CScannerProfile* p, const char* c) {
  double values[17];
  // The wide upper limit covers all seventeen numbers, so one above 255 in a byte field passes the
  // check and is then cut by ToByte.
  bool found = ReadSection(p, "SHARP_SMOOTH_2", c, values, 17, -kCoeffLimit, kSharpSmooth2High);
  SetSharpSmooth2(sharpSmooth2, found ? values : kSharpSmooth2Default, true);
}

void CScanAttrib::LoadSlideSharpSmooth(const CScannerProfile* p, const char* c) {
  LoadSharpSmoothFollower(p, "SLIDE_SHARP_SMOOTH", c, sharpSmooth, slideSharpSmooth);
}

void CScanAttrib::LoadSlideSharpSmooth2(const CScannerProfile* p, const char* c) {
  LoadSharpSmooth2Follower(p, "SLIDE_SHARP_SMOOTH_2", c, sharpSmooth2, slideSharpSmooth2);
}

void CScanAttrib::LoadNegSharpSmooth(const CScannerProfile* p, const char* c) {
  // Follows the slide record, not the general one, so a SLIDE_SHARP_SMOOTH section also changes
  // negatives that have no section of their own.
  LoadSharpSmoothFollower(p, "NEG_SHARP_SMOOTH", c, slideSharpSmooth, negSharpSmooth);
}

void CScanAttrib::LoadNegSharpSmooth2(const CScannerProfile* p, const char* c) {
  LoadSharpSmooth2Follower(p, "NEG_SHARP_SMOOTH_2", c, slideSharpSmooth2, negSharpSmooth2);
}

// DARK_VALUES_2: dark 1-8, dark2 9-12, scale 13; DARK_VALUES: dark 1-8,
// scale 9. The newer form wins; the scale is kept as a whole number.
void CScanAttrib::LoadDarkValues(const CScannerProfile* p, const char* c) {
  // The buffers sit outside the branches because pdDark and pdDark2 still point into them when the
  // fields are copied below.
  double values[13];
  double older[9];
  const double* pdDark = kDarkValuesDefault;
  const double* pdDark2 = kDarkValuesDefault + 8;
  double scale = kDarkValuesDefault[12];
  constexpr double kZeros[4] = {};
  if (ReadSection(p, "DARK_VALUES_2", c, values, 13, 0, 1000)) {
    pdDark = values;
    pdDark2 = values + 8;
    scale = values[12];
  } else if (ReadSection(p, "DARK_VALUES", c, older, 9, 0, 1000)) {
    pdDark = older;
    // The older form has no dark2 numbers, so they become zeros. Its ninth number is the scale,
    // whereas the ninth of the newer form is the first dark2 value.
    pdDark2 = kZeros;
    scale = older[8];
  }
  for (int i = 0; i < 8; ++i) darkValues.dark[i] = ToLong(pdDark[i]);
  for (int i = 0; i < 4; ++i) darkValues.dark2[i] = ToLong(pdDark2[i]);
  darkValues.darkScale = ToLong(scale);
  darkValues.valid = 1;
}

void CScanAttrib::LoadDefaults(const CScannerProfile* p, const char* c) {
  double values[11];
  // One range, 0 to 2000, serves resolutions, flags and colors alike. The byte fields keep only
  // the low eight bits of what passes.
  bool found = ReadSection(p, "DEFAULTS", c, values, 11, 0, 2000);
  if (found) m_pLog->PrintfAt(0x40, "CKQScan::LoadDefaults: bParseSucceeded ");
  const double* v = found ? values : kDefaultsDefault;
  defaults.defaultPhotoResolution = ToLong(v[0]);
  defaults.defaultXPAResolution = ToLong(v[1]);
  defaults.negativeCapable = ToByte(v[2]);
  defaults.XPAneedsAutoMirror = ToByte(v[3]);
  defaults.grayChannel = ToLong(v[4]);
  defaults.defaultHighlight = ToLong(v[5]);
  defaults.defaultShadowADF = ToLong(v[6]);
  defaults.scannerGammaFixed = ToByte(v[7]);
  defaults.enhancedColorByDefault = ToByte(v[8]);
  defaults.lidColor = ToLong(v[9]);
  defaults.adfLidColor = ToLong(v[10]);
  if (!found) m_pLog->PrintfAt(0x40, "CKQScan::LoadDefaults: !bParseSucceeded ");
  // Has to follow the assignments above, since it logs the fields themselves, whether they came
  // from the section or from the defaults.
  DumpDefaults();
  defaults.valid = 1;
}

void CScanAttrib::LoadGray(const CScannerProfile* p, const char* c) {
  double values[6];
  bool found = ReadSection(p, "GRAY", c, values, 6, -kMatrixLimit, kMatrixLimit);
  const double* v = found ? values : kGrayDefault;
  // Copied as doubles without truncation, as the default weights are fractions such as 0.59.
  std::copy(v, v + 6, gray.gray);
  gray.valid = 1;
}

void CScanAttrib::LoadSlideDefaultSelection(const CScannerProfile* p, const char* c) {
  LoadSelection(p, "SLIDE_DEFAULT_SELECTION", c, slideSelection);
}

void CScanAttrib::LoadNegDefaultSelection(const CScannerProfile* p, const char* c) {
  LoadSelection(p, "NEG_DEFAULT_SELECTION", c, negSelection);
}

void CScanAttrib::LoadSoftenCenter(const CScannerProfile* p, const char* c) {
  // Negative numbers down to -100 are allowed here, unlike in the selections. A missing or bad
  // section gives five zeros, and the record is still marked valid.
  double values[5] = {};
  if (!ReadSection(p, "SOFTEN_CENTER", c, values, 5, -100, 3000)) std::fill(values, values + 5, 0.0);
  for (int i = 0; i < 5; ++i) softenCenter.value[i] = ToLong(values[i]);
  softenCenter.valid = 1;
}

// The large-image sections: found and in range, they switch the large-image
// processing on; it is never switched off again.
void CScanAttrib::LoadFBMaxPix(const CScannerProfile* p, const char* c) {
  // The matrix is filled even without the section, so only the flag tells whether the profile
  // asked for large-image processing.
  if (LoadMatrixSection(p, "FB_MAXPIX", c, printMatrixMaxPix)) specialMaxPixProcessing = 1;
}

void CScanAttrib::LoadADFMaxPix(const CScannerProfile* p, const char* c) {
  if (LoadMatrixSection(p, "ADF_MAXPIX", c, adfMatrixMaxPix)) specialMaxPixProcessing = 1;
}

void CScanAttrib::LoadFBCoeffsMaxPix(const CScannerProfile* p, const char* c) {
  // LoadCoeffs6 writes nothing on failure, hence the explicit defaults in the other branch. These
  // count as filled but do not raise the flag.
  if (LoadCoeffs6(p, "FBCOEFFS_MAXPIX", c, flatbedCoeffsMaxPix)) {
    specialMaxPixProcessing = 1;
  } else {
    SetCoeffs(flatbedCoeffsMaxPix, kCoeffsDefault);
  }
}

void CScanAttrib::LoadSharpSmoothMaxPix(const CScannerProfile* p, const char* c) {
  // The record gets its defaults either way; found separates them from real numbers before the
  // flag is raised.
  bool found = false;
  LoadSharpSmoothSection(p, "SHARP_SMOOTH_MAXPIX", c, sharpSmoothMaxPix, &found);
  if (found) specialMaxPixProcessing = 1;
}

// A list section: its count N (0 to 1000), then N entries of k numbers, all
// within [0, high]. A broken list leaves none; the JPEG lists keep their count.
template <typename T>
void CScanAttrib::LoadList(const CScannerProfile* pProfile, const char* pszSection, const char* pszCode,
                           double high, bool keepCountOnFailure, LIST<T>& list) {
  // Numbers per entry, taken from the entry type. This holds only while T consists of nothing but
  // LONG fields.
  constexpr int k = sizeof(T) / sizeof(LONG);
  double count = 0;
  // First pass: reads only the count, to learn how much the second pass must ask for. A missing
  // section or a count outside 0 to 1000 gives 0, and 2.7 counts as 2.
  DWORD n = ReadSection(pProfile, pszSection, pszCode, &count, 1, 0, kListCountHigh) ? ToLong(count) : 0;
  list.dwCount = n;
  if (n == 0) return;
  // The second pass reads the section from its start, so slot 0 takes the count again. With four
  // numbers per entry and a count of 2, that makes 9 numbers.
  std::vector<double> values(1 + k * n);
  bool complete =
      ReadSection(pProfile, pszSection, pszCode, values.data(), static_cast<int>(values.size()), 0, high);
  // No entries are allocated for an incomplete list, and a failed allocation gives null too, so
  // the test below covers both.
  list.pEntries.reset(complete ? new (std::nothrow) T[n] : nullptr);
  if (!list.pEntries) {
    // With keepCountOnFailure, a short or out-of-range list keeps its count beside null entries; a
    // failed allocation clears it in every case. For those lists, test pEntries rather than
    // dwCount.
    if (!keepCountOnFailure || complete) list.dwCount = 0;
    return;
  }
  // Entries are plain arrays of LONG.
  auto* pOut = reinterpret_cast<LONG*>(list.pEntries.get());
  // Starts at 1 to skip the count and writes k * n numbers, which fills the uninitialized array
  // exactly.
  for (size_t i = 1; i < values.size(); ++i) *pOut++ = ToLong(values[i]);
}

void CScanAttrib::LoadExclusionAreas(const CScannerProfile* p, const char* c) {
  // Each coordinate may be 0 to 5000; a single number beyond that drops the whole list, not just
  // its own area.
  LoadList(p, "EXCLUSION_AREAS", c, 5000, false, exclusionAreas);
}

void CScanAttrib::LoadJpegQFactors(const CScannerProfile* p, const char* c) {
  // The three lists are independent: a broken one does not affect the others.
  LoadList(p, "JPEG_QFACTOR_24", c, 10000, true, jpegQFactors24);
  LoadList(p, "JPEG_QFACTOR_8", c, 10000, true, jpegQFactors8);
  LoadList(p, "JPEG_QFACTOR_1", c, 10000, true, jpegQFactors1);
}

void CScanAttrib::LoadFBDestreak(const CScannerProfile* p, const char* c) {
  // The destreak and dustnscratch loaders share the limit of 50000 and drop their count when the
  // list is broken.
  LoadList(p, "FB_DESTREAK", c, 50000, false, flatbedDestreak);
}
void CScanAttrib::LoadSlideDestreak(const CScannerProfile* p, const char* c) {
  LoadList(p, "SLIDE_DESTREAK", c, 50000, false, slideDestreak);
}
void CScanAttrib::LoadNegDestreak(const CScannerProfile* p, const char* c) {
  LoadList(p, "NEG_DESTREAK", c, 50000, false, negDestreak);
}
void CScanAttrib::LoadFBDustnscratch(const CScannerProfile* p, const char* c) {
  LoadList(p, "FB_DUSTNSCRATCH", c, 50000, false, flatbedDustnscratch);
}
void CScanAttrib::LoadSlideDustnscratch(const CScannerProfile* p, const char* c) {
  LoadList(p, "SLIDE_DUSTNSCRATCH", c, 50000, false, slideDustnscratch);
}
void CScanAttrib::LoadNegDustnscratch(const CScannerProfile* p, const char* c) {
  LoadList(p, "NEG_DUSTNSCRATCH", c, 50000, false, negDustnscratch);
}
void CScanAttrib::LoadLargeFormatDustnscratch(const CScannerProfile* p, const char* c) {
  LoadList(p, "LARGEFORMAT_DUSTNSCRATCH", c, 50000, false, largeFormatDustnscratch);
}

void CScanAttrib::DumpDefaults() {
  // value is a long so that byte and LONG fields alike match the %ld in their format.
  struct LINE {
    const char* pszFormat;
    long value;
  };
  const LINE lines[] = {
      {"CKQScan::DumpDefaults defaultPhotoResolution \t= %ld", defaults.defaultPhotoResolution},
      {"CKQScan::DumpDefaults defaultXPAResolution   \t= %ld", defaults.defaultXPAResolution},
      {"CKQScan::DumpDefaults negativeCapable        \t= %ld", defaults.negativeCapable},
      {"CKQScan::DumpDefaults XPAneedsAutoMirror     \t= %ld", defaults.XPAneedsAutoMirror},
      {"CKQScan::DumpDefaults grayChannel            \t= %ld", defaults.grayChannel},
      {"CKQScan::DumpDefaults defaultHighlight       \t= %ld", defaults.defaultHighlight},
      {"CKQScan::DumpDefaults defaultShadowADF       \t= %ld", defaults.defaultShadowADF},
      {"CKQScan::DumpDefaults scannerGammaFixed      \t= %ld", defaults.scannerGammaFixed},
      {"CKQScan::DumpDefaults enhancedColorByDefault \t= %ld", defaults.enhancedColorByDefault},
      {"CKQScan::DumpDefaults lidColor               \t= %ld", defaults.lidColor},
      {"CKQScan::DumpDefaults adfLidColor            \t= %ld", defaults.adfLidColor},
  };
  // Each format takes exactly one argument; a new row must keep to a single %ld.
  for (const LINE& line : lines) m_pLog->PrintfAt(0x40, line.pszFormat, line.value);
}
