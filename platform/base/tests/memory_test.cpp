/*
 * Exercises the local, global and process heap calls for exact sizes, zero filling, growth and
 * forced failure.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "win/memory.h"

TEST(Memory, BlocksKeepTheirSizeZeroFillAndGrow) {
  auto* p = static_cast<unsigned char*>(LocalAlloc(LPTR, 33));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(LocalSize(p), 33u);
  for (int i = 0; i < 33; ++i) EXPECT_EQ(p[i], 0);
  EXPECT_EQ(LocalFree(p), nullptr);

  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 8);
  std::memcpy(GlobalLock(g), "abcdefgh", 8);
  GlobalUnlock(g);
  // Growing may return another handle, so g is replaced and locked again before the bytes are
  // read.
  g = GlobalReAlloc(g, 16, GMEM_ZEROINIT);
  auto* q = static_cast<char*>(GlobalLock(g));
  EXPECT_EQ(std::memcmp(q, "abcdefgh", 8), 0);
  EXPECT_EQ(q[15], 0);
  EXPECT_EQ(GlobalSize(g), 16u);
  GlobalFree(g);
}

TEST(Memory, InjectedFailuresReachCallers) {
  // The count of 1 is used up by the first HeapAlloc, so the second one succeeds.
  lumora::FailNextAllocations(1);
  EXPECT_EQ(HeapAlloc(GetProcessHeap(), 0, 10), nullptr);
  void* p = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 10);
  EXPECT_NE(p, nullptr);
  HeapFree(GetProcessHeap(), 0, p);
}
