// The driver information server in a test's system root: the module
// installed and registered, the scripted scan manager, Image class instances,
// ISIS driver files and the outside VRS object.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "devcatalog/IKQScanDriverInfo.h"
#include "scanmgr_fake_setup.h"

class DevCatalog : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // An instance "NNNN" of the Image class; a null name leaves FriendlyName
  // out, a null model leaves DeviceData's ModelString out.
  static void AddInstance(const std::string& index, const char* friendlyName, const char* modelString);
  static void AddIsisFile(const std::string& fileName);
  // The outside VRS object registered and answering these texts (a null one
  // makes that method fail).
  static void InstallVrs(const char* model, const char* driverName, const char* description);
  static void SetSourceName(const char* text);
  // Sets HKCU's log switch.
  static void SwitchLogOn();

  struct DriverInfo {
    HRESULT hr = E_UNEXPECTED;
    std::string isisName, isisDescription, vrsName, vrsDescription, model;
    LONG vrsInstalled = -1;
    bool written = false;  // any output was written
  };
  DriverInfo GetDriverInfo(const char16_t* index);

  IKQScanDriverInfo* m_info = nullptr;
  ScanMgrFakeScript* m_scanMgr = nullptr;
};

std::string Narrow(const WCHAR* text);
