// The engine over the real scanner object, created as the minidriver creates
// it, on an emulated scanner served in this process as "\\.\usbscan0":
// opening and closing, device state, profile and device information, and
// whole feeder pages read through the read-ahead.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "NuvaroError.h"
#include "ScannerInterfaces.h"
#include "lock_probe_client.h"
#include "lumora/clock.h"
#include "lumora/sysroot.h"
#include "lumoraemu/device.h"
#include "lumoraemu/server.h"
#include "page_setup.h"
#include "win/com.h"
#include "win/modules.h"

namespace enginetest {
namespace {

constexpr char kModulePath[] = "C:\\Windows\\system32\\scanlib.dll";
constexpr LPCWSTR kDevice = u"\\\\.\\usbscan0";

class ScanlibEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lumora::clock::UseTestClock();
    lumora::emu::Settings settings;
    settings.speed = 0;
    m_pDevice = std::make_shared<lumora::emu::Device>(settings);
    m_pServer = std::make_unique<lumora::emu::DeviceServer>(m_pDevice, 0);
    std::string error;
    ASSERT_TRUE(m_pServer->Start(&error)) << error;
    ASSERT_TRUE(lumora::InstallModule(kModulePath, SCANLIB_MODULE_FILE));
    m_hModule = LoadLibraryA(kModulePath);
    ASSERT_NE(m_hModule, nullptr);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(m_hModule, "DllRegisterServer"));
    ASSERT_TRUE(reg && reg() == S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_SCANLIB, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&m_pUnknown)),
              S_OK);
    m_pEngine.reset(CreateZarnKalvex(m_pUnknown));
    ASSERT_NE(m_pEngine, nullptr);
  }
  void TearDown() override {
    m_pEngine.reset();
    if (m_pUnknown) m_pUnknown->Release();
    CoUninitialize();
    if (m_hModule) FreeLibrary(m_hModule);
    m_pServer.reset();
  }
  void Open() { ASSERT_EQ(m_pEngine->initDriver(kDevice, 1), S_OK); }
  static SCAN_PROPS Feeder(BYTE bDuplex = 0) {
    SCAN_PROPS p{};
    p.useADF = 1;
    p.duplex = bDuplex;
    return p;
  }
  // What a desktop tool in another process gets when it asks for the lock.
  static std::string ProbeLock() { return enginetest::ProbeScannerLock(); }

  std::shared_ptr<lumora::emu::Device> m_pDevice;
  std::unique_ptr<lumora::emu::DeviceServer> m_pServer;
  HMODULE m_hModule = nullptr;
  IUnknown* m_pUnknown = nullptr;
  std::unique_ptr<CKQScan> m_pEngine;
};

TEST_F(ScanlibEngineTest, OpensWithWhatTheScannerReports) {
  Open();
  auto* pScanner = static_cast<IScanner*>(m_pUnknown);
  DWORD hSession = 0, err = 0;
  ASSERT_EQ(pScanner->OpenScannerSession(kDevice, 1, &hSession, &err), S_OK);
  SCANNER_CAPABILITIES caps{};
  ASSERT_EQ(pScanner->LockScanner(hSession, T_LOCK_PROCESS, 0, &err), S_OK);
  ASSERT_EQ(pScanner->GetScannerCapabilities(hSession, &caps, &err), S_OK);
  pScanner->UnlockScanner(hSession, &err);
  EXPECT_EQ(std::memcmp(&caps, &m_pEngine->ScannerCaps(), sizeof(caps)), 0);
  EXPECT_TRUE(m_pEngine->IsOpened());
  // scanlib offers none of the family's interfaces it only declares.
  EXPECT_EQ(m_pEngine->HeldInterface(IID_ICompression), nullptr);
  EXPECT_EQ(m_pEngine->HeldInterface(IID_IXPA), nullptr);
  EXPECT_NE(m_pEngine->HeldInterface(IID_IADF2), nullptr);
  // The lamp was switched on, and the scanner left unlocked.
  EXPECT_EQ(m_pEngine->CurrentLamp(), 1u);
  EXPECT_TRUE(m_pDevice->State().lampOn);
  EXPECT_EQ(ProbeLock(), "locked\n");
  // Device state and information.
  BYTE b = 9;
  EXPECT_EQ(m_pEngine->adfAvailable(&b), S_OK);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(m_pEngine->tmaAvailable(&b), S_OK);
  EXPECT_EQ(b, 0);
  DWORD dw = 0;
  EXPECT_EQ(m_pEngine->maxOpticalResolution(&dw), S_OK);
  EXPECT_EQ(dw, caps.wOpticalResolution);
  LPWSTR psz = nullptr;
  EXPECT_EQ(m_pEngine->getFirmwareVersion(&psz), S_OK);
  ASSERT_NE(psz, nullptr);
  EXPECT_EQ(std::u16string(psz), u"25.9.8.338");
  CoTaskMemFree(psz);
  // The profile is loaded.
  SPF_DEFAULTS defaults{};
  EXPECT_EQ(m_pEngine->getDefaults(&defaults), S_OK);
  EXPECT_EQ(m_pEngine->closeDriver(1), S_OK);
  EXPECT_EQ(m_pEngine->getDefaults(&defaults), E_FAIL);
  pScanner->CloseScannerSession(hSession, &err);
}

TEST_F(ScanlibEngineTest, WholeFeederPages) {
  Open();
  const struct {
    BYTE bDuplex;
    IMAGE_INFO type;
    DWORD dwBytesPerPixel8;  // bytes per line per pixel, times 8
  } cases[] = {{0, {0, 8, 0}, 24}, {1, {0, 8, 0}, 24}, {0, {5, 8, 0}, 8}, {1, {5, 1, 0}, 1}};
  DWORD dwCountBefore = 0;
  ASSERT_EQ(m_pEngine->getScanCount(&dwCountBefore), S_OK);
  int pages = 0;
  for (const auto& c : cases) {
    m_pDevice->LoadChartSheets(0, 1, c.bDuplex != 0);
    PAGE_SETUP s;
    s.props = Feeder(c.bDuplex);
    s.type = c.type;
    s.dpi = 150;
    PREPARED_PAGE page = PreparePage(*m_pEngine, s);
    ASSERT_EQ(page.hr, S_OK) << int(c.bDuplex) << " " << c.type.colorChannel;
    EXPECT_EQ(page.dwBytesPerLine, (page.dwWidth * c.dwBytesPerPixel8 + 7) / 8);
    for (int side = 0; side < (c.bDuplex ? 2 : 1); ++side) {
      HRESULT hr = E_FAIL;
      std::vector<BYTE> data = ReadPage(*m_pEngine, 262144, page.dwBytesPerLine, &hr);
      EXPECT_EQ(hr, S_OK);
      // An 11-inch sheet at 150 dpi, whole lines.
      EXPECT_EQ(data.size() % page.dwBytesPerLine, 0u);
      EXPECT_GE(data.size() / page.dwBytesPerLine, 1500u);
      EXPECT_LE(data.size() / page.dwBytesPerLine, page.dwHeight);
      HRESULT hrTerm = m_pEngine->scanTerm(0);
      ++pages;
      if (side + 1 < (c.bDuplex ? 2 : 1)) {
        EXPECT_EQ(hrTerm, S_OK);  // the back of the sheet is still to come
        ASSERT_EQ(PreparePage(*m_pEngine, s).hr, S_OK);
      } else {
        EXPECT_EQ(hrTerm, S_FALSE);  // the tray is empty: the run ends
      }
    }
    EXPECT_EQ(ProbeLock(), "locked\n");
  }
  DWORD dwCount = 0;
  EXPECT_EQ(m_pEngine->getScanCount(&dwCount), S_OK);
  EXPECT_EQ(dwCount, dwCountBefore + pages);
}

TEST_F(ScanlibEngineTest, AFailedSetUpLeavesTheScannerToOthers) {
  Open();
  m_pDevice->LoadSheets(0, {});
  PAGE_SETUP s;
  s.props = Feeder();
  // This scanner feeds sheets only: an empty tray needs paper.
  ASSERT_EQ(m_pEngine->ScannerCaps().wPaperPath, 1);
  EXPECT_EQ(PreparePage(*m_pEngine, s).hr, ZARN_E_NEEDS_PAPER);
  EXPECT_EQ(ProbeLock(), "locked\n");
  // And the engine scans again once paper is there.
  m_pDevice->LoadChartSheets(0, 1, false);
  PREPARED_PAGE page = PreparePage(*m_pEngine, s);
  ASSERT_EQ(page.hr, S_OK);
  HRESULT hr = E_FAIL;
  EXPECT_FALSE(ReadPage(*m_pEngine, 262144, page.dwBytesPerLine, &hr).empty());
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(m_pEngine->scanTerm(0), S_FALSE);
  EXPECT_EQ(ProbeLock(), "locked\n");
}

}  // namespace
}  // namespace enginetest
