// The attribute set: every section into its record, with its defaults.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "profile/scan_attrib.h"
#include "profile_log.h"
#include "win/com.h"

namespace {

using namespace profiletest;

// Runs one getter, passed as a member pointer, on a local record and returns that record by value,
// so a check fits in one expression.
template <typename T>
T Get(CScanAttrib& attrib, void (CScanAttrib::*getter)(T*)) {
  T record;
  // Junk instead of zeros: a field the getter leaves unwritten then differs from an expected 0.
  std::memset(&record, 0xEE, sizeof(record));
  (attrib.*getter)(&record);
  return record;
}

// Turns a list of any entry type into rows of LONGs, so one comparison serves them all. pAllocated
// tells a list of 0 entries that still has a block from a null list; both come back as no rows.
template <typename T>
std::vector<std::vector<LONG>> GetList(CScanAttrib& attrib, void (CScanAttrib::*getter)(DWORD*, T**),
                                       bool* pAllocated = nullptr) {
  // Starts at a junk count, so a getter that leaves it unset cannot pass for one that reports an
  // empty list.
  DWORD count = 12345;
  T* list = nullptr;
  (attrib.*getter)(&count, &list);
  if (pAllocated) *pAllocated = list != nullptr;
  std::vector<std::vector<LONG>> rows;
  // Holds only for entry types made up of LONGs alone: SPF_EXCLUSION_AREA is 20 bytes and gives 5
  // per row, SPF_JPEG_QFACTOR 12 bytes and 3.
  constexpr size_t k = sizeof(T) / sizeof(LONG);
  for (DWORD i = 0; i < count; ++i) {
    const LONG* p = reinterpret_cast<const LONG*>(&list[i]);
    rows.emplace_back(p, p + k);
  }
  // The caller owns the block, and the rows are copies, so it can go before they are returned.
  // CoTaskMemFree accepts null.
  CoTaskMemFree(list);
  return rows;
}

// Two pointers in braces pick the vector's range constructor, as a pointer does not convert to
// double. The nine numbers lie row by row.
std::vector<double> Flat(const SPF_MATRIX& m) { return {&m.m[0][0], &m.m[0][0] + 9}; }
std::vector<double> Coeffs(const SPF_COEFFS& c) { return {c.coeff, c.coeff + 10}; }
// Lists the fields in record order. The profile text has the last two parameters the other way
// round: its sixth number is smoothParam2 and its seventh smoothParam1.
std::vector<LONG> Sharp(const SPF_SHARP_SMOOTH& s) {
  return {s.threshold[0], s.threshold[1], s.threshold[2], s.threshold[3],
          s.threshold[4], s.smoothParam1, s.smoothParam2, s.sharpMapMode};
}
// Gives 17 values in record order, with smoothParam2 ahead of smoothParam1: two bytes, ten
// coefficients, four parameters and the map mode last, where the tests reach it with back().
std::vector<double> Sharp2(const SPF_SHARP_SMOOTH2& s) {
  std::vector<double> v{double(s.biselSmooth), double(s.biselSharpen)};
  v.insert(v.end(), s.sharpCoeff, s.sharpCoeff + 10);
  v.insert(v.end(), {s.smoothParam2, s.smoothParam1, s.sharpParam1, s.sharpParam2, double(s.sharpMapMode)});
  return v;
}
// Follows the order of the DARK_VALUES_2 numbers, not that of the record: eight dark values, four
// dark2 values, then the scale, which the record keeps between the two arrays.
std::vector<LONG> Dark(const SPF_DARK_VALUES& d) {
  std::vector<LONG> v(d.dark, d.dark + 8);
  v.insert(v.end(), d.dark2, d.dark2 + 4);
  v.push_back(static_cast<LONG>(d.darkScale * 10));  // scale kept whole: x10 shows a fraction
  return v;
}

const std::vector<double> kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
// Shared by the slide, flatbed and ADF coefficients. The negative ones default to 0.065 in the
// last place, so their checks spell the list out.
const std::vector<double> kCoeffsDefault = {0, 0, 0, 1, 1, 1, 1, 1, 1, 0};
// In the order Sharp gives: five thresholds, smoothParam1 8, smoothParam2 0, map mode 1. The slide
// and negative records default to the same numbers with map mode 0.
const std::vector<LONG> kSharpDefault = {15, 25, 40, 45, 45, 8, 0, 1};
// In the order Sharp2 gives. The closing 1 is the map mode, which is 0 in the slide and negative
// records.
const std::vector<double> kSharp2Default = {0,   0,   0.5, 1.0, 1.5, 2.0, 2.5,  4.0, 4.0,
                                            5.0, 5.0, 5.0, 5.0, 1.0, 0.0, 70.0, 1};

// One table row: the profile text and sensor maker that go to the CScanAttrib constructor, and the
// check run on the result. The name labels a failure.
struct Section {
  const char* what;
  std::string text;
  const char* sensorMaker;
  std::function<void(CScanAttrib&)> check;
};

// Each row gets its own CScanAttrib, so no state passes between cases. The scanner name "qltest"
// yields plain defaults when no text is given, so what a check sees beyond the defaults comes from
// the row's text.
TEST(ScanAttrib, SectionTable) {
  const Section cases[] = {
      {"any case", "slide\n1 2 3\n4 5 0\n0 0 -1\n", "",
       [](CScanAttrib& a) {
         // SectionKey and MatchesKey both work in upper case, so "slide" is found, and the nine
         // numbers may be spread over lines.
         EXPECT_EQ(Flat(Get(a, &CScanAttrib::getSlideMatrix)), (std::vector<double>{1, 2, 3, 4, 5, 0, 0, 0, -1}));
       }},
      {"numbers across lines with a comment line among them", "FB\n1 0\n# 1\n0,1\t0\n0 0 1\n", "",
       [](CScanAttrib& a) {
         // Comment lines are skipped only while the key is sought. Among the numbers "#" reads as
         // 0 and the 1 after it as 1, so the nine are 1 0, 0 1, 0 1 0, 0 0 and the closing 1 is
         // left unread. The comma separates and is no decimal sign.
         EXPECT_EQ(Flat(Get(a, &CScanAttrib::getPrintMatrix)), (std::vector<double>{1, 0, 0, 1, 0, 1, 0, 0, 0}));
       }},
      {"a comment line hides a key", "#ADF\n2 2 2 2 2 2 2 2 2\n", "",
       [](CScanAttrib& a) { EXPECT_EQ(Flat(Get(a, &CScanAttrib::getADFMatrix)), kIdentity); }},
      {"a last line without a line end", "POST\n2 2 2 2 2 2 2 2 2", "",
       [](CScanAttrib& a) { EXPECT_EQ(Flat(Get(a, &CScanAttrib::getNeg3x3Matrix)), kIdentity); }},
      {"duplicate sections: the first", "GRAY\n0.2 0.7 0.1 0 1 1\nGRAY\n0.3 0.3 0.3 0 1 1\n", "",
       [](CScanAttrib& a) {
         // The search ends at the first line with the key, so the second GRAY section is not
         // reached.
         auto g = Get(a, &CScanAttrib::getGrayMatrixCoeffs);
         EXPECT_EQ(std::vector<double>(g.gray, g.gray + 6), (std::vector<double>{0.2, 0.7, 0.1, 0, 1, 1}));
         EXPECT_EQ(g.valid, 1);
       }},
      {"bounds are inclusive", "SLIDE\n-5 5 0 0 1 0 0 0 1\nNEGCOEFFS\n-100 100 0 1 1 1 1 1 1 0.5\n", "",
       [](CScanAttrib& a) {
         // Both limits of the matrix range, -5 and 5, are accepted, as inRange compares with <=.
         EXPECT_EQ(Flat(Get(a, &CScanAttrib::getSlideMatrix)), (std::vector<double>{-5, 5, 0, 0, 1, 0, 0, 0, 1}));
         EXPECT_EQ(Coeffs(Get(a, &CScanAttrib::getNegCoeffs)),
                   (std::vector<double>{-100, 100, 0, 1, 1, 1, 1, 1, 1, 0.5}));
       }},
      {"one number out of range: the whole default",
       "SLIDE\n-5.001 0 0 0 1 0 0 0 1\nNEGCOEFFS\n0 0 0 1 1 1 1 1 1 100.5\nSLIDECOEFFS\n0 0 0 6 1 1 1 1 1\n", "",
       [](CScanAttrib& a) {
         // A single -5.001 discards the other eight numbers too; a record does not mix read and
         // default values.
         EXPECT_EQ(Flat(Get(a, &CScanAttrib::getSlideMatrix)), kIdentity);
         EXPECT_EQ(Coeffs(Get(a, &CScanAttrib::getNegCoeffs)), (std::vector<double>{0, 0, 0, 1, 1, 1, 1, 1, 1, 0.065}));
         // Here the fourth number, 6, is over its limit. The same 6 in fourth place is accepted in
         // FBCOEFFS_2 further down, so the ranges differ between sections.
         EXPECT_EQ(Coeffs(Get(a, &CScanAttrib::getSlideCoeffs)), kCoeffsDefault);
       }},
      {"nine-number coefficients leave coeff[9] at 0",
       "SLIDECOEFFS\n1 2 3 4 5 -5 1 1 1 9\nADFCOEFFS\n10 20 30 1 1 1 2 2 2\n", "",
       [](CScanAttrib& a) {
         // The section takes nine numbers, so the trailing 9 in the text is ignored and does not
         // land in coeff[9].
         EXPECT_EQ(Coeffs(Get(a, &CScanAttrib::getSlideCoeffs)), (std::vector<double>{1, 2, 3, 4, 5, -5, 1, 1, 1, 0}));
         // These come from the slide coefficients; the text has no section of their own.
         EXPECT_EQ(Coeffs(Get(a, &CScanAttrib::getKchromeSlideCoeffs)), Coeffs(Get(a, &CScanAttrib::getSlideCoeffs)));
         EXPECT_EQ(Coeffs(Get(a, &CScanAttrib::getADFCoeffs)), (std::vector<double>{10, 20, 30, 1, 1, 1, 2, 2, 2, 0}));
       }},
      {"the older FBCOEFFS alone", "FBCOEFFS\n1 2 3 4 5 6\n", "",
       [](CScanAttrib& a) {
         // The six numbers fill coeff[0] to coeff[2] and coeff[6] to coeff[8]; the three between
         // them stay at 1.
         EXPECT_EQ(Coeffs(Get(a, &CScanAttrib::getFlatbedCoeffs)), (std::vector<double>{1, 2, 3, 1, 1, 1, 4, 5, 6, 0}));
       }},
      {"FBCOEFFS_2 wins over FBCOEFFS", "FBCOEFFS\n1 2 3 4 5 6\nFBCOEFFS_2\n9 8 7 6 5 4 3 2 1\n", "",
       [](CScanAttrib& a) {
         // The newer section wins by its name and not by its place in the text, where it comes
         // second.
         EXPECT_EQ(Coeffs(Get(a, &CScanAttrib::getFlatbedCoeffs)), (std::vector<double>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
       }},
      {"FBCOEFFS_2 out of range: FBCOEFFS", "FBCOEFFS_2\n9 8 7 6 5 4 3 2 101\nFBCOEFFS\n1 2 3 4 5 6\n", "",
       [](CScanAttrib& a) {
         // The 101 rules out the newer section as a whole, and the older one is used before the
         // built-in default is.
         EXPECT_EQ(Coeffs(Get(a, &CScanAttrib::getFlatbedCoeffs)), (std::vector<double>{1, 2, 3, 1, 1, 1, 4, 5, 6, 0}));
       }},
      {"DARK_VALUES alone: dark2 0, scale whole", "DARK_VALUES\n1 2 3 4 5 6 7 8 99.9\n", "",
       [](CScanAttrib& a) {
         // The scale 99.9 is cut to 99 and shows as 990; a kept fraction would show as about 999.
         EXPECT_EQ(Dark(Get(a, &CScanAttrib::getDarkTuningCoeffs2)),
                   (std::vector<LONG>{1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 990}));
       }},
      {"DARK_VALUES_2 out of range: DARK_VALUES's own numbers",
       "DARK_VALUES\n1 2 3 4 5 6 7 8 50\nDARK_VALUES_2\n9 9 9 9 9 9 9 9 9 9 9 9 1001\n", "",
       [](CScanAttrib& a) {
         // The scale 1001 is over the limit, so none of the 9s may show: dark2 is 0 and the scale
         // 50 shows as 500.
         EXPECT_EQ(Dark(Get(a, &CScanAttrib::getDarkTuningCoeffs2)),
                   (std::vector<LONG>{1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 500}));
       }},
      {"DARK_VALUES_2 wins", "DARK_VALUES\n1 2 3 4 5 6 7 8 50\nDARK_VALUES_2\n8 7 6 5 4 3 2 1 10 20 30 40 1000\n", "",
       [](CScanAttrib& a) {
         // A scale of 1000 is the upper limit and still accepted; Dark shows it as 10000.
         EXPECT_EQ(Dark(Get(a, &CScanAttrib::getDarkTuningCoeffs2)),
                   (std::vector<LONG>{8, 7, 6, 5, 4, 3, 2, 1, 10, 20, 30, 40, 10000}));
       }},
      {"the slide and negative sharpening follow SHARP_SMOOTH with map mode 0", "SHARP_SMOOTH\n1 2 3 4 5 6 7 3\n", "",
       [](CScanAttrib& a) {
         // The text's 6 and 7 appear swapped, because Sharp lists smoothParam1 first and the
         // seventh number is the one stored there.
         EXPECT_EQ(Sharp(Get(a, &CScanAttrib::getSharpSmoothCoeffs)), (std::vector<LONG>{1, 2, 3, 4, 5, 7, 6, 3}));
         // Without a section of its own the slide record takes over the numbers of SHARP_SMOOTH
         // but not its map mode 3.
         EXPECT_EQ(Sharp(Get(a, &CScanAttrib::getSlideSharpSmoothCoeffs)), (std::vector<LONG>{1, 2, 3, 4, 5, 7, 6, 0}));
         EXPECT_EQ(Sharp(Get(a, &CScanAttrib::getNegSharpSmoothCoeffs)), (std::vector<LONG>{1, 2, 3, 4, 5, 7, 6, 0}));
         EXPECT_EQ(Get(a, &CScanAttrib::getNegSharpSmoothCoeffs).valid, 1);
       }},
      {"the negative sharpening follows the slide's",
       "SLIDE_SHARP_SMOOTH\n-1 -2 -3 -4 -5 -6 -7.9\nSLIDE_SHARP_SMOOTH_2\n1 1 1 2 3 4 5 6 7 8 9 10 11 12 13 14\n", "",
       [](CScanAttrib& a) {
         // This section has seven numbers and no map mode. The last, -7.9, is cut towards zero to
         // -7 and goes to smoothParam1, ahead of the -6.
         EXPECT_EQ(Sharp(Get(a, &CScanAttrib::getSlideSharpSmoothCoeffs)),
                   (std::vector<LONG>{-1, -2, -3, -4, -5, -7, -6, 0}));
         EXPECT_EQ(Sharp(Get(a, &CScanAttrib::getNegSharpSmoothCoeffs)),
                   (std::vector<LONG>{-1, -2, -3, -4, -5, -7, -6, 0}));
         // The section's 16 numbers, followed by the map mode 0 that the text does not supply.
         const std::vector<double> slide2 = {1, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0};
         EXPECT_EQ(Sharp2(Get(a, &CScanAttrib::getSlideSharpSmoothCoeffs2)), slide2);
         EXPECT_EQ(Sharp2(Get(a, &CScanAttrib::getNegSharpSmoothCoeffs2)), slide2);
         // The fallback runs one way: the general record keeps its default although a slide
         // section is present.
         EXPECT_EQ(Sharp2(Get(a, &CScanAttrib::getSharpSmoothCoeffs2)), kSharp2Default);
       }},
      {"SHARP_SMOOTH_2 up to 65535, bytes as their low eight bits",
       "SHARP_SMOOTH_2\n257 0 1 2 3 4 5 6 7 8 9 10 65535 -100 0.25 0.5 2\n", "",
       [](CScanAttrib& a) {
         // The first number goes into a byte: 257 is 256 + 1, so 1 is kept. The range check lets
         // it through, and 65535 as well.
         EXPECT_EQ(Sharp2(Get(a, &CScanAttrib::getSharpSmoothCoeffs2)),
                   (std::vector<double>{1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 65535, -100, 0.25, 0.5, 2}));
         // The slide record follows this section too, yet its map mode is 0 and not the 2 from the
         // text.
         auto slide2 = Sharp2(Get(a, &CScanAttrib::getSlideSharpSmoothCoeffs2));
         EXPECT_EQ(slide2.back(), 0);
       }},
      {"large-image sections switch the flag on; a later default does not reset it",
       "FB_MAXPIX\n2 0 0 0 2 0 0 0 2\nADF_MAXPIX\n6 0 0 0 1 0 0 0 1\nFBCOEFFS_MAXPIX\n1 2 3 4 5 6\n", "",
       [](CScanAttrib& a) {
         // One accepted large-image section is enough. The flag stays 1 although ADF_MAXPIX is
         // refused and SHARP_SMOOTH_MAXPIX is absent.
         EXPECT_EQ(Get(a, &CScanAttrib::getSpecialMaxPixProcessing), 1);
         EXPECT_EQ(Flat(Get(a, &CScanAttrib::getPrintMatrixMaxPix)), (std::vector<double>{2, 0, 0, 0, 2, 0, 0, 0, 2}));
         // The 6 is over the matrix limit of 5, so this matrix falls back to the identity on its
         // own, without affecting the print matrix.
         EXPECT_EQ(Flat(Get(a, &CScanAttrib::getADFMatrixMaxPix)), kIdentity);
         // The same six-number layout as FBCOEFFS, with 1 in coeff[3] to coeff[5].
         EXPECT_EQ(Coeffs(Get(a, &CScanAttrib::getFlatbedCoeffsMaxPix)),
                   (std::vector<double>{1, 2, 3, 1, 1, 1, 4, 5, 6, 0}));
         EXPECT_EQ(Sharp(Get(a, &CScanAttrib::getSharpSmoothCoeffsMaxPix)), kSharpDefault);
       }},
      {"SHARP_SMOOTH_MAXPIX alone", "SHARP_SMOOTH_MAXPIX\n1 1 1 1 1 1 1 1\n", "",
       [](CScanAttrib& a) { EXPECT_EQ(Get(a, &CScanAttrib::getSpecialMaxPixProcessing), 1); }},
      {"selections and soften centre",
       "SLIDE_DEFAULT_SELECTION\n0 10 5000 20\nNEG_DEFAULT_SELECTION\n1 2 3 5001\nSOFTEN_CENTER\n-100 3000 1 2 3.7\n",
       "",
       [](CScanAttrib& a) {
         auto s = Get(a, &CScanAttrib::getSlideDefaultSelection);
         EXPECT_EQ(std::vector<LONG>(s.value, s.value + 4), (std::vector<LONG>{0, 10, 5000, 20}));
         auto n = Get(a, &CScanAttrib::getNegDefaultSelection);
         // The 5001 is just over the limit that the slide selection's 5000 meets, so all four
         // values fall back to 0.
         EXPECT_EQ(std::vector<LONG>(n.value, n.value + 4), (std::vector<LONG>{0, 0, 0, 0}));
         auto c = Get(a, &CScanAttrib::getSoftenCenterCoeffs);
         // Fractions are cut, not rounded: 3.7 becomes 3.
         EXPECT_EQ(std::vector<LONG>(c.value, c.value + 5), (std::vector<LONG>{-100, 3000, 1, 2, 3}));
         EXPECT_EQ(c.valid, 1);
       }},
      {"the negative-film matrix",
       "NEG6X3\n" + std::string("1 2 3 4 5 -5\n").append("0 0 0 0 0 0\n").append("1 1 1 1 1 1\n"), "",
       [](CScanAttrib& a) {
         // Eighteen numbers, six to a row, compared as one run because the rows lie back to back
         // in the record.
         auto m = Get(a, &CScanAttrib::getNeg6x3Matrix);
         EXPECT_EQ(std::vector<double>(&m.m[0][0], &m.m[0][0] + 18),
                   (std::vector<double>{1, 2, 3, 4, 5, -5, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1}));
       }},
      {"lists",
       "EXCLUSION_AREAS\n2\n1 2 3 4 5\n6 7 8 9 5000\nJPEG_QFACTOR_8\n1, 300 1 75\nFB_DESTREAK\n1\n1 2 3 4 50001\n"
       "SLIDE_DUSTNSCRATCH\n1001\n1 2 3 4\nNEG_DUSTNSCRATCH\n1\n0 50000 7 8\nJPEG_QFACTOR_24\n3\n100 1 50\n200 1 60\n",
       "",
       [](CScanAttrib& a) {
         // A list section starts with its number of entries, then the entries follow, five numbers
         // each here.
         EXPECT_EQ(GetList(a, &CScanAttrib::getExclusionAreas),
                   (std::vector<std::vector<LONG>>{{1, 2, 3, 4, 5}, {6, 7, 8, 9, 5000}}));
         // The count and the entry share a line, with a comma between them. Line ends and commas
         // separate alike, so the first number is the count wherever it stands.
         EXPECT_EQ(GetList(a, &CScanAttrib::getJpegQFactors8), (std::vector<std::vector<LONG>>{{300, 1, 75}}));
         bool allocated = true;
         // This section has to stay last in the text. LookupSection reads straight through a
         // following key, taking a word such as "GRAY" as 0, so only the end of the text makes the
         // numbers run out.
         EXPECT_TRUE(GetList(a, &CScanAttrib::getJpegQFactors24, &allocated).empty()) << "3 rows announced, 2 held";
         EXPECT_FALSE(allocated);
         // One entry value of 50001 drops the whole list; 50000 is accepted in the negative list
         // below.
         EXPECT_TRUE(GetList(a, &CScanAttrib::getFlatbedDestreakCoeffs).empty()) << "an entry out of range";
         // The count 1001 is refused by itself, although an entry follows it.
         EXPECT_TRUE(GetList(a, &CScanAttrib::getSlideDustnscratchCoeffs).empty()) << "a count out of range";
         EXPECT_EQ(GetList(a, &CScanAttrib::getNegDustnscratchCoeffs),
                   (std::vector<std::vector<LONG>>{{0, 50000, 7, 8}}));
         EXPECT_TRUE(GetList(a, &CScanAttrib::getJpegQFactors1).empty());
       }},
      {"an exclusion list of 0 entries is still handed out", "EXCLUSION_AREAS\n0\n", "",
       [](CScanAttrib& a) {
         // A count of 0 is a valid section, so the getter returns a block without entries. The
         // JPEG list above, whose section could not be read, returns null instead.
         bool allocated = false;
         EXPECT_TRUE(GetList(a, &CScanAttrib::getExclusionAreas, &allocated).empty());
         EXPECT_TRUE(allocated);
       }},
      {"a sensor maker's sections", "SLIDE\n1 1 1 1 1 1 1 1 1\nSLIDE_SN\n2 2 2 2 2 2 2 2 2\n", "Sony",
       [](CScanAttrib& a) { EXPECT_EQ(Flat(Get(a, &CScanAttrib::getSlideMatrix)), std::vector<double>(9, 2)); }},
      {"another maker: the plain sections", "SLIDE\n1 1 1 1 1 1 1 1 1\nSLIDE_SN\n2 2 2 2 2 2 2 2 2\n", "Acme",
       [](CScanAttrib& a) { EXPECT_EQ(Flat(Get(a, &CScanAttrib::getSlideMatrix)), std::vector<double>(9, 1)); }},
  };
  for (const Section& c : cases) {
    // Puts the case's name into every failure raised inside its check, which would otherwise show
    // just the lambda's line.
    SCOPED_TRACE(c.what);
    CScanAttrib attrib("qltest", c.sensorMaker, c.text.c_str(), static_cast<DWORD>(c.text.size()));
    c.check(attrib);
  }
}

// No text anywhere: every record at its default and marked valid, no lists,
// and the log says so and shows the values in use.
TEST(ScanAttrib, WithoutTextEverythingDefaults) {
  // Has to come before the CScanAttrib is built: the lines checked below include those its
  // constructor and its members' constructors write.
  EnableProfileLog();
  CScanAttrib a("qltest", "", nullptr, 0);
  EXPECT_EQ(Flat(Get(a, &CScanAttrib::getSlideMatrix)), kIdentity);
  EXPECT_EQ(Flat(Get(a, &CScanAttrib::getPrintMatrix)), kIdentity);
  EXPECT_EQ(Flat(Get(a, &CScanAttrib::getNeg3x3Matrix)), kIdentity);
  auto neg6 = Get(a, &CScanAttrib::getNeg6x3Matrix);
  EXPECT_EQ(neg6.m[0][0], 0.315);
  EXPECT_EQ(neg6.m[2][3], 0.005);
  EXPECT_EQ(Coeffs(Get(a, &CScanAttrib::getNegCoeffs)), (std::vector<double>{0, 0, 0, 1, 1, 1, 1, 1, 1, 0.065}));
  // The negative coefficients are left out of this loop, since their default ends in 0.065 and not
  // 0.
  for (auto getter : {&CScanAttrib::getSlideCoeffs, &CScanAttrib::getFlatbedCoeffs, &CScanAttrib::getADFCoeffs,
                      &CScanAttrib::getFlatbedCoeffsMaxPix}) {
    auto coeffs = Get(a, getter);
    EXPECT_EQ(Coeffs(coeffs), kCoeffsDefault);
    EXPECT_EQ(coeffs.valid, 1);
  }
  EXPECT_EQ(Sharp(Get(a, &CScanAttrib::getSharpSmoothCoeffs)), kSharpDefault);
  // The same numbers as kSharpDefault except for the map mode at the end.
  EXPECT_EQ(Sharp(Get(a, &CScanAttrib::getSlideSharpSmoothCoeffs)), (std::vector<LONG>{15, 25, 40, 45, 45, 8, 0, 0}));
  EXPECT_EQ(Sharp2(Get(a, &CScanAttrib::getSharpSmoothCoeffs2)), kSharp2Default);
  // Compared without the last value, the map mode, which is checked on its own because it is 0
  // here and 1 in kSharp2Default.
  auto neg2 = Sharp2(Get(a, &CScanAttrib::getNegSharpSmoothCoeffs2));
  EXPECT_EQ(std::vector<double>(neg2.begin(), neg2.end() - 1),
            std::vector<double>(kSharp2Default.begin(), kSharp2Default.end() - 1));
  EXPECT_EQ(neg2.back(), 0);
  // The default scale of 100 shows as 1000, since Dark multiplies by ten.
  EXPECT_EQ(Dark(Get(a, &CScanAttrib::getDarkTuningCoeffs2)),
            (std::vector<LONG>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1000}));
  auto gray = Get(a, &CScanAttrib::getGrayMatrixCoeffs);
  EXPECT_EQ(std::vector<double>(gray.gray, gray.gray + 6), (std::vector<double>{0.30, 0.59, 0.11, 0, 1, 1}));
  auto d = Get(a, &CScanAttrib::getDefaults);
  EXPECT_EQ(d.valid, 1);
  EXPECT_EQ(d.defaultPhotoResolution, 200);
  EXPECT_EQ(d.defaultShadowADF, 1000);
  EXPECT_EQ(d.adfLidColor, 235);
  EXPECT_EQ(Get(a, &CScanAttrib::getSpecialMaxPixProcessing), 0);
  EXPECT_TRUE(GetList(a, &CScanAttrib::getExclusionAreas).empty());
  // Starts at true so that the false expected below can come only from GetList having seen a null
  // list.
  bool allocated = true;
  EXPECT_TRUE(GetList(a, &CScanAttrib::getLargeFormatDustnscratchCoeffs, &allocated).empty());
  EXPECT_FALSE(allocated);

  // The lines have to appear one after another in this order, with the spaces and tabs exactly as
  // written, because the run is compared as whole strings.
  const std::vector<std::string> expected = {
      "CKQScan::LoadDefaults: !bParseSucceeded ",
      "CKQScan::DumpDefaults defaultPhotoResolution \t= 200",
      "CKQScan::DumpDefaults defaultXPAResolution   \t= 200",
      "CKQScan::DumpDefaults negativeCapable        \t= 0",
      "CKQScan::DumpDefaults XPAneedsAutoMirror     \t= 0",
      "CKQScan::DumpDefaults grayChannel            \t= 1",
      "CKQScan::DumpDefaults defaultHighlight       \t= 1200",
      "CKQScan::DumpDefaults defaultShadowADF       \t= 1000",
      "CKQScan::DumpDefaults scannerGammaFixed      \t= 0",
      "CKQScan::DumpDefaults enhancedColorByDefault \t= 0",
      "CKQScan::DumpDefaults lidColor               \t= 235",
      "CKQScan::DumpDefaults adfLidColor            \t= 235",
  };
  auto lines = LogLines();
  EXPECT_TRUE(HasLine(lines, "CScanAttrib::CScanAttrib Constructor entry"));
  EXPECT_TRUE(HasLine(lines, "CScanAttrib::CScanAttrib spfName kqqltest"));
  EXPECT_TRUE(HasLine(lines, "CScannerProfile::CScannerProfile Constructor entry"));
  EXPECT_TRUE(HasLine(lines, "CSPFSrc()::CSPFSrc()Constructor entry"));
  auto at = std::find(lines.begin(), lines.end(), expected[0]);
  ASSERT_NE(at, lines.end());
  // Without this check a log that ends early would send the range below past the end of the
  // vector.
  ASSERT_GE(lines.end() - at, static_cast<long>(expected.size()));
  EXPECT_EQ(std::vector<std::string>(at, at + expected.size()), expected);
}

// The eleven numbers fill the record's eleven fields in order. The fourth, 300, goes to a byte
// field, and the last, 2000, to a LONG.
TEST(ScanAttrib, DefaultsFromTheProfile) {
  EnableProfileLog();
  const char text[] = "DEFAULTS\n300 600 1 300 2 1100 900 1 1 0 2000\n";
  CScanAttrib a("qltest", "", text, sizeof(text) - 1);
  auto d = Get(a, &CScanAttrib::getDefaults);
  // Only the low eight bits are stored: 300 - 256 = 44.
  EXPECT_EQ(d.XPAneedsAutoMirror, 300 & 0xFF);
  EXPECT_EQ(d.adfLidColor, 2000);
  auto lines = LogLines();
  EXPECT_TRUE(HasLine(lines, "CKQScan::LoadDefaults: bParseSucceeded "));
  // The log shows the stored 44 and not the 300 from the text.
  EXPECT_TRUE(HasLine(lines, "CKQScan::DumpDefaults XPAneedsAutoMirror     \t= 44"));
  EXPECT_TRUE(HasLine(lines, "CKQScan::DumpDefaults adfLidColor            \t= 2000"));
}

// The older dark-value form is the first 48 bytes; the caller's padding
// stays as it was.
TEST(ScanAttrib, RecordBytes) {
  const char text[] = "DARK_VALUES_2\n1 2 3 4 5 6 7 8 9 10 11 12 77\n";
  CScanAttrib a("qltest", "", text, sizeof(text) - 1);
  // Sixteen bytes longer than the older form, so that a getter writing the full 64-byte record
  // would be noticed.
  BYTE older[64];
  std::memset(older, 0xEE, sizeof(older));
  a.getDarkTuningCoeffs(older);
  EXPECT_EQ(older[0], 1);
  // These are the gaps between fields: 1 to 3 follow the valid byte, and 36 to 39 lie between the
  // eight dark values, which end at 4 + 32 = 36, and the scale at 40. The getter must write field
  // by field to leave them alone.
  for (int i : {1, 2, 3, 36, 37, 38, 39}) EXPECT_EQ(older[i], 0xEE) << i;
  // The newer form has dark2 here; the 9 to 12 in the text must not be written.
  for (int i = kDarkValuesOldSize; i < 64; ++i) EXPECT_EQ(older[i], 0xEE) << i;
  LONG dark[8];
  std::memcpy(dark, older + 4, sizeof(dark));
  EXPECT_EQ(dark[7], 8);
  double scale;
  // Copied out because the buffer is a plain byte array, which need not be aligned for a double.
  std::memcpy(&scale, older + 40, sizeof(scale));
  // The scale is the thirteenth number of DARK_VALUES_2 even though the older form has no room for
  // the four before it.
  EXPECT_EQ(scale, 77.0);
  // Records handed out whole carry zero padding.
  auto coeffs = Get(a, &CScanAttrib::getNegCoeffs);
  // Get fills the record with 0xEE first, so a 0 here means that the getter wrote the padding as
  // well.
  for (BYTE b : coeffs.pad1) EXPECT_EQ(b, 0);
}

// The built-in profile holds every section at the engine's defaults.
TEST(ScanAttrib, BuiltInProfileMatchesTheDefaults) {
  // Neither object is given a text, so the scanner name alone decides: "ql5130" has a built-in
  // profile, while "qltest" has none and shows the engine's defaults. Changing a default in one
  // place and not in the other breaks this test.
  CScanAttrib builtIn("ql5130", "", nullptr, 0);
  CScanAttrib none("qltest", "", nullptr, 0);
  EXPECT_EQ(Sharp2(Get(builtIn, &CScanAttrib::getSlideSharpSmoothCoeffs2)),
            Sharp2(Get(none, &CScanAttrib::getSlideSharpSmoothCoeffs2)));
  EXPECT_EQ(Sharp(Get(builtIn, &CScanAttrib::getNegSharpSmoothCoeffs)),
            Sharp(Get(none, &CScanAttrib::getNegSharpSmoothCoeffs)));
  EXPECT_EQ(Dark(Get(builtIn, &CScanAttrib::getDarkTuningCoeffs2)),
            Dark(Get(none, &CScanAttrib::getDarkTuningCoeffs2)));
  EXPECT_EQ(Coeffs(Get(builtIn, &CScanAttrib::getNegCoeffs)), Coeffs(Get(none, &CScanAttrib::getNegCoeffs)));
  auto b = Get(builtIn, &CScanAttrib::getNeg6x3Matrix);
  auto n = Get(none, &CScanAttrib::getNeg6x3Matrix);
  // A byte comparison is enough here, as the record is 18 doubles without padding.
  EXPECT_EQ(std::memcmp(&b, &n, sizeof(b)), 0);
  auto bd = Get(builtIn, &CScanAttrib::getDefaults);
  auto nd = Get(none, &CScanAttrib::getDefaults);
  // Compares the padding too, so both records must carry the same bytes between their fields,
  // whether they were filled from a profile or from defaults.
  EXPECT_EQ(std::memcmp(&bd, &nd, sizeof(bd)), 0);
  bool allocated = false;
  EXPECT_TRUE(GetList(builtIn, &CScanAttrib::getExclusionAreas, &allocated).empty());
}

}  // namespace
