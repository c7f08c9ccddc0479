// The item property tables as an application sees them, from the real
// driver over the emulated scanner, and the builder they are made with.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "WiaPropertyList.h"
#include "driver_fixture.h"

namespace imgdrvtest {
namespace {

using Properties = DriverTest;

// One line per property: id, name, value type, value, valid values, access.
std::string Rows(lumora::WiaDevice& device, BYTE* item) {
  std::string s;
  for (const auto& p : device.DescribeProperties(item)) {
    if (p.id < 1026 || p.id == WIA_DPA_CONNECT_STATUS) continue;  // the service's own
    std::vector<PROPVARIANT> v;
    EXPECT_EQ(device.ReadProperties(item, {p.id}, &v), S_OK);
    // A read that returns nothing prints type 0, so the row stays in the text and shows up in the
    // comparison.
    s += std::to_string(p.id) + " \"" + p.name + "\" vt " + std::to_string(v.empty() ? 0 : v[0].vt) + " = " + p.value +
         " [" + p.valid + "] " + p.access + "\n";
    // Frees the strings and arrays that the read may have allocated for the value.
    for (auto& x : v) PropVariantClear(&x);
  }
  return s;
}

// Binary mode keeps line ends as stored. A missing file gives an empty string, so the comparison
// fails instead of passing unnoticed.
std::string Golden(const char* name) {
  std::ifstream in(std::string(IMGDRV_GOLDEN_DIR) + "/" + name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST_F(Properties, RootAndTopCarryEveryRowOfTheirTables) {
  Ref driver{NewDriver()};
  std::unique_ptr<lumora::WiaDevice> device;
  ASSERT_EQ(Start(driver.p, &device), S_OK);
  ASSERT_NE(device->Item(u"\\Top"), nullptr);
  const std::string rows = Rows(*device, device->RootItem()) + "---\n" + Rows(*device, device->Item(u"\\Top"));
  // The temporary stream closes at the end of this statement, so Golden then reads the complete
  // new file. With the variable set, the text is thus compared with what was just written.
  if (getenv("IMGDRV_WRITE_GOLDEN")) std::ofstream(std::string(IMGDRV_GOLDEN_DIR) + "/properties.txt") << rows;
  EXPECT_EQ(rows, Golden("properties.txt"));
}

TEST_F(Properties, TheListKeepsItsFirstErrorAndReplacesRowsOfOneId) {
  Ref driver{NewDriver()};
  std::unique_ptr<lumora::WiaDevice> device;
  ASSERT_EQ(Start(driver.p, &device), S_OK);
  BYTE* item = device->Item(u"\\Top");
  ASSERT_NE(item, nullptr);
  constexpr ULONG kRO = WIA_PROP_READ | WIA_PROP_NONE;
  const LONG list[] = {1, 2};
  const GUID guids[] = {WiaImgFmt_BMP};
  const BYTE bytes[] = {1, 2, 3};

  WiaPropertyList l;
  l.AddLong(90001, u"First", kRO, 1);
  l.AddRange(90002, u"Empty range", kRO, 0, 0, 0, 0, 1);  // not added, no error
  l.AddRange(90003, u"Step 0", kRO, 0, 0, 0, 5, 0);
  l.AddList(90004, u"List", kRO, 1, 1, list, 2);
  l.AddString(90005, u"Text", kRO, u"abc");
  l.AddGuidList(90006, u"Guids", kRO, WiaImgFmt_BMP, WiaImgFmt_BMP, guids, 1);
  l.AddBytes(90007, u"Bytes", kRO, 3, bytes);
  l.AddLong(90001, u"First again", kRO, 2);  // replaces, moves to the end
  // The bounds and step equal those of 90002, which was dropped; the trailing true lets the
  // single-value range in.
  l.AddRange(90008, u"Degenerate", kRO, 0, 0, 0, 0, 1, true);
  EXPECT_EQ(l.GetHResult(), S_OK);
  // Nine adds give six rows: the second 90001 replaces the first, and neither 90002 nor 90003
  // counts.
  EXPECT_EQ(l.Count(), 6u);
  ASSERT_EQ(l.Commit(item), S_OK);
  LONG value = 0;
  EXPECT_EQ(device->ReadLong(item, 90001, &value), S_OK);
  EXPECT_EQ(value, 2);
  EXPECT_EQ(device->ReadLong(item, 90008, &value), S_OK);
  EXPECT_NE(wiasReadPropLong(item, 90002, &value, nullptr, TRUE), S_OK);
  const auto rows = device->DescribeProperties(item);
  ASSERT_GE(rows.size(), 2u);
  // 90001 moved to the end when it was replaced, and 90008 was appended after it, which makes it
  // the last but one.
  EXPECT_EQ(rows[rows.size() - 2].name, "First again");

  WiaPropertyList bad;
  // The null name sets the error. The valid row after it is then ignored, so the count stays 0 and
  // Commit returns the stored error without writing 90011.
  bad.AddLong(90010, nullptr, kRO, 1);
  bad.AddLong(90011, u"Later", kRO, 1);
  bad.AddList(90012, u"Empty list", kRO, 0, 0, list, 0);
  EXPECT_EQ(bad.GetHResult(), E_INVALIDARG);
  EXPECT_EQ(bad.Count(), 0u);
  EXPECT_EQ(bad.Commit(item), E_INVALIDARG);
  EXPECT_NE(wiasReadPropLong(item, 90011, &value, nullptr, TRUE), S_OK);
  // Without the reset the old E_INVALIDARG would still stand, and the null text could not be shown
  // to cause its own.
  bad.ResetError();
  bad.AddString(90013, u"Null text", kRO, nullptr);
  EXPECT_EQ(bad.GetHResult(), E_INVALIDARG);
  // An empty list commits successfully, but the item is still checked: null fails even with no
  // rows to write.
  EXPECT_EQ(WiaPropertyList().Commit(item), S_OK);
  EXPECT_EQ(WiaPropertyList().Commit(nullptr), E_INVALIDARG);
}

}  // namespace
}  // namespace imgdrvtest
