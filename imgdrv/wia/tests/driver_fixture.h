// The imaging driver as the service meets it: imgdrv and scanlib installed
// into the system root and registered, the scanner's device installed from
// its INF, and an emulated scanner served in this process as
// "\\.\usbscan0".
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lumora/wia_service.h"
#include "lumoraemu/device.h"
#include "lumoraemu/server.h"
#include "win/sti.h"
#include "win/wia.h"

namespace imgdrvtest {

constexpr char kPort[] = "\\\\.\\usbscan0";
constexpr char kTraceFile[] = "C:\\Windows\\Temp\\imgdrv.log";
constexpr char kDriverClass[] = "{B7EA281C-B777-4BC6-B952-5D5011DDAAA6}";
constexpr char kScanlibClass[] = "{8A3B5E10-2C44-4D1B-9F0E-5130A0000001}";

class DriverTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Switches a module's trace on, every attribute, into a file of the
  // temporary folder; before the module's first object is made. By default
  // the driver's, into kTraceFile.
  static void EnableTrace(const char* pszOwner = kDriverClass, const char* pszFile = "imgdrv.log");
  static std::string TraceText(const char* pszFile = "imgdrv.log");

  HRESULT CallExport(const char* pszModule, const char* pszName);
  // A new driver object through CoCreateInstance (one reference).
  IUnknown* NewDriver();
  // IStiUSD::Initialize with the device control of the port and the driver key.
  HRESULT Initialize(IUnknown* pDriver, const std::u16string& port = u"\\\\.\\usbscan0");
  // A start that needs nothing of the scanner: settings gathered, events
  // without polling, the lamp preference applied.
  void MarkSettingsDone();
  // The imaging service's start: Initialize and one WIA session.
  HRESULT Start(IUnknown* pDriver, std::unique_ptr<lumora::WiaDevice>* pDevice, LONG* plDevErr = nullptr);

  // The device's registry values; sub is "" for the driver key itself.
  void SetDword(const char* sub, const char* name, DWORD value);
  void SetString(const char* sub, const char* name, const std::string& value);
  void DeleteValue(const char* sub, const char* name);
  // "dword:N", the string, or "(none)".
  std::string Value(const char* sub, const char* name);

  std::shared_ptr<lumora::emu::Device> m_pDevice;
  std::unique_ptr<lumora::emu::DeviceServer> m_pServer;
  std::string m_driverKey;  // under HKLM
  std::vector<HMODULE> m_modules;
};

// Releases a COM reference at the end of a scope.
struct Ref {
  IUnknown* p = nullptr;
  ~Ref() {
    if (p) p->Release();
  }
};

}  // namespace imgdrvtest
