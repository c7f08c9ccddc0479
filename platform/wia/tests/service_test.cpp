// The imaging service with a small minidriver: the session sequence, the
// application's property transactions, both transfer modes and cancels.
#include <gtest/gtest.h>

#include <thread>

#include "lumora/wia_service.h"
#include "sysroot_fixture.h"
#include "test_minidriver.h"
#include "win/files.h"

namespace {

using lumora::RecordingCallback;
using lumora::WiaDevice;
using lumora::test::TestMiniDriver;

// The GUID and instance at the end match config_.deviceId below, so the id and the registry key
// describe the same device.
constexpr const char* kDriverKey =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000";

// Runs a real session between the service and a test driver. The driver is made with the fixture
// object, the session in SetUp, and top_ and root_ are the item contexts the tests pass to the
// service.
class WiaServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HKEY key;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, kDriverKey, &key), ERROR_SUCCESS);
    // The driver reads this value back: the session test expects "subtype 4" in the recorded
    // Initialize call.
    DWORD subType = 4;
    RegSetValueExA(key, "DeviceSubType", 0, REG_DWORD, reinterpret_cast<BYTE*>(&subType), 4);
    RegCloseKey(key);
    config_.deviceId = u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000";
    config_.portName = u"\\\\.\\usbscan0";
    config_.driverKeyPath = kDriverKey;
    config_.vendor = u"Orvane";
    config_.description = u"Lumora 5130";
    // Uses the driver_ that exists at this moment and does not create one. A test that calls SetUp
    // again must supply a new driver first.
    ASSERT_EQ(WiaDevice::Start(static_cast<IStiUSD*>(driver_), config_, &device_), S_OK);
    // The item is found by the end of its name; its full name is 0000\Root\Top.
    top_ = device_->Item(u"\\Top");
    root_ = device_->RootItem();
    ASSERT_NE(top_, nullptr);
  }
  void TearDown() override {
    // The session has to end first, while the driver is still there to be uninitialized. Then the
    // test gives up its own reference, and only then is the object deleted.
    device_.reset();
    static_cast<IStiUSD*>(driver_)->Release();
    delete driver_;  // the last Release leaves the object for inspection
    driver_ = nullptr;
  }
  static PROPVARIANT Long(LONG v) {
    PROPVARIANT p{};
    p.vt = VT_I4;
    p.lVal = v;
    return p;
  }
  // A failed read is reported and yields -1, but the test continues.
  LONG Get(BYTE* item, PROPID id) {
    LONG v = -1;
    EXPECT_EQ(device_->ReadLong(item, id, &v), S_OK);
    return v;
  }
  // The bytes the test driver sends for a top-down image of the item's geometry.
  std::vector<BYTE> ExpectedRows(LONG width, LONG lines, LONG depth, bool bottomUp) {
    // A row is padded to a multiple of 4 bytes. With 10 pixels of 24 bits, 240 bits give 30 used
    // bytes and a stride of 32, so the last 2 bytes of each row are expected to be zero.
    const LONG stride = (width * depth + 31) / 32 * 4, used = (width * depth + 7) / 8;
    std::vector<BYTE> rows;
    for (LONG r = 0; r < lines; ++r)
      for (LONG c = 0; c < stride; ++c) rows.push_back(c < used ? TestMiniDriver::Pixel(bottomUp ? lines - 1 - r : r, c) : 0);
    return rows;
  }

  // Made anew for each test, because the framework builds a fresh fixture object every time. Its
  // first reference belongs to the test.
  TestMiniDriver* driver_ = new TestMiniDriver();
  lumora::WiaDeviceConfig config_;
  std::unique_ptr<WiaDevice> device_;
  BYTE* top_ = nullptr;
  BYTE* root_ = nullptr;
};

TEST_F(WiaServiceTest, SessionRunsInTheServiceOrderAndEndsWithTheLastRelease) {
  // The root comes first and its only child second, both named after the device's instance.
  ASSERT_EQ(device_->Items().size(), 2u);
  EXPECT_EQ(device_->Items()[0].fullName, u"0000\\Root");
  EXPECT_EQ(device_->Items()[0].flags, WiaItemTypeDevice | WiaItemTypeRoot | WiaItemTypeFolder);
  EXPECT_EQ(device_->Items()[1].fullName, u"0000\\Root\\Top");
  EXPECT_EQ(Get(root_, WIA_DPA_CONNECT_STATUS), 1);
  EXPECT_EQ(Get(root_, WIA_DIP_STI_GEN_CAPABILITIES), 0x11);
  BSTR port = nullptr;
  ASSERT_EQ(wiasReadPropStr(root_, WIA_DIP_PORT_NAME, &port, nullptr, TRUE), S_OK);
  EXPECT_EQ(std::u16string(port), u"\\\\.\\usbscan0");
  SysFreeString(port);
  // Looking up the full name from the root must give the very context that Item returned, not a
  // second one for the same item.
  BYTE* found = nullptr;
  BSTR name = SysAllocString(u"0000\\Root\\Top");
  EXPECT_EQ(wiasGetContextFromName(root_, 0, name, &found), S_OK);
  EXPECT_EQ(found, top_);
  SysFreeString(name);

  // Ending the session makes the service call drvUnInitializeWia, so the list is compared only
  // afterwards. As it is compared whole, it also shows that the property reads above led to no
  // recorded driver call.
  device_.reset();
  EXPECT_EQ(driver_->Calls(), (std::vector<std::string>{"Initialize \\\\.\\usbscan0 version 2 subtype 4",
                                                         "drvInitializeWia 0000\\Root", "drvInitItemProperties Root",
                                                         "drvInitItemProperties Top", "drvUnInitializeWia"}));
  EXPECT_FALSE(driver_->Destroyed());  // the test's own reference is the last
}

TEST_F(WiaServiceTest, WritesAreValidatedAndRefusedOnesLeaveEveryValueAsItWas) {
  // Each case writes one property and then reads another, usually one derived from it. Where both
  // ids are equal, the written property itself is checked.
  const struct {
    const char* what;
    bool root;
    PROPID id;
    LONG value;
    HRESULT hr;
    PROPID other;
    LONG otherAfter;  // a value the driver derives, as it is afterwards
  } cases[] = {
      {"grey sets the depth", false, WIA_IPA_DATATYPE, 2, S_OK, WIA_IPA_DEPTH, 8},
      {"a value outside the list", false, WIA_IPA_DATATYPE, 5, E_INVALIDARG, WIA_IPA_DEPTH, 24},
      {"the driver refuses and its own write is undone", false, WIA_IPS_XEXTENT, 13, E_INVALIDARG,
       WIA_IPA_PIXELS_PER_LINE, 10},
      {"accepted extent", false, WIA_IPS_XEXTENT, 12, S_OK, WIA_IPA_PIXELS_PER_LINE, 12},
      {"above the range", false, WIA_IPS_XEXTENT, 66, E_INVALIDARG, WIA_IPA_PIXELS_PER_LINE, 10},
      {"off the range's step", false, WIA_IPS_XPOS, 3, E_INVALIDARG, WIA_IPS_XPOS, 0},
      {"on the step", false, WIA_IPS_XPOS, 4, S_OK, WIA_IPS_XPOS, 4},
      {"read-only", false, WIA_IPA_DEPTH, 8, E_ACCESSDENIED, WIA_IPA_DEPTH, 24},
      {"flag within its bits", true, WIA_DPS_DOCUMENT_HANDLING_SELECT, FEEDER | DUPLEX, S_OK,
       WIA_DPS_DOCUMENT_HANDLING_SELECT, FEEDER | DUPLEX},
      {"flag outside its bits", true, WIA_DPS_DOCUMENT_HANDLING_SELECT, 8, E_INVALIDARG,
       WIA_DPS_DOCUMENT_HANDLING_SELECT, FLATBED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case needs the starting values, so the session is rebuilt by hand. TearDown deletes
    // the driver and SetUp expects one, which is why a new one is made in between.
    TearDown();
    driver_ = new TestMiniDriver();
    SetUp();
    BYTE* item = c.root ? root_ : top_;
    EXPECT_EQ(device_->WriteLong(item, c.id, c.value), c.hr);
    EXPECT_EQ(Get(item, c.other), c.otherAfter);
    // After a refusal the written property must not hold the refused value either. Where both ids
    // are the same, the check above has already covered that.
    if (FAILED(c.hr) && c.id != c.other) {
      EXPECT_NE(Get(item, c.id), c.value);
    }
  }
}

TEST_F(WiaServiceTest, AValueOfAnotherTypeThanDeclaredIsRefusedAndChangesNothing) {
  BSTR text = SysAllocString(u"x");
  CLSID format = WiaImgFmt_BMP;
  PROPVARIANT asText{}, asReal{}, asUnsigned{}, asGuid{}, asLong{};
  // These values borrow their pointers, from text and from a local variable, so they are never
  // cleared with PropVariantClear; text is freed once at the end.
  asText.vt = VT_BSTR, asText.bstrVal = text;
  asReal.vt = VT_R8, asReal.dblVal = 12.0;
  // FEEDER is a value this property accepts as a signed long, so only the type can be the reason
  // for the refusal.
  asUnsigned.vt = VT_UI4, asUnsigned.ulVal = FEEDER;
  asGuid.vt = VT_CLSID, asGuid.puuid = &format;
  asLong.vt = VT_I4, asLong.lVal = 2;
  const struct {
    const char* what;
    bool root;
    PROPID id;
    PROPVARIANT value;
  } cases[] = {
      {"a string for the page count", true, WIA_DPS_PAGES, asText},
      {"an unsigned long for the source flags", true, WIA_DPS_DOCUMENT_HANDLING_SELECT, asUnsigned},
      {"a class id for the source flags", true, WIA_DPS_DOCUMENT_HANDLING_SELECT, asGuid},
      {"a real for the extent", false, WIA_IPS_XEXTENT, asReal},
      {"a long for the format", false, WIA_IPA_FORMAT, asLong},
      {"a long for the profile name", false, WIA_IPA_ICM_PROFILE_NAME, asLong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BYTE* item = c.root ? root_ : top_;
    std::vector<PROPVARIANT> before, after;
    ASSERT_EQ(device_->ReadProperties(item, {c.id}, &before), S_OK);
    // Written alone and together with a valid value: neither is stored.
    EXPECT_EQ(device_->WriteProperties(item, {c.id}, {c.value}), E_INVALIDARG);
    PROPVARIANT valid = c.root ? Long(2) : Long(12);
    // The valid value comes first in the list, so storing values one by one and stopping at the
    // bad one would be noticed by the check of its starting value, 1 page or 8 lines, below.
    EXPECT_EQ(device_->WriteProperties(item, {c.root ? WIA_DPS_PAGES : WIA_IPS_YEXTENT, c.id}, {valid, c.value}),
              E_INVALIDARG);
    ASSERT_EQ(device_->ReadProperties(item, {c.id}, &after), S_OK);
    EXPECT_EQ(after[0].vt, before[0].vt);
    // Only a long has its value compared. For a string or a class id the type alone is checked,
    // since each read may return a different pointer.
    if (before[0].vt == VT_I4) {
      EXPECT_EQ(after[0].lVal, before[0].lVal);
    }
    EXPECT_EQ(Get(item, c.root ? WIA_DPS_PAGES : WIA_IPS_YEXTENT), c.root ? 1 : 8);
    // The values read are released with PropVariantClear, on both copies, before the next case.
    for (auto* v : {&before, &after})
      for (PROPVARIANT& x : *v) PropVariantClear(&x);
  }
  SysFreeString(text);
}

TEST_F(WiaServiceTest, ARefusedWriteUndoesWhatValidationChangedOnTheOtherItem) {
  // The test driver sets the image item's vertical extent to the page count
  // and then refuses an odd count.
  EXPECT_EQ(device_->WriteLong(root_, WIA_DPS_PAGES, 4), S_OK);
  EXPECT_EQ(Get(top_, WIA_IPS_YEXTENT), 4);
  // The driver has already set the extent to 7 when it refuses. Both items must return to the 4 of
  // the last accepted write, not to the values the session started with.
  EXPECT_EQ(device_->WriteLong(root_, WIA_DPS_PAGES, 7), E_INVALIDARG);
  EXPECT_EQ(Get(root_, WIA_DPS_PAGES), 4);
  EXPECT_EQ(Get(top_, WIA_IPS_YEXTENT), 4);
  // A later accepted write starts from the restored values.
  EXPECT_EQ(device_->WriteLong(root_, WIA_DPS_PAGES, 6), S_OK);
  EXPECT_EQ(Get(top_, WIA_IPS_YEXTENT), 6);
}

TEST_F(WiaServiceTest, ValidationSeesOldAndNewValuesAndTheFormatFollowsTheMediaType) {
  ASSERT_EQ(device_->WriteLong(top_, WIA_IPA_DATATYPE, 0), S_OK);
  // The driver notes both values during validation: the starting value 3 as the old one and 0 as
  // the current one.
  EXPECT_EQ(driver_->seenOldDataType, 3);
  EXPECT_EQ(driver_->seenCurrentDataType, 0);
  LONG now = 0, old = 0;
  EXPECT_EQ(wiasReadPropLong(top_, WIA_IPA_DATATYPE, &now, &old, TRUE), S_OK);
  EXPECT_EQ(old, now);  // outside a write the old value is the current one

  ASSERT_EQ(device_->WriteLong(top_, WIA_IPA_TYMED, TYMED_FILE), S_OK);
  GUID format{};
  // Only the media type was written; the format became BMP as a result.
  EXPECT_EQ(wiasReadPropGuid(top_, WIA_IPA_FORMAT, &format, nullptr, TRUE), S_OK);
  EXPECT_TRUE(IsEqualGUID(format, WiaImgFmt_BMP));
  CLSID memory = WiaImgFmt_MEMORYBMP;
  PROPVARIANT v{};
  v.vt = VT_CLSID;
  v.puuid = &memory;
  // Not a format of file transfers: the valid list puts its nominal one back.
  EXPECT_EQ(device_->WriteProperties(top_, {WIA_IPA_FORMAT}, {v}), S_OK);
  EXPECT_EQ(wiasReadPropGuid(top_, WIA_IPA_FORMAT, &format, nullptr, TRUE), S_OK);
  EXPECT_TRUE(IsEqualGUID(format, WiaImgFmt_BMP));
}

TEST_F(WiaServiceTest, ImageInformationFollowsDepthWidthAndFormat) {
  const struct {
    LONG width, depth;
    bool bmp;
    LONG stride, header;
  } cases[] = {
      {10, 1, false, 4, 48}, {10, 8, false, 12, 1064}, {10, 24, false, 32, 40}, {10, 24, true, 32, 54},
  };
  for (const auto& c : cases) {
    // These driver-side functions skip the checks an application's write goes through: the depth
    // is read-only there, and an extent of 66 is already too large, yet 40000 is stored below.
    ASSERT_EQ(wiasWritePropLong(top_, WIA_IPS_XEXTENT, c.width), S_OK);
    ASSERT_EQ(wiasWritePropLong(top_, WIA_IPA_DEPTH, c.depth), S_OK);
    ASSERT_EQ(wiasWritePropGuid(top_, WIA_IPA_FORMAT, c.bmp ? WiaImgFmt_BMP : WiaImgFmt_MEMORYBMP), S_OK);
    MINIDRV_TRANSFER_CONTEXT ctx{};
    ctx.tymed = 99;
    ASSERT_EQ(wiasGetImageInformation(top_, 0, &ctx), S_OK);
    EXPECT_EQ(ctx.cbWidthInBytes, c.stride);
    EXPECT_EQ(ctx.lHeaderSize, c.header);
    // The item still has its 8 lines, so the second case gives 1064 + 12 * 8 = 1160 bytes.
    EXPECT_EQ(ctx.lItemSize, c.header + c.stride * 8);
    EXPECT_EQ(ctx.tymed, 99);  // without WIAS_INIT_CONTEXT the caller's media type stays
  }
  ASSERT_EQ(wiasWritePropLong(top_, WIA_IPS_XEXTENT, 40000), S_OK);
  ASSERT_EQ(wiasWritePropLong(top_, WIA_IPS_YEXTENT, 40000), S_OK);
  MINIDRV_TRANSFER_CONTEXT big{};
  ASSERT_EQ(wiasGetImageInformation(top_, WIAS_INIT_CONTEXT, &big), S_OK);
  // The last case left 24 bits and BMP in place, so the size is 120000 * 40000 + 54 = 4800000054
  // bytes. Its low 32 bits alone would be the positive 505032758, so the size must be marked as
  // negative on purpose.
  EXPECT_LT(big.lItemSize, 0);  // above 2 GB
  EXPECT_EQ(big.tymed, TYMED_CALLBACK);  // with WIAS_INIT_CONTEXT the item's media type
}

TEST_F(WiaServiceTest, CallbackTransferDeliversEveryByteIntoMovingClientBuffers) {
  RecordingCallback client;
  client.MoveBuffers(true);
  ASSERT_EQ(device_->AcquireToCallback(top_, &client, 96), S_OK);
  auto pages = client.Pages();
  ASSERT_EQ(pages.size(), 1u);
  // The 40 bytes skipped are the header of a 24-bit image in memory, which has no color table.
  std::vector<BYTE> rows(pages[0].begin() + 40, pages[0].end());
  EXPECT_EQ(rows, ExpectedRows(10, 8, 24, false));
  // Counted from the end, so earlier calls do not matter: exactly one recorded call follows the
  // writing of the item's properties.
  EXPECT_EQ(driver_->Calls()[driver_->Calls().size() - 2], "drvWriteItemProperties");
}

TEST_F(WiaServiceTest, FeederRunSendsAnEndOfPagePerPage) {
  ASSERT_EQ(device_->WriteLong(root_, WIA_DPS_DOCUMENT_HANDLING_SELECT, FEEDER), S_OK);
  driver_->pagesInFeeder = 3;
  RecordingCallback client;
  ASSERT_EQ(device_->AcquireToCallback(top_, &client, 0), S_OK);
  int newPages = 0;
  // Each comparison adds 0 or 1, so this counts the end-of-page messages.
  for (const auto& m : client.Messages()) newPages += m.reason == IT_MSG_NEW_PAGE;
  EXPECT_EQ(newPages, 3);
  EXPECT_EQ(client.Pages().size(), 3u);
}

TEST_F(WiaServiceTest, FileTransferWritesTheFileTheDriverProduces) {
  ASSERT_EQ(device_->AcquireToFile(top_, "C:\\scan.bmp", nullptr), S_OK);
  // The path C:\scan.bmp lies under drive_c in the test's own root directory on the host.
  std::string bytes = lumora::test::ReadHostFile(lumora::test::TestRoot() / "drive_c" / "scan.bmp");
  ASSERT_EQ(bytes.size(), 54u + 32 * 8);
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  std::vector<BYTE> rows(bytes.begin() + 54, bytes.end());
  // A file holds the rows bottom-up, whereas the callback test expects the same picture top-down.
  EXPECT_EQ(rows, ExpectedRows(10, 8, 24, true));
  // The transfer leaves the item set to file transfers, although it starts with TYMED_CALLBACK.
  EXPECT_EQ(Get(top_, WIA_IPA_TYMED), TYMED_FILE);
}

TEST_F(WiaServiceTest, ClientCancelStopsTheTransfer) {
  RecordingCallback client;
  client.CancelAt(2);  // the first block of rows
  // S_FALSE is a success code, so a cancel must be told apart by the exact value; SUCCEEDED would
  // hold for it too.
  EXPECT_EQ(device_->AcquireToCallback(top_, &client, 0), S_FALSE);
  // The message that was answered with the cancel is the last one: nothing is sent to close the
  // page or the transfer.
  EXPECT_EQ(client.Messages().size(), 2u);
}

TEST_F(WiaServiceTest, CancelFromASecondThreadEndsARunningAcquisition) {
  driver_->waitForCancel = true;
  // A manual-reset event stays signaled, so it does not matter whether the thread starts waiting
  // before or after the driver sets it.
  driver_->firstChunkSent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // The acquisition keeps the test's own thread busy until it ends, so the cancel has to come from
  // another one.
  std::thread service([&] {
    // The wait for the first chunk makes sure the transfer is running when the cancel arrives, and
    // its limit of 10 seconds keeps the thread from waiting forever.
    ASSERT_EQ(WaitForSingleObject(driver_->firstChunkSent, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(device_->NotifyPnpEvent(WIA_EVENT_CANCEL_IO), S_OK);
  });
  RecordingCallback client;
  EXPECT_EQ(device_->AcquireToCallback(top_, &client, 0), S_FALSE);
  // The thread uses the event and this function's variables, so it must have ended before the
  // handle is closed.
  service.join();
  CloseHandle(driver_->firstChunkSent);
  EXPECT_EQ(client.Messages().size(), 2u);
}

}  // namespace
