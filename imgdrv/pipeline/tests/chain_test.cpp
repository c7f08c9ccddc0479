// A pull chain source -> LUT -> sink: descriptors, statuses and the lines
// that come out, with the LUT passing through and acting.
#include <gtest/gtest.h>

#include "pipeline/stages/tlut.h"
#include "test_stages.h"

namespace {

Lines Gradient(LONG nLines, LONG nWidth, LONG nChannels) {
  Lines lines(nLines, std::vector<WORD>(nWidth * nChannels));
  for (LONG y = 0; y < nLines; ++y)
    for (size_t i = 0; i < lines[y].size(); ++i) lines[y][i] = static_cast<WORD>((y * 977 + i * 131) & 0xFFFF);
  return lines;
}

// One descending segment over the full range sends w to 65535 - w, for instance 1239 to 64296. The
// map comes back as a raw pointer from new; the test hands it to SetCommonMap and does not delete
// it.
Ttonemap* InvertingMap() {
  auto* pMap = new Ttonemap(65536);
  pMap->SetSegment(0, 65535, 65535, 0, true);
  return pMap;
}

// A stage whose hooks answer what the test sets.
class ScriptedStage : public TransformSW {
 public:
  using TransformSW::TransformSW;
  // The count rises before the scripted status is returned, so a refused open is counted too.
  StageStatus OnOpen() override { ++m_nOpens; return m_stOpen; }
  StageStatus Configure() override { ++m_nConfigures; return kStatusOk; }
  StageStatus OnClose() override { return m_stClose; }
  StageStatus AfterClose() override { return m_stAfterClose; }
  StageStatus m_stOpen = kStatusOk, m_stClose = kStatusOk, m_stAfterClose = kStatusOk;
  int m_nOpens = 0, m_nConfigures = 0;
};

struct ChainCase {
  const char* name;
  LONG format;
  bool bypass;
  bool inverting;
  LONG chunk;
};

// Each parameter set runs on a fresh fixture. The root is a member while the stages are locals of
// the test body, so the stages are destroyed before it.
class ChainTest : public ::testing::TestWithParam<ChainCase> {
 protected:
  BlackboardRoot m_root;
};

TEST_P(ChainTest, OpensReadsAndClosesWithTheRightDescriptorsAndLines) {
  const ChainCase& c = GetParam();
  const LONG nChannels = c.format == kFormatRgb16 ? 3 : 1;
  const Lines image = Gradient(7, 5, nChannels);
  TestSource source(m_root.Slot(), c.format, 5, image);
  Tlut lut(m_root.Slot());
  lut.SetCommonMap(c.inverting ? InvertingMap() : new Ttonemap(65536));
  lut.SetBypass(c.bypass);
  TestSink sink(m_root.Slot());
  // Links are made from the downstream side: each stage is told its upstream, and opening the sink
  // alone then has to open the whole chain.
  lut.SetSource(&source);
  sink.SetSource(&lut);

  ASSERT_EQ(sink.Open(), kStatusOk);
  // The casts give the braced list a single element type; without them the loop could not deduce
  // one from a Tlut pointer and a TestSink pointer.
  for (Transform* pStage : {static_cast<Transform*>(&lut), static_cast<Transform*>(&sink)}) {
    const ImageDescriptor& out = *pStage->OutputDescriptor();
    EXPECT_EQ(out.format, c.format);
    EXPECT_EQ(out.width, 5);
    EXPECT_EQ(out.lines, 7);
    // Five pixels of two bytes per channel: 10 bytes for grey, 30 for colour.
    EXPECT_EQ(out.bytesPerLine, static_cast<ULONG>(10 * nChannels));
  }
  // Seven lines do not divide evenly by chunks of 2, 3 or 4, so those cases end on a partial
  // chunk, while 1 and 7 come out even.
  ASSERT_EQ(PullAll(sink, c.chunk), kStatusOk);
  ASSERT_EQ(sink.Close(), kStatusOk);

  // Bypass takes precedence over the map: an inverting map that is bypassed must leave the image
  // as it was.
  Lines expected = image;
  if (c.inverting && !c.bypass)
    for (auto& line : expected)
      for (WORD& w : line) w = static_cast<WORD>(65535 - w);
  EXPECT_EQ(sink.m_received, expected);
  EXPECT_EQ(sink.OutputDescriptor()->lines, 7);
}

// An identity map gives the same lines whether bypassed or not, so only the two inverting cases
// can show that the bypass flag is obeyed.
INSTANTIATE_TEST_SUITE_P(
    Chains, ChainTest,
    ::testing::Values(ChainCase{"IdentityActiveColour", kFormatRgb16, false, false, 3},
                      ChainCase{"IdentityBypassColour", kFormatRgb16, true, false, 3},
                      ChainCase{"IdentityActiveGrey", kFormatGrey16, false, false, 7},
                      ChainCase{"IdentityBypassGrey", kFormatGrey16, true, false, 1},
                      ChainCase{"InvertingActive", kFormatRgb16, false, true, 2},
                      ChainCase{"InvertingBypass", kFormatRgb16, true, true, 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChainStatus, ShortImageLeavesEveryLaterStageWithTheLinesDelivered) {
  BlackboardRoot root;
  // The source announces 10 lines but holds only 6. In chunks of 4 the image therefore runs out in
  // the second chunk, after 4 + 2 lines.
  TestSource source(root.Slot(), kFormatGrey16, 4, Gradient(6, 4, 1), 10);
  Tlut lut(root.Slot());
  lut.SetCommonMap(new Ttonemap(65536));
  TestSink sink(root.Slot());
  lut.SetSource(&source);
  sink.SetSource(&lut);
  ASSERT_EQ(sink.Open(), kStatusOk);
  EXPECT_EQ(sink.OutputDescriptor()->lines, 10);
  ASSERT_EQ(PullAll(sink, 4), kStatusOk);
  ASSERT_EQ(sink.Close(), kStatusOk);
  // The announced 10 stands after opening; by the time the chain is closed, both later stages must
  // have replaced it with the 6 lines that came.
  EXPECT_EQ(lut.OutputDescriptor()->lines, 6);
  EXPECT_EQ(sink.OutputDescriptor()->lines, 6);
}

TEST(ChainStatus, NegativeCountIsRefusedWithoutTouchingTheUpstream) {
  BlackboardRoot root;
  TestSource source(root.Slot(), kFormatGrey16, 4, Gradient(2, 4, 1));
  Tlut lut(root.Slot());
  lut.SetSource(&source);
  ASSERT_EQ(lut.Open(), kStatusOk);
  ImageDescriptor desc = *lut.OutputDescriptor();
  LineBuffer buffer(&desc);
  // With real room for two lines, the negative count is the only thing wrong with the call, so the
  // refusal cannot come from the buffer.
  ASSERT_TRUE(buffer.Reserve(2));
  LONG n = -1;
  EXPECT_EQ(lut.Read(n, &buffer), kStatusBadArgument);
  EXPECT_EQ(source.m_nReads, 0);
}

TEST(ChainStatus, FirstFailureTravelsUnchanged) {
  struct Case {
    StageStatus sourceOpen, stageOpen, sourceRead, stageClose, sourceClose, stageAfterClose;
    StageStatus wantOpen, wantRead, wantClose;
    int wantSourceOpens;
  };
  // Six scripted statuses come first, then the wanted open, read and close results, then how often
  // the source is opened. Where two stages fail in one row their codes differ, so the result tells
  // which failure was reported.
  const Case cases[] = {
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
      {0, 2, 0, 0, 0, 0, 2, 0, 0, 0},     // OnOpen fails: the upstream is not opened
      {14, 0, 0, 0, 0, 0, 14, 0, 0, 1},   // the source cannot open
      {0, 0, 16, 0, 0, 0, 0, 16, 0, 1},   // a source read failure reaches the caller
      {0, 0, 0, 3, 2, 0, 0, 0, 3, 1},     // OnClose's failure wins over the upstream's
      {0, 0, 0, 0, 2, 22, 0, 0, 2, 1},    // the upstream's failure wins over AfterClose
      {0, 0, 0, 0, 0, 22, 0, 0, 22, 1},   // else AfterClose's status
  };
  for (const Case& c : cases) {
    BlackboardRoot root;
    TestSource source(root.Slot(), kFormatGrey16, 2, Gradient(3, 2, 1));
    ScriptedStage stage(root.Slot());
    stage.SetSource(&source);
    source.m_stOpen = c.sourceOpen;
    source.m_stRead = c.sourceRead;
    source.m_stClose = c.sourceClose;
    stage.m_stOpen = c.stageOpen;
    stage.m_stClose = c.stageClose;
    stage.m_stAfterClose = c.stageAfterClose;
    EXPECT_EQ(stage.Open(), c.wantOpen);
    EXPECT_EQ(source.m_nOpens, c.wantSourceOpens);
    if (!c.wantOpen) {
      EXPECT_EQ(PullAll(stage, 2), c.wantRead);
    }
    // Close is called even after a failed open, and the two rows with such a failure expect it to
    // return 0 instead of repeating the open status.
    EXPECT_EQ(stage.Close(), c.wantClose);
  }
}

TEST(ChainStatus, StageWithoutUpstreamOpensAloneAndKeepsItsDescriptors) {
  BlackboardRoot root;
  ScriptedStage stage(root.Slot());
  // A copy, not a reference, so that a change made by Open would show in the comparison below.
  const ImageDescriptor before = *stage.OutputDescriptor();
  EXPECT_EQ(stage.Open(), kStatusOk);
  EXPECT_EQ(stage.m_nOpens, 1);
  EXPECT_EQ(stage.m_nConfigures, 1);
  EXPECT_EQ(stage.OutputDescriptor()->format, before.format);
  EXPECT_EQ(before.format, kFormatRgb8);
  EXPECT_EQ(before.polarity, 1);
}

TEST(ChainStatus, UpstreamChangedRefreshesEveryLaterStage) {
  BlackboardRoot root;
  TestSource source(root.Slot(), kFormatGrey16, 4, Gradient(2, 4, 1));
  Tlut lut(root.Slot());
  TestSink sink(root.Slot());
  lut.SetSource(&source);
  sink.SetSource(&lut);
  ASSERT_EQ(sink.Open(), kStatusOk);
  // Writing to the source's descriptor is not expected to reach the later stages by itself.
  // UpstreamChanged, called on the LUT alone, has to carry the new width on to the sink as well: 9
  // pixels of 2 bytes make 18.
  source.OutputDescriptor()->SetWidth(9);
  EXPECT_EQ(lut.UpstreamChanged(), kStatusOk);
  EXPECT_EQ(sink.OutputDescriptor()->width, 9);
  EXPECT_EQ(sink.OutputDescriptor()->bytesPerLine, 18u);
}

TEST(ChainStatus, DestroyedStageLeavesNoDanglingLinks) {
  BlackboardRoot root;
  TestSource source(root.Slot(), kFormatGrey16, 4, Gradient(2, 4, 1));
  TestSink sink(root.Slot());
  {
    // The inner scope ends the middle stage while both neighbours live on. Its destruction must
    // clear the pointers on either side, or they would keep the address of a dead object.
    Tlut lut(root.Slot());
    lut.SetSource(&source);
    sink.SetSource(&lut);
  }
  EXPECT_EQ(sink.Upstream(), nullptr);
  EXPECT_EQ(source.Downstream(), nullptr);
}

}  // namespace
