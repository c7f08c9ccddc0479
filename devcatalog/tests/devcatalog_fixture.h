// The driver information server in a test's system root: the module
// installed and registered, the outside scan manager handing out the
// scriptable scanner object, Image class instances, ISIS driver files and the
// outside VRS object.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScanManagerStandIn.h"
#include "ScannerFake.h"
#include "devcatalog/IKQScanDriverInfo.h"
#include "sysroot_fixture.h"

class DevCatalog : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  struct Instance {
    const char* friendlyName = nullptr;  // null: no FriendlyName
    const char* modelString = nullptr;   // null: no ModelString in DeviceData
    const char* port = "\\\\.\\usbscan0";  // null: not connected
    DWORD ioType = 1;
  };
  static void AddInstance(const std::string& index, const Instance& instance);
  static void AddIsisFile(const std::string& fileName);
  // The outside VRS object registered and answering these texts (a null one
  // makes that method fail).
  static void InstallVrs(const char* model, const char* driverName, const char* description);
  static void SetSourceName(const char* text);
  static void SwitchLogOn();

  struct DriverInfo {
    HRESULT hr = E_UNEXPECTED;
    std::string isisName, isisDescription, vrsName, vrsDescription, model;
    LONG vrsInstalled = -1;
    bool written = false;  // any output was written
  };
  DriverInfo GetDriverInfo(const char16_t* index);
  // The scanner object's calls as "operation arguments locked|unlocked", and
  // the scan manager's operations.
  static std::vector<std::string> ScannerCalls();
  static std::vector<std::string> ScanManagerCalls();

  IKQScanDriverInfo* m_info = nullptr;
};

std::string Narrow(const WCHAR* text);
