// The container decoder, over a file and over a stream.
#include "profile/huff.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "containers.h"
#include "spf_pack.h"
#include "win/memory.h"
#include "win/objidl.h"

namespace {

using profiletest::Bytes;
using profiletest::PatchLong;
using namespace profiletest;

// The write leaves the position at the end, so the rewind is what lets the decoder see the bytes.
// This function has no fclose because Decode takes over the handle.
int DecodeAsFile(CHuff& huff, const Bytes& bytes) {
  // A temporary file stands for a file opened "rb"; the decoder closes it.
  FILE* f = std::tmpfile();
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return huff.Decode(f);
}

// Puts the same bytes behind an IStream, so both variants must give the same status for the same
// container.
int DecodeAsStream(CHuff& huff, const Bytes& bytes) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes.size());
  if (!bytes.empty()) {
    std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
  }
  IStream* stream = nullptr;
  // TRUE hands the block to the stream, so the final Release frees it and no GlobalFree follows. A
  // fatal ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(CreateStreamOnHGlobal(block, TRUE, &stream), S_OK);
  int status = huff.Decode(stream);
  stream->Release();
  return status;
}

// One way of feeding the decoder. The name becomes the test's suffix, so it must be letters,
// digits or underscores.
struct Variant {
  const char* name;
  std::function<int(CHuff&, const Bytes&)> decode;
};

// gtest builds a new fixture for each test, but the decodes within one test share m_huff, so each
// must replace the last result. Text() turns a null GetData() into an empty string, so tests that
// care about the difference check GetData() themselves.
class HuffTest : public ::testing::TestWithParam<Variant> {
 protected:
  int Decode(const Bytes& bytes) { return GetParam().decode(m_huff, bytes); }
  std::string Text() const { return m_huff.GetData() ? m_huff.GetData() : std::string(); }
  CHuff m_huff;
};

TEST_P(HuffTest, FixturesDecode) {
  ASSERT_EQ(Decode(kContainerAB), HUFF_OK);
  EXPECT_EQ(m_huff.GetLength(), 2u);
  EXPECT_EQ(Text(), "ab");
  ASSERT_EQ(Decode(kContainerAAA), HUFF_OK);
  EXPECT_EQ(m_huff.GetLength(), 3u);
  EXPECT_EQ(Text(), "aaa");
  char buffer[4] = {'x', 'x', 'x', 'x'};
  // Copy writes exactly the two bytes asked for and no NUL, so the last two x stay.
  EXPECT_TRUE(m_huff.Copy(buffer, 2));
  EXPECT_EQ(std::string(buffer, 4), "aaxx");
}

TEST_P(HuffTest, PackedTextRoundTrips) {
  std::string text = "VERSION\n1.25\n\nSLIDE\n1, 0, 0\n0\t1 0\n0 0 1\n";
  // Byte 0 is left out because Text() reads up to the first NUL and would stop there.
  for (int c = 1; c < 256; ++c) text += static_cast<char>(c);  // every code length the tree makes
  ASSERT_EQ(Decode(spfpack::Pack(text)), HUFF_OK);
  EXPECT_EQ(Text(), text);
}

// A container whose length is 0 decodes to no text at all.
TEST_P(HuffTest, ZeroLengthGivesNoText) {
  EXPECT_EQ(Decode(spfpack::Pack("")), HUFF_OK);
  EXPECT_EQ(m_huff.GetLength(), 0u);
  EXPECT_EQ(Decode(PatchLong(kContainerAB, kLength, 0)), HUFF_OK);
  EXPECT_EQ(m_huff.GetLength(), 0u);
  EXPECT_EQ(m_huff.GetData(), nullptr);
}

// GetLength() reports the length from the header, here 400 + 17 = 417, even when fewer characters
// were decoded. Code that needs the real extent must measure the text.
TEST_P(HuffTest, BitsRunningOutKeepThePrefix) {
  std::string text(400, 'a');
  text += "bcdefgh VERSION 2";
  Bytes packed = spfpack::Pack(text);
  // The frequent 'a' gets a short code and stands first, so losing three bytes costs only part of
  // the 17 characters at the end.
  packed.resize(packed.size() - 3);
  ASSERT_EQ(Decode(packed), HUFF_SHORT_BITS);
  EXPECT_EQ(m_huff.GetLength(), text.size());
  std::string prefix = Text();
  EXPECT_GE(prefix.size(), 400u);
  EXPECT_LT(prefix.size(), text.size());
  EXPECT_EQ(text.compare(0, prefix.size(), prefix), 0);
  // No bits at all: nothing decoded, still status 3.
  ASSERT_EQ(Decode(Bytes(kContainerAB.begin(), kContainerAB.begin() + kBits)), HUFF_SHORT_BITS);
  EXPECT_EQ(Text(), "");
}

struct Refusal {
  const char* what;
  Bytes container;
  int status;
};

// Every refused container leaves no text, so its source counts as having none.
TEST_P(HuffTest, UnsoundContainersAreRefused) {
  const Bytes& ab = kContainerAB;
  Bytes badMarker = ab;
  badMarker[4] = '&';
  Bytes markerNulIgnored = ab;
  markerNulIgnored[5] = 'x';
  // Most rows patch one field of the sound "ab" container. Two rows also patch the leaf count, so
  // that leaf count + root - 255 stays at its 3 records: 2 + 256 - 255, 259 - 1 - 255 and 161 + 97
  // - 255. The root itself is then what gets refused, not the size of the table.
  const Refusal cases[] = {
      {"empty input", {}, HUFF_BAD_HEADER},
      {"header cut short", Bytes(ab.begin(), ab.begin() + 17), HUFF_BAD_HEADER},
      {"wrong marker", badMarker, HUFF_BAD_HEADER},
      {"root beyond the table", PatchLong(ab, kRoot, 511), HUFF_BAD_HEADER},
      {"negative root", PatchLong(PatchLong(ab, kRoot, -1), kLeafCount, 259), HUFF_BAD_HEADER},
      {"more records than nodes", PatchLong(ab, kLeafCount, 0x7FFFFFFF), HUFF_BAD_HEADER},
      {"length + 1 overflows", PatchLong(ab, kLength, 0xFFFFFFFF), HUFF_BAD_HEADER},
      {"length beyond any profile", PatchLong(ab, kLength, spfcontainer::kMaxLength + 1), HUFF_BAD_HEADER},
      {"node table cut short", Bytes(ab.begin(), ab.begin() + kBits - 1), HUFF_BAD_NODES},
      {"no records: root undefined", PatchLong(ab, kLeafCount, -0x7FFFFFFF), HUFF_BAD_NODES},
      {"record index beyond the table", PatchLong(ab, kRecordB, 511), HUFF_BAD_NODES},
      {"negative record index", PatchLong(ab, kRecordA, -2), HUFF_BAD_NODES},
      {"child beyond the table", PatchLong(ab, kRecordRoot + 4, 600), HUFF_BAD_NODES},
      {"inner node with a leaf mark on the right", PatchLong(ab, kRecordRoot + 8, -1), HUFF_BAD_NODES},
      {"child never defined", PatchLong(ab, kRecordRoot + 8, 300), HUFF_BAD_NODES},
      {"root is a leaf", PatchLong(PatchLong(ab, kRoot, 97), kLeafCount, 161), HUFF_BAD_NODES},
      {"loop back to the root", PatchLong(ab, kRecordRoot + 4, 256), HUFF_BAD_NODES},
  };
  for (const Refusal& c : cases) {
    EXPECT_EQ(Decode(c.container), c.status) << c.what;
    EXPECT_EQ(m_huff.GetLength(), 0u) << c.what;
    EXPECT_EQ(m_huff.GetData(), nullptr) << c.what;
  }
  // Only the marker's five characters are compared.
  EXPECT_EQ(Decode(markerNulIgnored), HUFF_OK);
}

// Runs each HuffTest once per variant, with names such as Variants/HuffTest.FixturesDecode/File.
INSTANTIATE_TEST_SUITE_P(Variants, HuffTest,
                         ::testing::Values(Variant{"File", DecodeAsFile}, Variant{"Stream", DecodeAsStream}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
