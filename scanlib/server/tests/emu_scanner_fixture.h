// A scanner object on an emulated scanner served in this process as
// "\\.\usbscan0": registered, created through CoCreateInstance, its session
// opened, locked and initialised as the scan engine does it.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "lumora/clock.h"
#include "lumoraemu/device.h"
#include "lumoraemu/server.h"
#include "scanner_fixture.h"

namespace scanlibtest {

class EmuScannerTest : public ScannerTest {
 protected:
  void SetUp() override {
    lumora::clock::UseTestClock();
    lumora::emu::Settings settings;
    settings.speed = 0;
    m_pDevice = std::make_shared<lumora::emu::Device>(settings);
    m_pServer = std::make_unique<lumora::emu::DeviceServer>(m_pDevice, 0);
    std::string error;
    ASSERT_TRUE(m_pServer->Start(&error)) << error;
    ScannerTest::SetUp();
    m_hSession = OpenDevice(m_pScanner);
  }
  void TearDown() override {
    DWORD err = 0;
    if (m_pScanner && m_hSession) m_pScanner->CloseScannerSession(m_hSession, &err);
    m_Held.clear();
    ScannerTest::TearDown();
    m_pServer.reset();
  }

  // Opens, locks and initialises a session on the emulated scanner.
  DWORD OpenDevice(IScanner* pScanner) {
    DWORD h = 0, err = 99;
    EXPECT_EQ(pScanner->OpenScannerSession(u"\\\\.\\usbscan0", 1, &h, &err), S_OK) << err;
    EXPECT_EQ(pScanner->LockScanner(h, T_LOCK_PROCESS, 0, &err), S_OK) << err;
    EXPECT_EQ(pScanner->InitializeScanner(h, &err), S_OK) << err;
    return h;
  }

  template <class I>
  I* As(const IID& iid, IScanner* pScanner = nullptr) {
    I* p = nullptr;
    EXPECT_EQ((pScanner ? pScanner : m_pScanner)->QueryInterface(iid, reinterpret_cast<void**>(&p)), S_OK);
    m_Held.emplace_back(p);
    return p;
  }

  // The device commands the scanner received since the last call.
  // The device keeps its recent commands only: the new ones are what follows
  // the longest part of the last list that the list still starts with.
  std::vector<std::string> NewCommands() {
    auto all = m_pDevice->State().recentCommands;
    size_t shift = 0;
    while (shift < m_Seen.size() && !std::equal(m_Seen.begin() + shift, m_Seen.end(), all.begin())) ++shift;
    std::vector<std::string> fresh(all.begin() + (m_Seen.size() - shift), all.end());
    m_Seen = all;
    return fresh;
  }
  static bool Has(const std::vector<std::string>& commands, const std::string& command) {
    for (const std::string& c : commands)
      if (c == command) return true;
    return false;
  }

  struct Releaser {
    void operator()(IUnknown* p) const {
      if (p) p->Release();
    }
  };

  std::shared_ptr<lumora::emu::Device> m_pDevice;
  std::unique_ptr<lumora::emu::DeviceServer> m_pServer;
  DWORD m_hSession = 0;
  std::vector<std::unique_ptr<IUnknown, Releaser>> m_Held;
  std::vector<std::string> m_Seen;
};

}  // namespace scanlibtest
