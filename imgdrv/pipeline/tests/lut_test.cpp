// LUT stages: the modes, sample and table mapping, the offer to the scanner,
// the standard output gamma, and the histogram stage.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "pipeline/engine/fixed_point.h"
#include "pipeline/engine/keys.h"
#include "pipeline/stages/apply_standard_gamma.h"
#include "pipeline/stages/histo_tran.h"
#include "pipeline/stages/scan_control.h"
#include "pipeline/stages/tlut.h"
#include "test_stages.h"
#include "win/memory.h"

namespace {

// v -> v + add, capped at 65535.
Ttonemap* Offset(LONG nAdd, LONG nCount = 65536) {
  // The segment has slope 1, from (0, nAdd) to (65535, 65535 + nAdd). Callers hand the new map to
  // a stage or a control record and do not delete it themselves.
  auto* pMap = new Ttonemap(nCount);
  pMap->SetSegment(0, nAdd, 65535, 65535 + nAdd, false);
  return pMap;
}

// Runs one line through a LUT stage over the given input and returns it.
std::vector<WORD> RunLine(Tlut& lut, LONG nFormat, std::vector<WORD> line, StageStatus* pStatus = nullptr) {
  // The source lives on a root of its own, apart from the one the stage was built on, and the
  // width is counted in pixels, so a colour line has a third as many as it has samples.
  BlackboardRoot root;
  TestSource source(root.Slot(), nFormat, static_cast<LONG>(line.size() / (nFormat == kFormatRgb16 ? 3 : 1)), {line});
  lut.SetSource(&source);
  EXPECT_EQ(lut.Open(), kStatusOk);
  ImageDescriptor desc = *lut.OutputDescriptor();
  LineBuffer buffer(&desc);
  EXPECT_TRUE(buffer.Reserve(1));
  LONG n = 1;
  // The status goes back beside the samples instead of being asserted, because a mode the stage
  // does not know still delivers the line.
  const StageStatus st = lut.Read(n, &buffer);
  if (pStatus) *pStatus = st;
  // The stage outlives this function and the source does not, so the link must be cut before the
  // return.
  lut.SetSource(nullptr);
  const WORD* p = reinterpret_cast<const WORD*>(buffer.pData);
  return std::vector<WORD>(p, p + line.size());
}

TEST(Tlut, ModesApplyTheirMaps) {
  struct Case {
    const char* name;
    SHORT mode;
    LONG format;
    bool common, perSample, bypass;
    std::vector<WORD> want;  // for input 100, 200, 300 (and 400, 500, 600)
    StageStatus status;
  };
  const std::vector<WORD> colour = {100, 200, 300, 400, 500, 600};
  // In "per sample then common" the first sample goes 100 + 1 = 101, then + 1000 = 1101; the
  // fourth belongs to the first channel again and becomes 1401. A map that is missing leaves the
  // samples alone with status 0, whereas an unknown mode leaves them alone and reports a bad
  // argument.
  const Case cases[] = {
      {"common on colour", 1, kFormatRgb16, true, false, false, {1100, 1200, 1300, 1400, 1500, 1600}, 0},
      {"common on grey", 1, kFormatGrey16, true, false, false, {1100, 1200, 1300, 1400, 1500, 1600}, 0},
      {"per sample on colour", 3, kFormatRgb16, true, true, false, {101, 202, 303, 401, 502, 603}, 0},
      {"per sample mode on grey takes the common map", 3, kFormatGrey16, true, true, false,
       {1100, 1200, 1300, 1400, 1500, 1600}, 0},
      {"per sample then common", 4, kFormatRgb16, true, true, false, {1101, 1202, 1303, 1401, 1502, 1603}, 0},
      {"missing per-sample maps", 3, kFormatRgb16, true, false, false, colour, 0},
      {"missing common map", 1, kFormatRgb16, false, true, false, colour, 0},
      {"bypass", 1, kFormatRgb16, true, true, true, colour, 0},
      {"unknown mode", 2, kFormatRgb16, true, true, false, colour, kStatusBadArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlackboardRoot root;
    Tlut lut(root.Slot());
    lut.SetMode(c.mode);
    lut.SetBypass(c.bypass);
    if (c.common) lut.SetCommonMap(Offset(1000));
    if (c.perSample)
      for (int k = 0; k < 3; ++k) lut.SetSampleMap(k, Offset(k + 1));
    StageStatus st;
    EXPECT_EQ(RunLine(lut, c.format, colour, &st), c.want);
    EXPECT_EQ(st, c.status);
  }
}

// The stage's word-at-a-time loops against one lookup a sample: random maps
// and samples (the first and last entries among them), every narrow width,
// an odd page width, grey and colour, each mode.
TEST(Tlut, WideLinesMatchOneLookupASample) {
  // The default-range seed is fixed, so a failing width and mode fail again in the next run.
  std::mt19937 rng(3);
  auto randomMap = [&] {
    auto* pMap = new Ttonemap(65536);
    for (LONG i = 0; i < 65536; ++i) pMap->Entries()[i] = static_cast<WORD>(rng());
    return pMap;
  };
  std::vector<size_t> widths;
  for (size_t w = 1; w <= 40; ++w) widths.push_back(w);
  // An odd width gives an odd number of samples in grey and in colour alike, so a loop that takes
  // several at a time has a remainder to finish.
  widths.push_back(4961);
  for (SHORT nMode : {Tlut::kModeCommon, Tlut::kModePerSample, Tlut::kModePerSampleThenCommon})
    for (LONG nFormat : {kFormatGrey16, kFormatRgb16})
      for (size_t nWidth : widths) {
        BlackboardRoot root;
        Tlut lut(root.Slot());
        lut.SetMode(nMode);
        lut.SetCommonMap(randomMap());
        for (int k = 0; k < 3; ++k) lut.SetSampleMap(k, randomMap());
        const size_t nChannels = nFormat == kFormatRgb16 ? 3 : 1;
        std::vector<WORD> line(nWidth * nChannels);
        for (WORD& v : line) v = static_cast<WORD>(rng());
        // These put both ends of the map to use. On a grey line one pixel wide they are the same
        // sample, and the 0 written last wins.
        line.front() = 65535;
        line.back() = 0;
        std::vector<WORD> want(line);
        for (size_t i = 0; i < want.size(); ++i) {
          const WORD* pCommon = lut.CommonMap()->Entries();
          // Grey takes the common map in every mode tested here, since it has no second and third
          // channel to map.
          if (nMode == Tlut::kModeCommon || nChannels == 1) {
            want[i] = pCommon[want[i]];
          } else {
            want[i] = lut.SampleMap(static_cast<int>(i % 3))->Entries()[want[i]];
            if (nMode == Tlut::kModePerSampleThenCommon) want[i] = pCommon[want[i]];
          }
        }
        ASSERT_EQ(RunLine(lut, nFormat, line), want) << "mode " << nMode << ", " << nChannels << " channels, width " << nWidth;
      }
}

TEST(Tlut, MapShorterThanTheSampleRangeIsNotUsed) {
  BlackboardRoot root;
  Tlut lut(root.Slot());
  // Sample 100 would fit into 256 entries, yet it too must come back unchanged: the map is refused
  // as a whole, not sample by sample.
  lut.SetCommonMap(Offset(5, 256));
  EXPECT_EQ(RunLine(lut, kFormatGrey16, {100, 60000}), (std::vector<WORD>{100, 60000}));
}

TEST(Tlut, MapSampleMapsTheSecondTripleOnlyWhenTheUpstreamAnswered) {
  for (StageStatus stUpstream : {kStatusOk, StageStatus(1)}) {
    BlackboardRoot root;
    TestSource source(root.Slot(), kFormatRgb16, 1, {{0, 0, 0}});
    source.m_stMapSample = stUpstream;
    Tlut lut(root.Slot());
    lut.SetMode(Tlut::kModePerSample);
    for (int k = 0; k < 3; ++k) lut.SetSampleMap(k, Offset(10 * (k + 1)));
    lut.SetSource(&source);
    ASSERT_EQ(lut.Open(), kStatusOk);
    SampleRecord record = {};
    record.firstTriple[0] = 5;
    record.secondTriple[0] = 100;
    record.secondTriple[1] = 100;
    record.secondTriple[2] = 100;
    EXPECT_EQ(lut.MapSample(&record), stUpstream);
    // With the upstream returning kStatusOk the second triple stays at 100. With 1, the offsets 10
    // and 30 make it 110 and 130. The first triple is left alone either way.
    const WORD wantFirst = stUpstream ? 110 : 100;
    EXPECT_EQ(record.secondTriple[0], wantFirst);
    EXPECT_EQ(record.secondTriple[2], stUpstream ? 130 : 100);
    EXPECT_EQ(record.firstTriple[0], 5);
  }
}

TEST(Tlut, ColourTablesMapOnlyWithADownstream) {
  BlackboardRoot root;
  Tlut lut(root.Slot());
  lut.SetCommonMap(Offset(1000));
  ColourTable table = {};
  table.count = 2;
  table.samples[0][0] = 2000;
  table.samples[2][1] = 1500;
  table.samples[0][2] = 2000;  // beyond the count: never mapped
  ColourTable copy = table;
  // Nothing is attached downstream yet, so both directions report success and must leave every
  // byte of the table as it was.
  EXPECT_EQ(lut.MapTableUp(&table), kStatusOk);
  EXPECT_EQ(lut.MapTableDown(&table), kStatusOk);
  EXPECT_EQ(std::memcmp(&table, &copy, sizeof(table)), 0);

  TestSink sink(root.Slot());
  // Attaching the sink gives the stage its downstream, and from here on the tables are mapped.
  sink.SetSource(&lut);
  EXPECT_EQ(lut.MapTableUp(&table), kStatusOk);
  // Up is the inverse lookup: the map sends 1000 to 2000, so the value 2000 goes back to 1000.
  // Down then applies the map forwards and restores it.
  EXPECT_EQ(table.samples[0][0], 1000);
  EXPECT_EQ(table.samples[2][1], 500);
  EXPECT_EQ(table.samples[1][0], 0);  // below the map's first value: its first index
  EXPECT_EQ(table.samples[0][2], 2000);
  EXPECT_EQ(lut.MapTableDown(&table), kStatusOk);
  EXPECT_EQ(table.samples[0][0], 2000);
  EXPECT_EQ(table.samples[2][1], 1500);
}

TEST(Tlut, OfferToScannerComposesIntoTheRecordsMaps) {
  BlackboardRoot root;
  Tlut lut(root.Slot());
  lut.SetCommonMap(Offset(1000));
  // A null record, one without maps and one of another kind all get kStatusStop.
  EXPECT_EQ(lut.OfferToScanner(nullptr), kStatusStop);
  TlutControl empty;
  EXPECT_EQ(lut.OfferToScanner(&empty), kStatusStop);
  ThalfControl half;
  EXPECT_EQ(lut.OfferToScanner(&half), kStatusStop);

  TlutControl hardware;
  // Green is left without a map, so a record that is only partly filled must be accepted. Blue
  // starts as an identity, which makes its result the stage's map alone: 100 becomes 1100.
  hardware.m_pToneMapRed = Offset(10);
  hardware.m_pToneMapBlue = new Ttonemap(65536);
  EXPECT_EQ(lut.OfferToScanner(&hardware), kStatusFailure);
  EXPECT_EQ((*hardware.m_pToneMapRed)[100], 1110);   // the stage's map after the scanner's
  EXPECT_EQ((*hardware.m_pToneMapBlue)[100], 1100);
  hardware.Reset();
  EXPECT_EQ(lut.OfferToScanner(&hardware), kStatusStop);

  TcompressionControl compression;
  ASSERT_NE(compression.m_pToneMap, nullptr);
  lut.SetMode(Tlut::kModePerSample);  // not single-map: nothing composed
  // The status does not tell whether anything was composed: it is kStatusFailure here, with the
  // record's map still an identity, just as it was for the maps changed above.
  EXPECT_EQ(lut.OfferToScanner(&compression), kStatusFailure);
  EXPECT_TRUE(compression.m_pToneMap->IsIdentity());
}

// Counts how often a key's listeners are told. It registers in its constructor, so one created
// after a stage misses whatever that stage announced while it was being built.
class ListenerOf : public cCollaborator {
 public:
  ListenerOf(RootSlot* pRoot, LONG nKey) : cCollaborator(pRoot) { Listen(nKey); }
  void OnKeyChanged(LONG) override { ++m_nTold; }
  int m_nTold = 0;
};

// Provides one key from a plain member. Writing m_llValue directly changes what readers get
// without telling anyone; Set goes through the blackboard. The tests also use it as a handle to
// read keys that other collaborators on the same root provide.
class Flag : public cCollaborator {
 public:
  Flag(RootSlot* pRoot, LONG nKey) : cCollaborator(pRoot) { Provide(nKey); }
  LONGLONG GetValue(LONG, LONGLONG*) override { return m_llValue; }
  void PutValue(LONG, LONGLONG llValue) override { m_llValue = llValue; }
  LONGLONG m_llValue = 0;
};

TEST(ApplyStandardGamma, CurvesFollowTheGammaKeys) {
  BlackboardRoot root;
  Flag gammaEnabled(root.Slot(), kGammaEnabled);
  TapplyStandardGamma stage(root.Slot());
  ListenerOf lutListener(root.Slot(), kStandardGammaLut);
  Ttonemap srgb, toe18, gamma24;
  srgb.SetSRGB();
  toe18.SetGammaWithToe(1.8, 16);
  gamma24.SetGammaWithToe(FixedToDouble(DoubleToFixed(2.4)), 16);  // as it travels
  // The key carries the address of the stage's own map. The stage rewrites that map in place, so
  // this one pointer shows every later change of curve.
  auto* pMap = reinterpret_cast<Ttonemap*>(static_cast<LONG_PTR>(gammaEnabled.Get(kStandardGammaLut)));
  ASSERT_EQ(pMap, stage.CommonMap());
  EXPECT_EQ((*pMap)[3000], srgb[3000]);
  EXPECT_EQ(gammaEnabled.Get(kGamma), DoubleToFixed(2.2));

  const struct {
    double gamma;
    // 2.2 selects the sRGB curve instead of a power curve with a toe, and 2.205 is close enough to
    // count as 2.2.
    const Ttonemap* want;
  } puts[] = {{1.8, &toe18}, {2.2, &srgb}, {2.4, &gamma24}, {2.205, &srgb}};
  for (const auto& p : puts) {
    EXPECT_TRUE(gammaEnabled.Set(kGamma, DoubleToFixed(p.gamma)));
    for (LONG i : {10, 3000, 40000}) EXPECT_EQ((*pMap)[i], (*p.want)[i]) << p.gamma << " at " << i;
  }
  // Set still returns true for the refused value, so only the unchanged curve shows the refusal.
  EXPECT_TRUE(gammaEnabled.Set(kGamma, 0));  // refused: the curve stays
  EXPECT_EQ((*pMap)[3000], srgb[3000]);

  gammaEnabled.Set(kGammaEnabled, 1);
  EXPECT_EQ((*pMap)[3000], toe18[3000]);
  // The count runs from the start of the test, so the five kGamma puts above have told this
  // listener nothing.
  EXPECT_EQ(lutListener.m_nTold, 1);
  gammaEnabled.Set(kGammaEnabled, 1);  // the same value: nothing
  EXPECT_EQ(lutListener.m_nTold, 1);
  gammaEnabled.Set(kGammaEnabled, 0);
  EXPECT_EQ((*pMap)[3000], srgb[3000]);
  EXPECT_EQ(lutListener.m_nTold, 2);
}

TEST(ApplyStandardGamma, StartsFromAnEnabledGamma) {
  BlackboardRoot root;
  Flag gammaEnabled(root.Slot(), kGammaEnabled);
  // Set before the stage exists, so the constructor itself has to read the key; no change is
  // announced afterwards.
  gammaEnabled.m_llValue = 1;
  TapplyStandardGamma stage(root.Slot());
  Ttonemap toe18;
  toe18.SetGammaWithToe(1.8, 16);
  EXPECT_EQ((*stage.CommonMap())[3000], toe18[3000]);
}

// Runs lines through a histogram stage and closes it.
void Pass(ThistoTran& histo, LONG nFormat, LONG nWidth, const Lines& lines, LONG nAnnounced = -1) {
  // The source gets a root of its own, while the histogram's keys stay on the root the stage was
  // built on. Close comes before the source is detached, and the source is detached before it is
  // destroyed.
  BlackboardRoot root;
  TestSource source(root.Slot(), nFormat, nWidth, lines, nAnnounced);
  histo.SetSource(&source);
  ASSERT_EQ(histo.Open(), kStatusOk);
  ASSERT_EQ(PullAll(histo, 2), kStatusOk);
  ASSERT_EQ(histo.Close(), kStatusOk);
  histo.SetSource(nullptr);
}

TEST(HistoTran, CountsEverySampleAndPublishesAfterAWholeImage) {
  BlackboardRoot root;
  Flag collect(root.Slot(), kExposureFlag20039), invert(root.Slot(), kInvert), area(root.Slot(), kExposureCurve);
  collect.m_llValue = 1;
  ThistoTran histo(root.Slot());
  ListenerOf published(root.Slot(), kHistoParam1);

  // A bin covers 16 levels: 0 and 15 fall into bin 0, 16 into bin 1 and 65535 into bin 4095. A
  // grey sample is counted in the red and the blue array alike.
  Pass(histo, kFormatGrey16, 4, {{0, 15, 16, 65535}});
  const LONG* pRed = reinterpret_cast<const LONG*>(static_cast<LONG_PTR>(collect.Get(kHistoParam4)));
  const LONG* pBlue = reinterpret_cast<const LONG*>(static_cast<LONG_PTR>(collect.Get(kHistoParam6)));
  ASSERT_NE(pRed, nullptr);
  EXPECT_EQ(published.m_nTold, 1);
  for (const LONG* p : {pRed, pBlue}) {
    EXPECT_EQ(p[0], 2);
    EXPECT_EQ(p[1], 1);
    EXPECT_EQ(p[4095], 1);
  }
  EXPECT_EQ(collect.Get(kHistoParam3), 4);

  invert.m_llValue = 1;
  invert.Set(kInvert, 1);
  // Red 0 and 15 belong to bin 0, which mirroring turns into 4095; both blue samples of 65535 move
  // to bin 0. The total counts pixels, so it is 2 and not 6.
  Pass(histo, kFormatRgb16, 2, {{0, 16, 65535, 15, 48, 65535}});
  EXPECT_EQ(pRed[4095], 2);  // mirrored: bin 0 counts the brightest
  EXPECT_EQ(pBlue[0], 2);
  EXPECT_EQ(collect.Get(kHistoParam3), 2);
  // kHistoParam2 chooses what kHistoParam1 returns: 2 gives the same address as kHistoParam5, 0
  // gives a number equal to the pixel count, and 7 selects nothing and gives 0.
  collect.Set(kHistoParam2, 2);
  EXPECT_EQ(collect.Get(kHistoParam1), collect.Get(kHistoParam5));
  collect.Set(kHistoParam2, 0);
  EXPECT_EQ(collect.Get(kHistoParam1), 2);
  collect.Set(kHistoParam2, 7);
  EXPECT_EQ(collect.Get(kHistoParam1), 0);

  invert.Set(kInvert, 0);
  LONG aRect[4] = {1, 1, 1, 2};  // line 1, columns 1 and 2
  // The key carries only the address, so the array has to stay alive until the key is cleared
  // below.
  area.m_llValue = reinterpret_cast<LONG_PTR>(aRect);
  area.Set(kExposureCurve, area.m_llValue);
  Pass(histo, kFormatGrey16, 4, {{0, 0, 0, 0}, {0, 160, 320, 0}, {0, 0, 0, 0}});
  EXPECT_EQ(collect.Get(kHistoParam3), 2);
  // 160 / 16 is bin 10 and 320 / 16 is bin 20. Bin 0 is empty although zeros surround the area and
  // the first pass had counted 2 there, so each pass starts from cleared arrays.
  EXPECT_EQ(pRed[10], 1);
  EXPECT_EQ(pRed[20], 1);
  EXPECT_EQ(pRed[0], 0);

  area.Set(kExposureCurve, 0);
  // Three lines are announced and one arrives, so the listener's count stays at the three whole
  // passes and the pixel total at that of the last one.
  Pass(histo, kFormatGrey16, 1, {{5}}, 3);  // a short pass publishes nothing
  EXPECT_EQ(published.m_nTold, 3);
  EXPECT_EQ(collect.Get(kHistoParam3), 2);
}

TEST(HistoTran, LinesPassUnchangedAndStopAtTheImagesHeight) {
  BlackboardRoot root;
  // The source holds three lines but announces two; the third must not reach the sink.
  TestSource source(root.Slot(), kFormatRgb16, 1, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, 2);
  ThistoTran histo(root.Slot());
  TestSink sink(root.Slot());
  histo.SetSource(&source);
  sink.SetSource(&histo);
  // Only the sink is opened and pulled, and it reaches the histogram stage through its source.
  ASSERT_EQ(sink.Open(), kStatusOk);
  ASSERT_EQ(PullAll(sink, 3), kStatusOk);
  EXPECT_EQ(sink.m_received, (Lines{{1, 2, 3}, {4, 5, 6}}));
}

TEST(HistoTran, OpenFailsWithoutArrays) {
  BlackboardRoot root;
  // Armed after the root is built, so that the failure falls on the stage's constructor. The
  // object still comes into being; the failure shows in HasArrays, in Open and in an array address
  // of 0.
  lumora::FailNextAllocations(1);
  ThistoTran histo(root.Slot());
  EXPECT_FALSE(histo.HasArrays());
  EXPECT_EQ(histo.Open(), kStatusFailure);
  EXPECT_EQ(histo.GetValue(kHistoParam4, nullptr), 0);
}

}  // namespace
