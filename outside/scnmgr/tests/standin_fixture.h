// The scan manager and the scanner objects it hands out, installed into the
// test's system root as set-up would install them, and an Image class device
// on the emulated scanner at "\\.\usbscan0".
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ScanManagerStandIn.h"
#include "ScannerFake.h"
#include "ScannerInterfaces.h"
#include "lumora/clock.h"
#include "lumoraemu/device.h"
#include "lumoraemu/server.h"
#include "scanmanager/ScanManager.h"
#include "win/com.h"

namespace scnmgrtest {

// Releases a COM pointer at the end of its scope.
template <class I>
struct Ref {
  I* p = nullptr;
  Ref() = default;
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& other) noexcept : p(other.p) { other.p = nullptr; }
  ~Ref() {
    if (p) p->Release();
  }
  I* operator->() const { return p; }
  void** out() { return reinterpret_cast<void**>(&p); }
};

class ScanManagerTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Starts the emulated scanner and installs the 5130 from its INF.
  void AttachScanner();
  // Adds an Image class instance without a scanner behind it.
  void AddDevice(const std::string& index, const std::string& description, const std::string& port);

  Ref<IKQScnMgr> NewManager();
  static std::string Text(const WCHAR* field) { return standin::Narrow(field); }

  std::shared_ptr<lumora::emu::Device> m_device;
  std::unique_ptr<lumora::emu::DeviceServer> m_server;
};

}  // namespace scnmgrtest
