// Validation of written item properties through the imaging service's write
// path: what a write changes besides itself, and what it refuses (the old
// values then come back).
#include <string>

#include "driver_fixture.h"

namespace imgdrvtest {
namespace {

class Validation : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    m_driver.p = NewDriver();
    ASSERT_EQ(Start(m_driver.p, &m_device), S_OK);
    m_top = m_device->Item(u"\\Top");
    ASSERT_NE(m_top, nullptr);
  }
  void TearDown() override {
    m_device.reset();
    if (m_driver.p) m_driver.p->Release();
    m_driver.p = nullptr;
    DriverTest::TearDown();
  }
  LONG Read(PROPID id, BYTE* item = nullptr) {
    LONG v = -12345;
    EXPECT_EQ(m_device->ReadLong(item ? item : m_top, id, &v), S_OK) << id;
    return v;
  }
  HRESULT Write(PROPID id, LONG value, BYTE* item = nullptr) {
    return m_device->WriteLong(item ? item : m_top, id, value);
  }

  Ref m_driver;
  std::unique_ptr<lumora::WiaDevice> m_device;
  BYTE* m_top = nullptr;
};

// At 200 dpi the feeder's area is 1700 x 2800 pixels, the smallest scan 20.
TEST_F(Validation, ANewResolutionRescalesTheRectangle) {
  ASSERT_EQ(Write(WIA_IPS_XPOS, 100), S_OK);
  ASSERT_EQ(Write(WIA_IPS_XEXTENT, 1000), S_OK);
  ASSERT_EQ(Write(WIA_IPS_XRES, 400), S_OK);
  EXPECT_EQ(Read(WIA_IPS_XPOS), 200);
  EXPECT_EQ(Read(WIA_IPS_XEXTENT), 2000);
  EXPECT_EQ(Read(WIA_IPA_PIXELS_PER_LINE), 2000);
  EXPECT_EQ(Read(WIA_IPA_BYTES_PER_LINE), 6000);

  // On the narrower area of a lower resolution the position is cut to the
  // span and the extent to what is right of it.
  ASSERT_EQ(Write(WIA_IPS_XPOS, 3300), S_OK);  // 400 dpi: span 3400 - 40, extent cut to 100
  ASSERT_EQ(Write(WIA_IPS_XRES, 75), S_OK);    // 75 dpi: 637 wide, smallest 7
  EXPECT_EQ(Read(WIA_IPS_XPOS), 618);          // min(630, 3300 x 0.1875)
  EXPECT_EQ(Read(WIA_IPS_XEXTENT), 18);        // 100 x 0.1875, within 637 - 618
}

TEST_F(Validation, OutOfAreaValuesAreRefusedAndTheOldOnesKept) {
  ASSERT_EQ(Write(WIA_IPS_XPOS, 100), S_OK);
  // Only the extent written: it must end inside the area right of the position.
  EXPECT_EQ(Write(WIA_IPS_XEXTENT, 1700), E_INVALIDARG);
  EXPECT_EQ(Read(WIA_IPS_XEXTENT), 1600);
  EXPECT_EQ(Write(WIA_IPS_XEXTENT, 1600), S_OK);
  EXPECT_EQ(Write(WIA_IPS_YPOS, 2781), E_INVALIDARG);
  EXPECT_EQ(Read(WIA_IPS_YPOS), 0);
  EXPECT_EQ(Write(WIA_IPS_XEXTENT, 19), E_INVALIDARG);
  EXPECT_EQ(Read(WIA_IPS_XEXTENT), 1600);
}

TEST_F(Validation, IntentsSetTheDataTypeAndMoveTheResolution) {
  const struct {
    LONG intent;
    HRESULT hr;
    LONG dataType, depth, bitsPerChannel, channels, resolution;
  } rows[] = {
      {WIA_INTENT_IMAGE_TYPE_COLOR | WIA_INTENT_MAXIMIZE_QUALITY, S_OK, 3, 24, 8, 3, 240},
      {WIA_INTENT_IMAGE_TYPE_GRAYSCALE | WIA_INTENT_MINIMIZE_SIZE, S_OK, 2, 8, 8, 1, 200},
      {WIA_INTENT_IMAGE_TYPE_TEXT, S_OK, 0, 1, 1, 1, 200},
      {WIA_INTENT_MAXIMIZE_QUALITY, S_OK, 0, 1, 1, 1, 240},
      {WIA_INTENT_IMAGE_TYPE_COLOR | WIA_INTENT_IMAGE_TYPE_GRAYSCALE, E_INVALIDARG, 0, 1, 1, 1, 240},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(Write(WIA_IPS_CUR_INTENT, r.intent), r.hr) << r.intent;
    EXPECT_EQ(Read(WIA_IPA_DATATYPE), r.dataType) << r.intent;
    EXPECT_EQ(Read(WIA_IPA_DEPTH), r.depth) << r.intent;
    EXPECT_EQ(Read(WIA_IPA_BITS_PER_CHANNEL), r.bitsPerChannel) << r.intent;
    EXPECT_EQ(Read(WIA_IPA_CHANNELS_PER_PIXEL), r.channels) << r.intent;
    EXPECT_EQ(Read(WIA_IPS_XRES), r.resolution) << r.intent;
    EXPECT_EQ(Read(WIA_IPS_YRES), r.resolution) << r.intent;
  }
}

TEST_F(Validation, DataTypesSetTheDepthAndOnlySrgbIsAProfileName) {
  ASSERT_EQ(Write(WIA_IPA_DATATYPE, WIA_DATA_GRAYSCALE), S_OK);
  EXPECT_EQ(Read(WIA_IPA_DEPTH), 8);
  EXPECT_EQ(Read(WIA_IPA_CHANNELS_PER_PIXEL), 1);
  EXPECT_EQ(Write(WIA_IPA_DATATYPE, WIA_DATA_DITHER), E_INVALIDARG);  // not in the list
  EXPECT_EQ(Read(WIA_IPA_DEPTH), 8);

  PROPVARIANT v{};
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u"Adobe RGB");
  EXPECT_EQ(m_device->WriteProperties(m_top, {WIA_IPA_ICM_PROFILE_NAME}, {v}), E_INVALIDARG);
  SysFreeString(v.bstrVal);
  v.bstrVal = SysAllocString(u"sRGB Color Space Profile");
  EXPECT_EQ(m_device->WriteProperties(m_top, {WIA_IPA_ICM_PROFILE_NAME}, {v}), S_OK);
  SysFreeString(v.bstrVal);
}

TEST_F(Validation, TheMinimumBufferHoldsSixteenLines) {
  ASSERT_EQ(Write(WIA_IPS_XRES, 1200), S_OK);  // 10200 pixels, 30600 bytes a line
  EXPECT_EQ(Read(WIA_IPA_BYTES_PER_LINE), 30600);
  EXPECT_EQ(Read(WIA_IPA_MIN_BUFFER_SIZE), 524288);
  ASSERT_EQ(Write(WIA_IPS_XRES, 200), S_OK);
  EXPECT_EQ(Read(WIA_IPA_MIN_BUFFER_SIZE), 262144);
}

constexpr PROPID kPropDefaultResolutionId = 71687, kPropQualityResolutionId = 71688;

TEST_F(Validation, ASourceChangeOnTheRootRefitsTheImageItem) {
  BYTE* root = m_device->RootItem();
  ASSERT_EQ(Write(WIA_IPS_XPOS, 1600), S_OK);
  ASSERT_EQ(Write(WIA_DPS_DOCUMENT_HANDLING_SELECT, FEEDER | DUPLEX, root), S_OK);
  EXPECT_EQ(Read(WIA_DPS_SHOW_PREVIEW_CONTROL, root), 1);
  EXPECT_EQ(Read(kPropDefaultResolutionId), 200);
  EXPECT_EQ(Read(kPropQualityResolutionId), 240);
  EXPECT_EQ(Read(WIA_IPS_XPOS), 1600);
  EXPECT_EQ(Read(WIA_IPS_XEXTENT), 100);
  EXPECT_EQ(Write(WIA_DPS_DOCUMENT_HANDLING_SELECT, FLATBED, root), E_INVALIDARG);  // a feeder-only scanner
}

}  // namespace
}  // namespace imgdrvtest
