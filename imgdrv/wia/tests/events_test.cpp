// The driver's still-image events over the emulated scanner: button presses
// in each decoding mode become event GUIDs that start the registered handler
// through the event monitor, panel text reaches the viewer's pipe, and the
// event thread stops at once and comes back as the service asks.
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ScannerGuids.h"
#include "ScannerInterfaces.h"
#include "driver_fixture.h"
#include "lumora/process_start.h"
#include "lumora/sti_service.h"
#include "win/kernel.h"
#include "win/pipes.h"
#include "win/registry.h"

namespace imgdrvtest {
namespace {

constexpr char kPipe[] = "\\\\.\\pipe\\KQQLPanelEcho";
constexpr BYTE kMarker = 0x80;  // the INF's VLCDmask

// The INF's buttons, in the order of their Index values.
const GUID kScanEvent = WIA_EVENT_SCAN_IMAGE;
const GUID kCopyEvent{0xB441F425, 0x8C6E, 0x11D2, {0x97, 0x7A, 0x00, 0x00, 0xF8, 0x7A, 0x92, 0x6F}};
const GUID kPanelEvent{0x4126D880, 0x1019, 0x42BA, {0xAA, 0x1D, 0xF1, 0x04, 0xD3, 0x52, 0xBB, 0x8D}};
const char* const kButtonKeys[] = {"ScanButton", "CopyButton", "PanelButton"};

// Real time, whatever the layer's clock: true once `done` holds.
bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The viewer's end of the pipe: one message per connection, as it reads them.
class PanelPipe {
 public:
  PanelPipe() {
    m_hPipe = CreateNamedPipeA(kPipe, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                               PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 0, 512,
                               0, nullptr);
    m_ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  }
  ~PanelPipe() {
    CloseHandle(m_hPipe);
    CloseHandle(m_ov.hEvent);
  }
  bool Listening() const { return m_hPipe != INVALID_HANDLE_VALUE; }

  // The next connection's message; "(none)" when no client came in time.
  std::string Next(int ms = 10000) {
    DWORD r = ConnectNamedPipe(m_hPipe, &m_ov) ? 0 : GetLastError();
    if (r == ERROR_IO_PENDING && !WaitFor([&] { return WaitForSingleObject(m_ov.hEvent, 0) == WAIT_OBJECT_0; }, ms))
      return "(none)";
    std::string buf(512, '\0');
    DWORD got = 0;
    if (!ReadFile(m_hPipe, buf.data(), 512, &got, nullptr)) got = 0;
    buf.resize(got);
    DisconnectNamedPipe(m_hPipe);
    ResetEvent(m_ov.hEvent);
    return buf;
  }

 private:
  HANDLE m_hPipe;
  OVERLAPPED m_ov{};
};

class Events : public DriverTest {
 protected:
  void TearDown() override {
    m_pLoop.reset();
    if (m_pUsd) m_pUsd->Release();
    m_pUsd = nullptr;
    m_driver.reset();
    DriverTest::TearDown();
  }

  // A scanner whose interrupt packets are those of `mode`, in blocks of
  // `block` bytes of 8-byte packets, and a device that decodes them so.
  // `scannerMode` makes the scanner send another mode's codes.
  void UseMode(int mode, DWORD block = 264, DWORD capabilities = 1, int scannerMode = 0, BYTE firstValue = 1) {
    m_pServer.reset();
    lumora::emu::Settings settings;
    settings.speed = 0;
    settings.buttonMode = scannerMode ? scannerMode : mode;
    settings.buttonValue[0] = firstValue;
    settings.packetSize = 8;
    settings.eventBlockSize = static_cast<std::uint16_t>(block);
    m_pDevice = std::make_shared<lumora::emu::Device>(settings);
    m_pServer = std::make_unique<lumora::emu::DeviceServer>(m_pDevice, 0);
    std::string error;
    ASSERT_TRUE(m_pServer->Start(&error)) << error;
    SetDword("", "DeviceSubType", static_cast<DWORD>(mode));
    SetDword("", "Capabilities", capabilities);
    SetDword("DeviceData", "InterruptBlockSize", block);
  }

  // The handlers the co-installer registers under each button's event key.
  void RegisterHandlers() {
    for (const char* button : kButtonKeys) {
      const std::string handler = std::string("C:\\Tools\\") + button + ".exe";
      const std::string sub = std::string("Events\\") + button + "\\{11111111-0000-0000-0000-000000000000}";
      SetString(sub.c_str(), "CmdLine", handler);
      SetString((std::string("Events\\") + button).c_str(), "DefaultHandler", "{11111111-0000-0000-0000-000000000000}");
      ASSERT_TRUE(lumora::InstallProgram(handler, "/bin/true"));
    }
  }

  std::string Instance() const { return m_driverKey.substr(m_driverKey.rfind('\\') + 1); }

  void StartDriver() {
    m_driver.reset(new Ref{NewDriver()});
    ASSERT_EQ(Initialize(m_driver->p), S_OK);
    ASSERT_EQ(m_driver->p->QueryInterface(IID_IStiUSD, reinterpret_cast<void**>(&m_pUsd)), S_OK);
  }

  // The service loop as the driver's capabilities ask for it, or in polling
  // mode; every event goes to the event monitor.
  void StartService(bool bPolling = false) {
    STI_USD_CAPS caps{};
    ASSERT_EQ(m_pUsd->GetCapabilities(&caps), S_OK);
    ASSERT_EQ(caps.dwVersion, STI_VERSION_REAL);
    ASSERT_EQ(caps.dwGenericCaps, 0x11u);
    m_pLoop = std::make_unique<lumora::StiEventLoop>(
        m_pUsd, bPolling ? STI_GENCAP_POLLING_NEEDED : caps.dwGenericCaps,
        [this](const GUID& g) {
          DWORD error = 0;
          lumora::DispatchStiEvent(Instance(), g, &error);
          std::lock_guard guard(m_lock);
          m_seen.push_back(g);
        },
        1);
    ASSERT_TRUE(m_pLoop->Start());
  }

  // The next event the service saw; the null GUID when none came in time.
  GUID NextEvent(int ms = 10000) {
    GUID g = GUID_NULL;
    WaitFor(
        [&] {
          std::lock_guard guard(m_lock);
          if (m_seen.size() <= m_taken) return false;
          g = m_seen[m_taken++];
          return true;
        },
        ms);
    return g;
  }

  std::unique_ptr<Ref> m_driver;
  IStiUSD* m_pUsd = nullptr;
  std::unique_ptr<lumora::StiEventLoop> m_pLoop;
  std::mutex m_lock;
  std::vector<GUID> m_seen;
  size_t m_taken = 0;
};

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; ++at) ++n;
  return n;
}

std::string GuidText(const GUID& g) {
  char16_t w[40] = {};
  StringFromGUID2(g, w, 40);
  return std::string(w, w + 38);
}

TEST_F(Events, ButtonPressesInEveryModeStartTheRegisteredHandler) {
  // Mode 1 sends the index, 3 the button's bit (INF masks 1, 2, 3: the first
  // match in map order), 4 the button's value (button + 1 = the mask), and 2
  // only a signal: the buttons are then read through the scanner library.
  const struct {
    int mode, button;
    GUID expected;
  } rows[] = {
      {1, 1, kCopyEvent}, {1, 2, kPanelEvent}, {2, 0, kScanEvent},  {2, 2, kPanelEvent},
      {3, 0, kScanEvent}, {3, 1, kCopyEvent},  {4, 2, kPanelEvent}, {4, 0, kScanEvent},
  };
  RegisterHandlers();
  int mode = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "mode " << row.mode << " button " << row.button);
    if (row.mode != mode) {
      m_pLoop.reset();
      if (m_pUsd) m_pUsd->Release();
      m_pUsd = nullptr;
      m_driver.reset();
      UseMode(row.mode);
      StartDriver();
      StartService();
      mode = row.mode;
    }
    m_pDevice->PressButton(row.button);
    const GUID got = NextEvent();
    m_pDevice->ReleaseButton(row.button);
    EXPECT_EQ(GuidText(got), GuidText(row.expected));
    const auto starts = lumora::RecordedProcessStarts();
    ASSERT_FALSE(starts.empty());
    EXPECT_EQ(starts.back().commandLine, std::string("C:\\Tools\\") + kButtonKeys[row.button] +
                                             ".exe # /StiDevice:{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\" + Instance() +
                                             " /StiEvent:" + GuidText(row.expected));
  }
}

TEST_F(Events, DataOfNoButtonLatchesNothingAndMasksMatchInMapOrder) {
  // Index 5 names no entry of three: no event, and the next press is the next event.
  UseMode(1);
  StartDriver();
  StartService();
  m_pDevice->PressButton(5);
  m_pDevice->PressButton(0);
  EXPECT_EQ(GuidText(NextEvent()), GuidText(kScanEvent));
  EXPECT_EQ(GuidText(NextEvent(300)), GuidText(GUID_NULL));

  // Data 0x03 against the masks 1, 2, 3: entry 0 is the first that matches.
  m_pLoop.reset();
  m_pUsd->Release();
  m_pUsd = nullptr;
  m_driver.reset();
  UseMode(3, 264, STI_GENCAP_NOTIFICATIONS, /*scannerMode=*/4, /*firstValue=*/0x03);
  StartDriver();
  StartService();
  m_pDevice->PressButton(0);
  EXPECT_EQ(GuidText(NextEvent()), GuidText(kScanEvent));
}

TEST_F(Events, ThePollTurnsTheLampOnAndAnswersGetStatus) {
  // Both event kinds: the driver keeps its scanner session for the poll.
  UseMode(1, 264, STI_GENCAP_NOTIFICATIONS | STI_GENCAP_POLLING_NEEDED);
  StartDriver();
  ASSERT_FALSE(m_pDevice->State().lampOn);
  STI_DEVICE_STATUS status{};
  status.StatusMask = STI_DEVSTATUS_ONLINE_STATE | STI_DEVSTATUS_EVENTS_STATE;
  EXPECT_EQ(m_pUsd->GetStatus(&status), S_OK);
  EXPECT_EQ(status.dwOnlineState, STI_ONLINESTATE_OPERATIONAL);
  EXPECT_EQ(status.dwEventHandlingState, 0u);
  EXPECT_FALSE(m_pDevice->State().lampOn);  // no button, no lamp

  StartService(/*bPolling=*/true);
  m_pDevice->PressButton(2);
  EXPECT_EQ(GuidText(NextEvent()), GuidText(kPanelEvent));
  m_pDevice->ReleaseButton(2);
  // A scanner whose lamp needs no warm-up is lit by a button.
  EXPECT_TRUE(m_pDevice->State().lampOn);
}

TEST_F(Events, ThePollNeedsTheScannerAndItsLockAtOnce) {
  UseMode(2, 264, STI_GENCAP_NOTIFICATIONS);
  StartDriver();
  // Another holder of the scanner: the poll does not wait for it.
  IScanner* pOther = nullptr;
  ASSERT_EQ(
      CoCreateInstance(CLSID_SCANLIB, nullptr, CLSCTX_INPROC_SERVER, IID_IScanner, reinterpret_cast<void**>(&pOther)),
      S_OK);
  DWORD session = 0, err = 0;
  ASSERT_EQ(pOther->OpenScannerSession(u"\\\\.\\usbscan0", 1, &session, &err), S_OK);
  ASSERT_EQ(pOther->LockScanner(session, 0, 1000, &err), S_OK);
  m_pDevice->PressButton(0);
  STINOTIFY note;
  std::memset(&note, 0xAB, sizeof(note));
  EXPECT_EQ(m_pUsd->GetNotificationData(&note), static_cast<HRESULT>(0x80070021));
  EXPECT_EQ(note.dwSize, 0xABABABABu);  // left as it was
  STI_DEVICE_STATUS status{};
  status.StatusMask = STI_DEVSTATUS_EVENTS_STATE;
  EXPECT_EQ(m_pUsd->GetStatus(&status), static_cast<HRESULT>(0x80070021));
  EXPECT_EQ(status.dwEventHandlingState, 0u);

  pOther->UnlockScanner(session, &err);
  EXPECT_EQ(m_pUsd->GetNotificationData(&note), S_OK);
  EXPECT_EQ(note.dwSize, sizeof(STINOTIFY));
  EXPECT_EQ(GuidText(note.guidNotificationCode), GuidText(kScanEvent));
  EXPECT_EQ(note.abNotificationData[63], 0);
  m_pDevice->ReleaseButton(0);
  EXPECT_EQ(m_pUsd->GetNotificationData(&note), S_OK);  // none pressed
  EXPECT_EQ(note.dwSize, 0u);
  EXPECT_EQ(GuidText(note.guidNotificationCode), GuidText(GUID_NULL));
  pOther->CloseScannerSession(session, &err);
  pOther->Release();

  // Without events in its capabilities the device keeps no session to poll.
  m_pUsd->Release();
  m_pUsd = nullptr;
  m_driver.reset();
  SetDword("", "Capabilities", 0);
  StartDriver();
  std::memset(&note, 0xAB, sizeof(note));
  EXPECT_EQ(m_pUsd->GetNotificationData(&note), static_cast<HRESULT>(0x80070103));
  EXPECT_EQ(note.dwSize, 0xABABABABu);
}

TEST_F(Events, PanelTextReachesThePipeAsOneTerminatedMessage) {
  const struct {
    int mode;
    DWORD block;
    std::string text, message;
  } rows[] = {
      {1, 264, "READY 05", std::string("READY 05\0", 9)},
      {3, 264, std::string(255, 'x'), std::string(255, 'x') + '\0'},
      // An 8-byte block holds five text bytes whole, and cuts longer ones
      // after six: the text never runs past the block.
      {4, 8, "HELLO", std::string("HELLO\0", 6)},
      {4, 8, "LONGER TEXT", std::string("LONGER\0", 7)},
  };
  PanelPipe viewer;
  ASSERT_TRUE(viewer.Listening());
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "mode " << row.mode << " block " << row.block << " " << row.text);
    m_pLoop.reset();
    if (m_pUsd) m_pUsd->Release();
    m_pUsd = nullptr;
    m_driver.reset();
    UseMode(row.mode, row.block);
    StartDriver();
    StartService();
    m_pDevice->SendPanelText("");  // an empty text sends nothing
    m_pDevice->SendPanelText(row.text);
    EXPECT_EQ(viewer.Next(), row.message);
  }
  // No button event came of the text.
  std::lock_guard guard(m_lock);
  EXPECT_TRUE(m_seen.empty());
}

TEST_F(Events, TextWithoutAViewerIsDroppedAndButtonsGoOn) {
  UseMode(4, 264);
  StartDriver();
  StartService();
  m_pDevice->SendPanelText("NOBODY");
  m_pDevice->PressButton(0);
  EXPECT_EQ(GuidText(NextEvent()), GuidText(kScanEvent));
  m_pDevice->ReleaseButton(0);
  // Mode 2 never carries text: the marker is only a signal to poll.
  PanelPipe viewer;
  m_pLoop.reset();
  m_pUsd->Release();
  m_pUsd = nullptr;
  m_driver.reset();
  UseMode(2, 8);
  StartDriver();
  StartService();
  m_pDevice->SendPanelText("HELLO");
  m_pDevice->PressButton(1);
  EXPECT_EQ(GuidText(NextEvent()), GuidText(kCopyEvent));
  m_pDevice->ReleaseButton(1);
  // The text came before the press, so it would have been written by now.
  EXPECT_EQ(viewer.Next(200), "(none)");
}

// The handle's changes as the service and the power events make them.
TEST_F(Events, StoppingIsPromptAndAValidHandleStartsTheThreadAgain) {
  EnableTrace();
  UseMode(4, 264);
  StartDriver();
  HANDLE notify = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  EXPECT_EQ(m_pUsd->SetNotificationHandle(INVALID_HANDLE_VALUE), S_OK);  // no thread: nothing
  EXPECT_EQ(TraceText().find("Closed Event Thread"), std::string::npos);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(m_pUsd->SetNotificationHandle(notify), S_OK);
    ASSERT_EQ(m_pUsd->SetNotificationHandle(notify), S_OK);  // a second handle makes no second thread
    // The thread waits on the interrupt pipe; the stop does not wait for it.
    ASSERT_TRUE(WaitFor([&] { return Count(TraceText(), "Interrupt Pipe packet size") == size_t(round) + 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto stop = std::async(std::launch::async, [&] { return m_pUsd->SetNotificationHandle(nullptr); });
    ASSERT_EQ(stop.wait_for(std::chrono::seconds(1)), std::future_status::ready);
    EXPECT_EQ(stop.get(), S_OK);
  }
  const std::string trace = TraceText();
  EXPECT_EQ(Count(trace, "Event Notification Thread created"), 2u);
  // No event was lost to the stops: a press after them still arrives.
  StartService();
  m_pDevice->PressButton(1);
  EXPECT_EQ(GuidText(NextEvent()), GuidText(kCopyEvent));
  CloseHandle(notify);
}

TEST_F(Events, AThreadThatGaveUpOnTheDeviceComesBackOnlyAfterTheHandleWentOnce) {
  EnableTrace();
  UseMode(4, 264);
  StartDriver();
  HANDLE notify = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  m_pDevice->InjectDisconnect();
  ASSERT_EQ(m_pUsd->SetNotificationHandle(notify), S_OK);
  ASSERT_TRUE(WaitFor([&] { return TraceText().find("Attempt 10 to open") != std::string::npos; }));
  ASSERT_TRUE(WaitFor([&] { return TraceText().find("Exiting RunNotifications") != std::string::npos; }));
  m_pDevice->ClearFaults();
  // The ended thread is still held: a valid handle starts none, once traced.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(m_pUsd->SetNotificationHandle(notify), S_OK);
  EXPECT_EQ(m_pUsd->SetNotificationHandle(notify), S_OK);
  std::string trace = TraceText();
  EXPECT_EQ(Count(trace, "not restarted"), 1u);
  m_pDevice->PressButton(0);
  EXPECT_EQ(WaitForSingleObject(notify, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // Taken away and given again (a suspend and resume): events flow again.
  EXPECT_EQ(m_pUsd->SetNotificationHandle(nullptr), S_OK);
  StartService();
  EXPECT_EQ(GuidText(NextEvent()), GuidText(kScanEvent));
  CloseHandle(notify);
}

TEST_F(Events, ASuspendStopsTheEventThreadAndTheResumeStartsItAgain) {
  EnableTrace();
  UseMode(4, 264);
  StartDriver();
  StartService();
  m_pDevice->PressButton(0);
  EXPECT_EQ(GuidText(NextEvent()), GuidText(kScanEvent));
  IWiaMiniDrv* pMiniDrv = nullptr;
  ASSERT_EQ(m_driver->p->QueryInterface(IID_IWiaMiniDrv, reinterpret_cast<void**>(&pMiniDrv)), S_OK);
  // Power events come on another service thread; the suspend does not wait
  // out the thread's pending interrupt read.
  auto suspend = std::async(std::launch::async, [&] { return pMiniDrv->drvNotifyPnpEvent(&WIA_EVENT_POWER_SUSPEND, nullptr, 0); });
  ASSERT_EQ(suspend.wait_for(std::chrono::seconds(1)), std::future_status::ready);
  EXPECT_EQ(suspend.get(), S_OK);
  ASSERT_TRUE(WaitFor([&] { return TraceText().find("Exiting RunNotifications") != std::string::npos; }));
  EXPECT_EQ(pMiniDrv->drvNotifyPnpEvent(&WIA_EVENT_POWER_RESUME, nullptr, 0), S_OK);
  m_pDevice->PressButton(1);
  EXPECT_EQ(GuidText(NextEvent()), GuidText(kCopyEvent)) << "events flow again after the resume";
  pMiniDrv->Release();
}


// Taking the handle away stops the event thread alone: a disconnect's
// shutdown stays signalled when the handle goes and comes back, so no pass
// runs on the gone device until it is resumed.
TEST_F(Events, ADisconnectKeepsTheThreadFromTheDeviceWhileTheHandleComesAndGoes) {
  EnableTrace();
  UseMode(4, 264);
  StartDriver();
  IWiaMiniDrv* pMiniDrv = nullptr;
  ASSERT_EQ(m_driver->p->QueryInterface(IID_IWiaMiniDrv, reinterpret_cast<void**>(&pMiniDrv)), S_OK);
  HANDLE notify = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  auto passes = [&](const char* what) { return Count(TraceText(), what); };
  ASSERT_EQ(m_pUsd->SetNotificationHandle(notify), S_OK);
  ASSERT_TRUE(WaitFor([&] { return passes("Interrupt Pipe packet size") == 1; }));
  EXPECT_EQ(pMiniDrv->drvNotifyPnpEvent(&WIA_EVENT_DEVICE_DISCONNECTED, nullptr, 0), S_OK);
  for (size_t round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(m_pUsd->SetNotificationHandle(notify), S_OK);
    ASSERT_TRUE(WaitFor([&] { return passes("Shutdown detected") == round; }));
    ASSERT_EQ(m_pUsd->SetNotificationHandle(nullptr), S_OK);
  }
  EXPECT_EQ(passes("Interrupt Pipe packet size"), 1u);
  // Back from the resume, a new handle's thread reads the device again.
  EXPECT_EQ(pMiniDrv->drvNotifyPnpEvent(&WIA_EVENT_POWER_RESUME, nullptr, 0), S_OK);
  ASSERT_EQ(m_pUsd->SetNotificationHandle(notify), S_OK);
  ASSERT_TRUE(WaitFor([&] { return passes("Interrupt Pipe packet size") == 2; }));
  m_pDevice->PressButton(1);
  EXPECT_TRUE(WaitFor([&] { return WaitForSingleObject(notify, 0) == WAIT_OBJECT_0; }));
  EXPECT_EQ(m_pUsd->SetNotificationHandle(nullptr), S_OK);
  pMiniDrv->Release();
  CloseHandle(notify);
}

}  // namespace
}  // namespace imgdrvtest
