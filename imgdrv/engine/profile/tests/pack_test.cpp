// The packer writes the container layout the decoder reads.
#include <gtest/gtest.h>

#include "containers.h"
#include "spf_pack.h"

namespace {

TEST(Packer, WritesTheHandWrittenFixtures) {
  EXPECT_EQ(spfpack::Pack("ab"), profiletest::kContainerAB);
  EXPECT_EQ(spfpack::Pack("aaa"), profiletest::kContainerAAA);
}

// The root is the last inner node, so R counts every node.
TEST(Packer, HeaderCountsEveryNode) {
  auto packed = spfpack::Pack("abracadabra");  // five byte values: four inner nodes
  auto root = packed[6] | packed[7] << 8;
  auto leaves = packed[10] | packed[11] << 8;
  EXPECT_EQ(root, 256 + 3);
  EXPECT_EQ(leaves, 5);
  EXPECT_EQ(packed[14], 11);
  EXPECT_GE(packed.size(), 18u + 12u * 9u);
}

}  // namespace
