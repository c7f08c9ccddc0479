// The Still Image service loop in both modes, and the event monitor.
#include <gtest/gtest.h>

#include "../../wia/tests/test_minidriver.h"
#include "lumora/process_start.h"
#include "lumora/sti_service.h"
#include "win/kernel.h"

namespace {

using lumora::test::TestMiniDriver;

TEST(StiEventLoop, DeliversEventsByInterruptAndByPolling) {
  // Each turn sets one capability bit alone, so the first drives the interrupt branch of Run and
  // the second the polling branch.
  for (DWORD caps : {STI_GENCAP_NOTIFICATIONS, STI_GENCAP_POLLING_NEEDED}) {
    SCOPED_TRACE(caps);
    auto* driver = new TestMiniDriver();
    HANDLE got = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    GUID seen{};
    {
      // The handler runs on the loop's thread and sets the event only after storing the GUID, so
      // seen can be read once the wait below succeeds. The last argument polls every millisecond.
      lumora::StiEventLoop loop(driver, caps, [&](const GUID& g) { seen = g, SetEvent(got); }, 1);
      ASSERT_TRUE(loop.Start());
      driver->RaiseEvent(WIA_EVENT_SCAN_IMAGE);
      ASSERT_EQ(WaitForSingleObject(got, 10000), WAIT_OBJECT_0);
      EXPECT_TRUE(IsEqualGUID(seen, WIA_EVENT_SCAN_IMAGE));
    }
    if (caps == STI_GENCAP_NOTIFICATIONS) {
      // The loop's destructor ran at the end of the inner block and took the handle back from the
      // driver. That block also makes sure the thread is gone before the driver is deleted.
      EXPECT_EQ(driver->Calls().back(), "SetNotificationHandle NULL");
    }
    CloseHandle(got);
    static_cast<IStiUSD*>(driver)->Release();
    delete driver;
  }
  // Either the null driver or the empty capabilities would make Start refuse. No thread exists
  // afterwards, so the destructor has nothing to stop.
  lumora::StiEventLoop none(nullptr, 0, [](const GUID&) {});
  EXPECT_FALSE(none.Start());
}

TEST(StiEventMonitor, StartsTheDefaultHandlerWithTheStillImageCommandLine) {
  const std::string events = std::string(lumora::kImageClassKey) + "\\0000\\Events\\ScanButton";
  HKEY ev, h;
  ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, events.c_str(), &ev), ERROR_SUCCESS);
  auto set = [](HKEY k, const char* n, const std::string& v) {
    // The size counts the NUL, so the stored string is terminated.
    RegSetValueExA(k, n, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()), static_cast<DWORD>(v.size() + 1));
  };
  set(ev, "GUID", "{a6c5a715-8c6e-11d2-977a-0000f87a926f}");  // compared without regard to case
  // The character behind the brace tells the two apart, giving handler1.exe and handler2.exe. The
  // second is made the default, so its command line shows that DefaultHandler was followed.
  for (const char* handler : {"{11111111-0000-0000-0000-000000000000}", "{22222222-0000-0000-0000-000000000000}"}) {
    ASSERT_EQ(RegCreateKeyA(ev, handler, &h), ERROR_SUCCESS);
    set(h, "CmdLine", std::string("C:\\Tools\\handler") + handler[1] + ".exe");
    RegCloseKey(h);
  }
  set(ev, "DefaultHandler", "{22222222-0000-0000-0000-000000000000}");
  RegCloseKey(ev);

  // The GUID comes back in upper case although the key stores it in lower case, because the
  // argument is built from the event and not from the registry text.
  EXPECT_EQ(lumora::StiEventCommandLine("0000", WIA_EVENT_SCAN_IMAGE),
            "C:\\Tools\\handler2.exe # /StiDevice:{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000 "
            "/StiEvent:{A6C5A715-8C6E-11D2-977A-0000F87A926F}");
  // No event key carries this GUID, so the command line is empty, and dispatching it below reports
  // NoHandler.
  EXPECT_EQ(lumora::StiEventCommandLine("0000", WIA_EVENT_SCAN_PRINT_IMAGE), "");
  DWORD error = 0;
  EXPECT_EQ(lumora::DispatchStiEvent("0000", WIA_EVENT_SCAN_PRINT_IMAGE, &error), lumora::StiEventAction::NoHandler);
  // The handler is registered but its program is not installed yet, so process creation fails and
  // its error code is passed on.
  EXPECT_EQ(lumora::DispatchStiEvent("0000", WIA_EVENT_SCAN_IMAGE, &error), lumora::StiEventAction::StartFailed);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  ASSERT_TRUE(lumora::InstallProgram("C:\\Tools\\handler2.exe", "/bin/true"));
  EXPECT_EQ(lumora::DispatchStiEvent("0000", WIA_EVENT_SCAN_IMAGE, &error), lumora::StiEventAction::Started);
  auto starts = lumora::RecordedProcessStarts();
  ASSERT_FALSE(starts.empty());
  // The process receives exactly the line that StiEventCommandLine reports.
  EXPECT_EQ(starts.back().commandLine, lumora::StiEventCommandLine("0000", WIA_EVENT_SCAN_IMAGE));
  // The count after the first start, against which the end of the test measures.
  const size_t started = starts.size();

  // Switched off, the device's events start nothing; on again, they do.
  ASSERT_TRUE(lumora::SetStiHwNotifications("0000", false));
  EXPECT_EQ(lumora::DispatchStiEvent("0000", WIA_EVENT_SCAN_IMAGE), lumora::StiEventAction::NotificationsOff);
  ASSERT_TRUE(lumora::SetStiHwNotifications("0000", true));
  EXPECT_EQ(lumora::DispatchStiEvent("0000", WIA_EVENT_SCAN_IMAGE), lumora::StiEventAction::Started);

  // The no-action handler as default starts nothing, not even another handler.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, events.c_str(), 0, KEY_ALL_ACCESS, &ev), ERROR_SUCCESS);
  set(ev, "DefaultHandler", "{e0372b7d-e115-4525-bc55-b629e68c745a}");
  RegCloseKey(ev);
  // Both handlers still have a CmdLine; the no-action default alone empties the result.
  EXPECT_EQ(lumora::StiEventCommandLine("0000", WIA_EVENT_SCAN_IMAGE), "");
  EXPECT_EQ(lumora::DispatchStiEvent("0000", WIA_EVENT_SCAN_IMAGE), lumora::StiEventAction::NoAction);
  // The one extra start is the dispatch after switching on again; NotificationsOff and NoAction
  // added none.
  EXPECT_EQ(lumora::RecordedProcessStarts().size(), started + 1);
}

}  // namespace
