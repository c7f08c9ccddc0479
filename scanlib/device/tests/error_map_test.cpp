// The device error map: every firmware and chip code the layer knows, its
// neighbours that it does not, and the cancelled flag the scan-end codes move.
#include <gtest/gtest.h>

#include "ZEMScanCtrl.h"

namespace {

enum class Flag { kKept, kSet, kCleared };

struct MapRow {
  DWORD code, host;
  Flag flag;
};

constexpr MapRow kRows[] = {
    // Host codes pass unchanged; 0x1000 and below are mapped.
    {0x1001, 0x1001, Flag::kKept},
    {0x1005, 0x1005, Flag::kKept},
    {0x101A, 0x101A, Flag::kKept},
    {0x12345678, 0x12345678, Flag::kKept},
    {0x1000, 0x100E, Flag::kKept},
    // Firmware codes.
    {0x101, 0x1012, Flag::kKept},
    {0x102, 0x1014, Flag::kKept},
    {0x103, 0x1013, Flag::kKept},
    {0x104, 0x1013, Flag::kKept},
    {0x105, 0x1013, Flag::kKept},
    {0x106, 0x1013, Flag::kKept},
    {0x107, 0x1015, Flag::kKept},
    {0x108, 0x1018, Flag::kKept},
    {0x109, 0x1019, Flag::kKept},
    {0x10A, 0x100B, Flag::kKept},
    {0x10B, 0x1016, Flag::kKept},
    {0x10C, 0x1017, Flag::kKept},
    {0x10D, 0x101A, Flag::kKept},
    {0x110, 0x1019, Flag::kKept},
    {0x121, 0x1011, Flag::kCleared},
    {0x122, 0x1010, Flag::kSet},
    {0x123, 0x1011, Flag::kSet},
    // Chip-layer codes.
    {0x201, 0x1001, Flag::kKept},
    {0x202, 0x1019, Flag::kKept},
    {0x261, 0x1002, Flag::kKept},
    {0x262, 0x1010, Flag::kKept},
    {0x263, 0x1010, Flag::kKept},
    {0x268, 0x1010, Flag::kKept},
    {0x2A1, 0x1010, Flag::kKept},
    // Everything else up to 0x1000, the gaps between the listed codes included.
    {0, 0x100E, Flag::kKept},
    {97, 0x100E, Flag::kKept},
    {103, 0x100E, Flag::kKept},
    {0x100, 0x100E, Flag::kKept},
    {0x10E, 0x100E, Flag::kKept},
    {0x10F, 0x100E, Flag::kKept},
    {0x111, 0x100E, Flag::kKept},
    {0x120, 0x100E, Flag::kKept},
    {0x124, 0x100E, Flag::kKept},
    {0x200, 0x100E, Flag::kKept},
    {0x203, 0x100E, Flag::kKept},
    {0x260, 0x100E, Flag::kKept},
    {0x269, 0x100E, Flag::kKept},
    {0x2A0, 0x100E, Flag::kKept},
    {0x2A2, 0x100E, Flag::kKept},
};

TEST(ErrorMap, EveryCodeGivesItsHostCodeAndMovesTheCancelledFlagOnlyForTheScanEnds) {
  for (const MapRow& r : kRows) {
    for (const DWORD dwBefore : {0u, 1u}) {
      SCOPED_TRACE(testing::Message() << std::hex << "code 0x" << r.code << " flag before " << dwBefore);
      CZEMScanCtrl ctrl;
      ctrl.m_bDeviceCancelled = dwBefore;
      EXPECT_EQ(ctrl.MapErrorCode(r.code), r.host);
      const DWORD dwAfter = r.flag == Flag::kKept ? dwBefore : r.flag == Flag::kSet ? 1 : 0;
      EXPECT_EQ(ctrl.m_bDeviceCancelled, dwAfter);
    }
  }
}

TEST(ErrorMap, CheckErrorRecordsTheMappedCodeAndLeavesSuccessAlone) {
  CZEMScanCtrl ctrl;
  ZSC_Status st{};
  st.dwLastErr = 0x77;
  ctrl.m_dwLastError = 0x1010;
  EXPECT_TRUE(ctrl.CheckError(0, &st));
  EXPECT_EQ(st.dwLastErr, 0x77u);
  EXPECT_EQ(ctrl.m_dwLastError, 0x1010u);
  // A cancel reported twice keeps the drain stopped; the abort's end clears it.
  for (const DWORD dwCode : {0x122u, 0x122u}) {
    EXPECT_FALSE(ctrl.CheckError(dwCode, &st));
    EXPECT_EQ(st.dwLastErr, 0x1010u);
    EXPECT_EQ(ctrl.m_dwLastError, 0x1010u);
    EXPECT_EQ(ctrl.m_bDeviceCancelled, 1u);
  }
  EXPECT_FALSE(ctrl.CheckError(0x121, &st));
  EXPECT_EQ(st.dwLastErr, 0x1011u);
  EXPECT_EQ(ctrl.m_dwLastError, 0x1011u);
  EXPECT_EQ(ctrl.m_bDeviceCancelled, 0u);
}

}  // namespace
