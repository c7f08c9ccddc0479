// The property dump that reads and writes of item properties leave in the
// driver's trace.
#include <cstdio>
#include <string>

#include "driver_fixture.h"

namespace imgdrvtest {
namespace {

using TraceLines = DriverTest;

std::string DumpLine(int position, PROPID id, LONG value, const char* name) {
  char line[160];
  std::snprintf(line, sizeof line,
                id == WIA_IPS_YEXTENT ? "PROPSPEC: %d:  %d  Val %7d  \t %s" : "PROPSPEC: %d:  %d  Val %7d \t %s",
                position, static_cast<int>(id), static_cast<int>(value), name);
  return line;
}

TEST_F(TraceLines, ReadsAndWritesDumpEachPropertyWithItsName) {
  EnableTrace();
  Ref driver{NewDriver()};
  std::unique_ptr<lumora::WiaDevice> device;
  ASSERT_EQ(Start(driver.p, &device), S_OK);
  BYTE* top = device->Item(u"\\Top");
  ASSERT_NE(top, nullptr);
  LONG yExtent = 0, preview = -1;
  ASSERT_EQ(device->ReadLong(top, WIA_IPS_YEXTENT, &yExtent), S_OK);
  ASSERT_EQ(device->ReadLong(top, 71683, &preview), S_OK);

  std::vector<PROPVARIANT> values;
  ASSERT_EQ(
      device->ReadProperties(top, {WIA_IPA_DATATYPE, WIA_IPS_YEXTENT, 71683, WIA_IPA_FILENAME_EXTENSION}, &values),
      S_OK);
  for (PROPVARIANT& v : values) PropVariantClear(&v);
  const std::string read = TraceText();
  EXPECT_NE(read.find(DumpLine(0, WIA_IPA_DATATYPE, 3, "WIA_IPA_DATATYPE")), std::string::npos) << read;
  EXPECT_NE(read.find(DumpLine(1, WIA_IPS_YEXTENT, yExtent, "WIA_IPS_YEXTENT")), std::string::npos);
  EXPECT_NE(read.find(DumpLine(2, 71683, preview, "UNDEFINED DEFAULT:")), std::string::npos);
  // A string shows as 0, not as the bits of its pointer.
  EXPECT_NE(read.find(DumpLine(3, WIA_IPA_FILENAME_EXTENSION, 0, "WIA_IPA_FILENAME_EXTENSION")), std::string::npos);

  // The validation dumps the written values before it works on them.
  ASSERT_EQ(device->WriteLong(top, WIA_IPS_BRIGHTNESS, 250), S_OK);
  EXPECT_NE(TraceText().find(DumpLine(0, WIA_IPS_BRIGHTNESS, 250, "WIA_IPS_BRIGHTNESS")), std::string::npos);
}

}  // namespace
}  // namespace imgdrvtest
