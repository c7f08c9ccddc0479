// Limits of each source, the page geometry in the scanner's units, the
// resolution lists and walks, and the image type the hardware delivers.
#include <gtest/gtest.h>

#include <memory>

#include "FakeScanner.h"
#include "NuvaroError.h"
#include "lumora/clock.h"
#include "page_setup.h"
#include "profile_log.h"

namespace enginetest {
namespace {

// A line of the trace, behind the indentation of its call depth.
bool HasTrace(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& l : lines) {
    // The size test comes first because the subtraction after it is unsigned and would wrap for a
    // shorter line. The last test lets only spaces stand before the match: with "useADF = FALSE",
    // 14 characters, at the end of an 18-character line, the first non-space must be at 4 or
    // later.
    if (l.size() >= text.size() && l.compare(l.size() - text.size(), text.size(), text) == 0 &&
        l.find_first_not_of(' ') >= l.size() - text.size())
      return true;
  }
  return false;
}

// Changes to the fake belong before Open, because initDriver reads the capability records and
// resolution lists. Engines are locals of the test body and so are gone before the scanner they
// point to; each test gets a fixture of its own.
class GeomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lumora::clock::UseTestClock();
    SetFlatbedScanner(fake);
  }
  // Leaves the engine ready for getGeomControl, which fails until both calls have been made.
  // EXPECT is used since the ASSERT macros return without a value and cannot stand in a function
  // that returns one.
  std::unique_ptr<CKQScan> Open(SCAN_PROPS props = {}) {
    std::unique_ptr<CKQScan> engine(CreateZarnKalvex(&fake));
    EXPECT_EQ(engine->initDriver(u"usbscan0", 1), S_OK);
    EXPECT_EQ(engine->firstScanInit(&props), S_OK);
    return engine;
  }
  // The source's geometry with a request at dpi.
  GEOM_CONTROL Request(CKQScan& engine, LONG dpi, LONG originX, LONG originY, LONG extentX, LONG extentY) {
    // getGeomControl fills in the limits and defaults first; the request is then laid over them,
    // in pixels at dpi. scanWidth and scanHeight begin as the requested pixel counts, and initGeom
    // rewrites them when it changes the resolution or cuts the area.
    GEOM_CONTROL g{};
    EXPECT_EQ(engine.getGeomControl(&g), S_OK);
    g.reqResX = g.reqResY = dpi;
    g.reqOriginX = originX;
    g.reqOriginY = originY;
    g.reqExtentX = g.reqWidth = g.scanWidth = extentX;
    g.reqExtentY = g.reqHeight = g.scanHeight = extentY;
    return g;
  }
  // A walk starts at x and multiplies by mult up to maxX: (75, 1200, 2) stands for 75, 150, 300,
  // 600 and 1200. A mult of 0 or 1 gives the start pair alone. Colour and grey at 8 and 16 bits
  // let the entry pass the mode and depth filter.
  static RESOLUTION_DISCRETE_ENTRY Discrete(WORD x, WORD maxX, WORD mult, BYTE ccd = 1) {
    RESOLUTION_DISCRETE_ENTRY e{};
    e.wXRes = e.wYRes = x;
    e.wMaxXRes = e.wMaxYRes = maxX;
    e.wMultiplier = mult;
    e.byNumCCD = ccd;
    e.dwScanModes = T_COLOR | T_GREYSCALE;
    e.byBitDepths[0] = 8;
    e.byBitDepths[1] = 16;
    return e;
  }
  FakeScanner fake;
};

TEST_F(GeomTest, LimitsOfEachSource) {
  AddFeeder(fake);
  AddAdapter(fake, 2);
  fake.templates[1].dwMaximumWidth = 1200;
  fake.xpaCaps.wMaximumXResolution = 4800;
  fake.adf2Caps.dwDuplexMaximumWidth = 2500;
  auto engine = Open();
  DWORD dw = 0;
  // Member pointers let one loop drive four queries of the same signature. bXPA picks the adapter
  // and bADF the feeder; with neither set the flatbed answers, and with both set the query is
  // refused.
  const struct {
    HRESULT (CKQScan::*query)(BYTE, WORD, BYTE, DWORD*);
    BYTE bXPA;
    WORD wTemplate;
    BYTE bADF;
    HRESULT hr;
    DWORD value;
  } extents[] = {
      {&CKQScan::maxExtentX, 0, 0, 0, S_OK, 2550},       {&CKQScan::maxExtentY, 0, 0, 0, S_OK, 3510},
      {&CKQScan::maxExtentY, 0, 0, 1, S_OK, 4200},       {&CKQScan::minExtentX, 0, 0, 0, S_OK, 75},
      {&CKQScan::maxExtentX, 1, 1, 0, S_OK, 1200},       {&CKQScan::maxExtentX, 1, 2, 0, E_INVALIDARG, 0},
      {&CKQScan::minExtentY, 1, 1, 1, E_INVALIDARG, 0},
  };
  for (const auto& c : extents) {
    dw = 0;
    EXPECT_EQ((engine.get()->*c.query)(c.bXPA, c.wTemplate, c.bADF, &dw), c.hr);
    EXPECT_EQ(dw, c.value);
  }
  EXPECT_EQ(engine->maxExtentX(0, 0, 0, nullptr), E_POINTER);
  EXPECT_EQ(engine->maxResolutionX(1, 0, &dw), S_OK);
  EXPECT_EQ(dw, 4800u);
  EXPECT_EQ(engine->minResolution(0, 0, &dw), S_OK);
  EXPECT_EQ(dw, 75u);
  EXPECT_EQ(engine->maxResolutionY(1, 1, &dw), E_INVALIDARG);
  // Duplex switches the feeder to its duplex extents.
  SCAN_PROPS duplex{};
  duplex.useADF = duplex.duplex = 1;
  ASSERT_EQ(engine->firstScanInit(&duplex), S_OK);
  EXPECT_EQ(engine->maxExtentX(0, 0, 1, &dw), S_OK);
  EXPECT_EQ(dw, 2500u);
}

TEST_F(GeomTest, GeomControlNeedsAnOpenEngineAndScanProperties) {
  // Built by hand since Open would run both calls whose absence is tested: the first E_FAIL is for
  // no initDriver, the second for no firstScanInit.
  CZarnKalvex engine(&fake);
  GEOM_CONTROL g{};
  EXPECT_EQ(engine.getGeomControl(&g), E_FAIL);
  ASSERT_EQ(engine.initDriver(u"usbscan0", 1), S_OK);
  EXPECT_EQ(engine.getGeomControl(&g), E_FAIL);
  SCAN_PROPS props{};
  ASSERT_EQ(engine.firstScanInit(&props), S_OK);
  EXPECT_EQ(engine.getGeomControl(&g), S_OK);
  EXPECT_EQ(g.maxExtentX, 2550);
  EXPECT_EQ(g.scanExtentY, 3510);
  EXPECT_EQ(g.scanResX, 100);
  EXPECT_EQ(g.maxResY, 1200);
  EXPECT_EQ(g.xResCount, 0);  // neither list interface
  BYTE down = 0, two = 0;
  EXPECT_EQ(engine.closeDriver(1), S_OK);
  EXPECT_EQ(engine.initGeom(&g, 0, &down, &two), E_FAIL);
  EXPECT_EQ(engine.getScanGeom(&g), E_FAIL);
}

TEST_F(GeomTest, TheRequestInScannerUnits) {
  auto engine = Open();
  BYTE down = 9, two = 9;
  // Origin 150 at 150 dpi is 300 in 1/300 inch.
  GEOM_CONTROL g = Request(*engine, 150, 150, 75, 600, 900);
  // Lengths are multiplied by 300 / 150 = 2: the origin's 75 becomes 150, the extents 600 and 900
  // become 1200 and 1800. The resolution itself stays 150.
  EXPECT_EQ(engine->initGeom(&g, 0, &down, &two), S_OK);
  EXPECT_EQ(g.scanOriginX, 300);
  EXPECT_EQ(g.scanOriginY, 150);
  EXPECT_EQ(g.scanExtentX, 1200);
  EXPECT_EQ(g.scanExtentY, 1800);
  EXPECT_EQ(g.scanResX, 150);
  EXPECT_EQ(down, 0);
  EXPECT_EQ(two, 0);
  GEOM_CONTROL kept{};
  // initGeom keeps a copy in the engine as well as changing the caller's record; getScanGeom hands
  // that copy out.
  EXPECT_EQ(engine->getScanGeom(&kept), S_OK);
  EXPECT_EQ(kept.scanExtentX, 1200);
  // An area past the bed is cut to the bed; the pixel count follows.
  g = Request(*engine, 300, 2000, 3000, 1000, 1000);
  // The room left is 2550 - 2000 = 550 across and 3510 - 3000 = 510 down. At 300 dpi one pixel is
  // one unit, so scanWidth and scanHeight get the same numbers.
  EXPECT_EQ(engine->initGeom(&g, 0, &down, &two), S_OK);
  EXPECT_EQ(g.scanExtentX, 550);
  EXPECT_EQ(g.scanExtentY, 510);
  EXPECT_EQ(g.scanWidth, 550);
  EXPECT_EQ(g.scanHeight, 510);
  // Resolutions are held to the source's limits; a request at 0 dpi is refused.
  g = Request(*engine, 50, 0, 0, 100, 100);
  EXPECT_EQ(engine->initGeom(&g, 0, &down, &two), S_OK);
  EXPECT_EQ(g.scanResX, 75);
  g = Request(*engine, 0, 0, 0, 100, 100);
  EXPECT_EQ(engine->initGeom(&g, 0, &down, &two), E_INVALIDARG);
  EXPECT_EQ(engine->initGeom(nullptr, 0, &down, &two), E_POINTER);
}

TEST_F(GeomTest, OversamplingAsksMoreAndSaysWhenToScaleDown) {
  fake.offered.insert("IResolution");
  RESOLUTION_CAPABILITIES& r = fake.resLists[0];
  r.wDiscreteCount = 1;
  r.Discrete[0] = Discrete(75, 1200, 2, 2);
  auto engine = Open();
  BYTE down = 0, two = 0;
  GEOM_CONTROL g = Request(*engine, 300, 0, 0, 300, 300);
  EXPECT_EQ(engine->initGeom(&g, 1, &down, &two), S_OK);
  // 300 × 1.4 = 420 asks the list, whose next pair is 600; 600 × 0.75 ≥ 300.
  EXPECT_EQ(g.scanResX, 600);
  EXPECT_EQ(down, 1);
  EXPECT_EQ(two, 1);
  EXPECT_EQ(g.scanWidth, 600);
  DWORD code = 9;
  // A fresh request is needed because initGeom has overwritten the scan fields of the last one.
  // Without oversampling the walk 75, 150, 300 meets the request exactly, so nothing is left to
  // scale down.
  g = Request(*engine, 300, 0, 0, 300, 300);
  EXPECT_EQ(engine->initGeom2(&g, 0, &down, &code), S_OK);
  EXPECT_EQ(g.scanResX, 300);
  EXPECT_EQ(down, 0);
  EXPECT_EQ(code, 1u);  // two CCD lines
}

TEST_F(GeomTest, ResolutionListsAndWalks) {
  fake.offered.insert("IResolution");
  RESOLUTION_CAPABILITIES& r = fake.resLists[0];
  r.wDiscreteCount = 3;
  r.Discrete[0] = Discrete(75, 1200, 2);
  r.Discrete[1] = Discrete(100, 100, 0);
  r.Discrete[2] = Discrete(200, 1600, 1);  // multiplier 1: its start pair only
  auto engine = Open();
  GEOM_CONTROL g{};
  ASSERT_EQ(engine->getGeomControl(&g), S_OK);
  const LONG expected[] = {75, 100, 150, 200, 300, 600, 1200};
  ASSERT_EQ(g.xResCount, 7);
  ASSERT_EQ(g.yResCount, 7);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(g.xRes[i], expected[i]);
  // A request of 400 is matched by 600 from the multiplier entry.
  RES_INFO info{};
  g.scanResX = g.scanResY = 400;
  // Start pair 200 is too low and its multiplier of 1 leads nowhere; the first entry passes 300
  // and stops at 600, its first value not below 400.
  EXPECT_EQ(engine->GetResInfo(&g, &info), 1);
  EXPECT_EQ(info.wXRes, 600);
  EXPECT_EQ(engine->GetResInfo(&g, nullptr), 0);
  // A start pair with a 0 in it is walked once and left.
  r.Discrete[2] = Discrete(0, 1600, 2);
  auto zero = Open();
  // 0 times 2 stays 0 and would never reach 1600, so the walk has to end by itself. 1400 lies
  // above the first entry's 1200, so no entry can answer, and this kind of list then gives no
  // match instead of its last element.
  g.scanResX = g.scanResY = 1400;
  EXPECT_EQ(zero->GetResInfo(&g, &info), 0);
}

TEST_F(GeomTest, WalksFilterByModeAndDepthOnceParametersExist) {
  fake.offered.insert("IResolution");
  RESOLUTION_CAPABILITIES& r = fake.resLists[0];
  // The continuous entry covers 50 to 600 and answers with the asked value itself, 250; the
  // discrete one can only go up to 300. Their CCD counts, 4 and 1, show which one matched.
  r.wContinuousCount = 1;
  RESOLUTION_CONTINUOUS_ENTRY& c = r.Continuous[0];
  c.wMinXRes = c.wMinYRes = 50;
  c.wMaxXRes = c.wMaxYRes = 600;
  c.byNumCCD = 4;
  c.dwScanModes = T_GREYSCALE;
  c.byBitDepths[0] = 8;
  r.wDiscreteCount = 1;
  r.Discrete[0] = Discrete(300, 300, 0);
  auto engine = Open();
  GEOM_CONTROL g{};
  ASSERT_EQ(engine->getGeomControl(&g), S_OK);
  g.scanResX = g.scanResY = 250;
  RES_INFO info{};
  // Unfiltered (no parameters yet): the continuous entry.
  EXPECT_EQ(engine->GetResInfo(&g, &info), 1);
  EXPECT_EQ(info.wXRes, 250);
  EXPECT_EQ(info.byNumCCD, 4);
  // A colour scan's parameters rule the grey-only entry out.
  IMAGE_INFO colour{0, 8, 0};
  BYTE down = 0;
  DWORD code = 0;
  g = Request(*engine, 250, 0, 0, 250, 250);
  // Geometry goes before the image type, as in PreparePage. Once both are set, GetResInfo holds
  // the entries' scan modes and bit depths against the colour request.
  ASSERT_EQ(engine->initGeom2(&g, 0, &down, &code), S_OK);
  ASSERT_EQ(engine->initImtyp(&colour), S_OK);
  EXPECT_EQ(engine->GetResInfo(&g, &info), 1);
  EXPECT_EQ(info.wXRes, 300);
  EXPECT_EQ(info.byNumCCD, 1);
}

TEST_F(GeomTest, LegacyListsAndNoMatch) {
  profiletest::EnableProfileLog();
  fake.offered.insert("IResCCD");
  RESCCD_CAPABILITIES& l = fake.legacyLists[0];
  l.wDiscreteResCount = 3;
  l.wDiscreteRes[0] = {150, 150, 1};
  l.wDiscreteRes[1] = {300, 300, 1};
  l.wDiscreteRes[2] = {600, 600, 2};
  auto engine = Open();
  GEOM_CONTROL g{};
  ASSERT_EQ(engine->getGeomControl(&g), S_OK);
  EXPECT_EQ(g.xResCount, 3);
  EXPECT_EQ(g.yRes[2], 600);
  // 1,200 is past the list: the end-of-list rule answers its last entry.
  g.scanResX = g.scanResY = 1200;
  RES_INFO info{};
  EXPECT_EQ(engine->GetResInfo(&g, &info), 1);
  EXPECT_EQ(info.wXRes, 600);
  EXPECT_EQ(info.byNumCCD, 2);
  EXPECT_TRUE(HasTrace(profiletest::LogLines(), "Discrete Res, end of list, using element 2"));

  // An empty IResolution list and no continuous match: no match, traced.
  FakeScanner f;
  SetFlatbedScanner(f);
  f.offered.insert("IResolution");
  CZarnKalvex none(&f);
  ASSERT_EQ(none.initDriver(u"usbscan0", 1), S_OK);
  SCAN_PROPS props{};
  ASSERT_EQ(none.firstScanInit(&props), S_OK);
  g = Request(none, 300, 0, 0, 300, 300);
  BYTE down = 0, two = 0;
  // A missing match is no error for initGeom: it succeeds, keeps the requested 300 and leaves a
  // trace line.
  EXPECT_EQ(none.initGeom(&g, 0, &down, &two), S_OK);
  EXPECT_EQ(g.scanResX, 300);
  EXPECT_TRUE(HasTrace(profiletest::LogLines(), "No resolution match for 300, 300"));
}

TEST_F(GeomTest, TheImageTypeTheHardwareDelivers) {
  AddFeeder(fake);
  fake.adf2Caps.byGreyBitsPerChannel[1] = 16;
  AddAdapter(fake, 1);
  fake.xpaCaps.dwScanOptionsSupported = 0;  // no infrared: the dust step is the adapter's
  SCAN_PROPS flatbed{}, feeder{}, deep{}, adapter{};
  feeder.useADF = 1;
  deep.deepPixel = 1;
  adapter.useXPA = 1;
  adapter.useHW_DS = 1;
  // Channel 0 is colour; 3 and 4 ask for grey from green and from blue, 5 for plain grey. A depth
  // that is not offered goes to the next one above, as 12 to 16; deep pixel and the adapter raise
  // even an offered 8 to 16.
  const struct {
    SCAN_PROPS props;
    IMAGE_INFO in, out;
  } cases[] = {
      {flatbed, {3, 8, 0}, {0, 8, 0}},    // grey on the flatbed becomes colour
      {feeder, {3, 8, 0}, {3, 8, 0}},     // grey from green on the feeder stays
      {feeder, {4, 8, 0}, {0, 8, 0}},     // no blue channel
      {feeder, {5, 1, 1}, {5, 1, 1}},     // black and white, dithered
      {feeder, {5, 12, 0}, {5, 16, 0}},   // the next grey depth up
      {deep, {0, 8, 0}, {0, 16, 0}},      // deep pixel takes the deepest colour
      {flatbed, {0, 12, 0}, {0, 16, 0}},
      {adapter, {5, 8, 0}, {0, 16, 0}},   // the adapter scans colour at its depth
  };
  for (const auto& c : cases) {
    auto engine = Open(c.props);
    IMAGE_INFO info = c.in;
    EXPECT_EQ(engine->initImtyp(&info), S_OK);
    EXPECT_EQ(info.colorChannel, c.out.colorChannel) << c.in.colorChannel << "/" << c.in.bitsPerChannel;
    EXPECT_EQ(info.bitsPerChannel, c.out.bitsPerChannel) << c.in.colorChannel << "/" << c.in.bitsPerChannel;
    EXPECT_EQ(info.ditherThreshold, c.out.ditherThreshold);
    EXPECT_EQ(engine->ImageType().bitsPerChannel, c.out.bitsPerChannel);
  }
  // The calls of the eight engines add up in the one fake, so a total of 1 shows that the flatbed
  // and feeder rows left the adapter alone.
  EXPECT_EQ(fake.CountOf("PrepareXPAScan"), 1u);
  // A scanner without hardware black and white gives the grey depth.
  fake.scannerCaps.dwScanModesSupported = T_COLOR | T_GREYSCALE;
  auto engine = Open(feeder);
  IMAGE_INFO bw{5, 1, 0};
  EXPECT_EQ(engine->initImtyp(&bw), S_OK);
  EXPECT_EQ(bw.bitsPerChannel, 8u);
  EXPECT_EQ(engine->initImtyp(nullptr), E_POINTER);
}

TEST_F(GeomTest, DumpsOfTheSetUpRecords) {
  profiletest::EnableProfileLog();
  auto engine = Open();
  // Grey asked of the flatbed is delivered as colour, so this one request accounts for both the
  // GREY and the RGB line expected below.
  IMAGE_INFO info{5, 1, 1};
  ASSERT_EQ(engine->initImtyp(&info), S_OK);
  auto lines = profiletest::LogLines();
  for (const char* line : {" <<< SCAN_PROPS >>> ", "useADF = FALSE", " IMAGE_INFO bitsPerChannel = 1",
                           "colorChannel = GREY", "colorChannel = RGB", "IMAGE_TYPE initial request from Quenby",
                           "initImtype: ScanMethod = Flatbed, maxPixDepth=16"}) {
    EXPECT_TRUE(HasTrace(lines, line)) << line;
  }
  GEOM_CONTROL g{};
  ASSERT_EQ(engine->getGeomControl(&g), S_OK);
  // The earlier lines are a copy taken before getGeomControl ran, so they have to be fetched
  // again. The texts below are matched to the character, spelling and trailing blanks included.
  lines = profiletest::LogLines();
  for (const char* line : {" <<< GEOM_CONTROL >>> ", "   <Requested (units in requested dpi)>", "Reqiest resY = 0",
                           "  <Scan (units in 300 dpi)>", "maxExtentX = 2550", "can scale above optical = FALSE",
                           "X resolution list (size = 0): ", "Max X Extent: 2550"}) {
    EXPECT_TRUE(HasTrace(lines, line)) << line;
  }
}

}  // namespace
}  // namespace enginetest
