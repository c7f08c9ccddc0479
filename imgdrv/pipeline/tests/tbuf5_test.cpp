// The five-line window: the rows each output line sees, the edges, and an
// upstream that has not received every line yet.
#include <gtest/gtest.h>

#include <array>

#include "pipeline/stages/tbuf5.h"
#include "test_stages.h"
#include "win/memory.h"

namespace {

using Window = std::array<WORD, 5>;

// Writes the centre row and records the first sample of each row.
class RecordingWindow : public Tbuf5 {
 public:
  explicit RecordingWindow(RootSlot* pRoot, bool bPassThrough = false) : Tbuf5(pRoot), m_bWantPassThrough(bPassThrough) {}
  StageStatus Configure() override {
    m_bPassThrough = m_bWantPassThrough;
    return Tbuf5::Configure();
  }
  int FilterLine(WORD* pOut, WORD* r0, WORD* r1, WORD* r2, WORD* r3, WORD* r4) override {
    m_windows.push_back({r0[0], r1[0], r2[0], r3[0], r4[0]});
    std::memcpy(pOut, r2, m_descInput.bytesPerLine);
    return 1;
  }
  std::vector<Window> m_windows;
  bool m_bWantPassThrough;
};

// Line k of the test images holds the value k + 1.
Lines Numbered(LONG nLines) {
  Lines lines;
  for (LONG k = 0; k < nLines; ++k) lines.push_back({static_cast<WORD>(k + 1), static_cast<WORD>(k + 1)});
  return lines;
}

// What line n of an image of nLines lines must see: the neighbours, with the
// first and last line repeated beyond the edges.
std::vector<Window> ExpectedWindows(LONG nLines) {
  std::vector<Window> windows;
  for (LONG n = 0; n < nLines; ++n) {
    Window w;
    for (int d = -2; d <= 2; ++d) w[d + 2] = static_cast<WORD>(std::clamp<LONG>(n + d, 0, nLines - 1) + 1);
    windows.push_back(w);
  }
  return windows;
}

struct WindowCase {
  LONG lines;
  LONG chunk;
};

class WindowTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(WindowTest, EveryLineSeesItsNeighboursWithTheEdgesRepeated) {
  const auto [nLines, nChunk] = GetParam();
  BlackboardRoot root;
  TestSource source(root.Slot(), kFormatGrey16, 2, Numbered(nLines));
  RecordingWindow window(root.Slot());
  TestSink sink(root.Slot());
  window.SetSource(&source);
  sink.SetSource(&window);
  ASSERT_EQ(sink.Open(), kStatusOk);
  ASSERT_EQ(PullAll(sink, nChunk), kStatusOk);
  EXPECT_EQ(window.m_windows, ExpectedWindows(nLines));
  EXPECT_EQ(sink.m_received, Numbered(nLines));
  // Once the image is out, the window hands out nothing more.
  ImageDescriptor desc = *sink.OutputDescriptor();
  LineBuffer buffer(&desc);
  ASSERT_TRUE(buffer.Reserve(2));
  LONG n = 2;
  EXPECT_EQ(sink.Read(n, &buffer), kStatusOk);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(sink.Close(), kStatusOk);
}

INSTANTIATE_TEST_SUITE_P(Heights, WindowTest,
                         ::testing::Values(WindowCase{1, 1}, WindowCase{1, 4}, WindowCase{2, 1}, WindowCase{3, 3},
                                           WindowCase{3, 1}, WindowCase{5, 2}, WindowCase{8, 3}, WindowCase{8, 8},
                                           WindowCase{13, 5}),
                         [](const auto& info) {
                           return "Lines" + std::to_string(info.param.lines) + "Chunk" + std::to_string(info.param.chunk);
                         });

// A stream that receives its lines a few at a time: every read hands back
// what it could produce with status 0, nothing stale, and the image comes out
// as if it had been there at once.
TEST(WindowStall, UpstreamThatRunsDryMidImageGivesShortCountsAndTheSameImage) {
  const std::vector<std::vector<LONG>> arrivals = {{0, 1, 2, 3, 9}, {2, 2, 5, 9}, {4, 9}, {9}, {1, 3, 3, 3, 6, 8, 9}};
  for (const auto& arrival : arrivals) {
    BlackboardRoot root;
    TestSource source(root.Slot(), kFormatGrey16, 2, Numbered(9));
    RecordingWindow window(root.Slot());
    TestSink sink(root.Slot());
    window.SetSource(&source);
    sink.SetSource(&window);
    ASSERT_EQ(sink.Open(), kStatusOk);
    ImageDescriptor desc = *sink.OutputDescriptor();
    LineBuffer buffer(&desc);
    ASSERT_TRUE(buffer.Reserve(9));
    for (LONG nAvailable : arrival) {
      source.m_nAvailable = nAvailable;
      LONG n = 9;
      ASSERT_EQ(sink.Read(n, &buffer), kStatusOk);
      // Producing a line needs the two below it (the last lines use the edge).
      const LONG nProducible = nAvailable >= 9 ? 9 : std::max<LONG>(nAvailable - 2, 0);
      EXPECT_EQ(static_cast<LONG>(sink.m_received.size()), nProducible);
    }
    EXPECT_EQ(window.m_windows, ExpectedWindows(9));
    EXPECT_EQ(sink.m_received, Numbered(9));
    EXPECT_EQ(sink.Close(), kStatusOk);
  }
}

TEST(WindowStatus, PassThroughForwardsReadsUnchanged) {
  BlackboardRoot root;
  TestSource source(root.Slot(), kFormatGrey16, 2, Numbered(4));
  RecordingWindow window(root.Slot(), true);
  TestSink sink(root.Slot());
  window.SetSource(&source);
  sink.SetSource(&window);
  ASSERT_EQ(sink.Open(), kStatusOk);
  ASSERT_EQ(PullAll(sink, 3), kStatusOk);
  EXPECT_TRUE(window.m_windows.empty());
  EXPECT_EQ(sink.m_received, Numbered(4));
}

TEST(WindowStatus, BadArgumentsRowFailureAndUpstreamFailure) {
  BlackboardRoot root;
  TestSource source(root.Slot(), kFormatGrey16, 2, Numbered(4));
  RecordingWindow window(root.Slot());
  window.SetSource(&source);
  ASSERT_EQ(window.Open(), kStatusOk);
  ImageDescriptor desc = *window.OutputDescriptor();
  LineBuffer buffer(&desc);
  ASSERT_TRUE(buffer.Reserve(4));
  LONG n = -1;
  EXPECT_EQ(window.Read(n, &buffer), kStatusBadArgument);
  n = 1;
  EXPECT_EQ(window.Read(n, nullptr), kStatusBadArgument);
  lumora::FailNextAllocations(1);
  n = 1;
  EXPECT_EQ(window.Read(n, &buffer), kStatusFailure);
  lumora::FailNextAllocations(0);
  source.m_stRead = kStatusSourceRead;
  n = 1;
  EXPECT_EQ(window.Read(n, &buffer), kStatusSourceRead);
  source.m_stRead = kStatusOk;
  n = 4;
  EXPECT_EQ(window.Read(n, &buffer), kStatusOk);  // the window goes on where it stood
  EXPECT_EQ(n, 4);
  EXPECT_EQ(window.m_windows, ExpectedWindows(4));
}

}  // namespace
