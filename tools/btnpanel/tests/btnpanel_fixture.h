// btnpanel run in the test's process over the stand-ins: the scan manager,
// the emulated 5130 behind scanlib or the scanner object fake as a 5630, the
// document-scan application with its enumerator and installer record, the
// imaging software's button-configuration program and HTML Help.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PadConfApp.h"
#include "PadConfDlg.h"
#include "standin_fixture.h"

namespace btnpaneltest {

// The 5130's button-map key.
inline constexpr char kMap5130[] = "Software\\Orvane\\Lumora\\{67C6A295-6E94-42B2-97A4-80EAEDACFEEE}\\KeyMapping\\";
inline constexpr char kMap5630[] = "Software\\Orvane\\Lumora\\{4F1E8B32-9A57-4C06-B3D8-5630A0000001}\\KeyMapping\\";
inline constexpr char kImageClass[] =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\";

class BtnPanelTest : public scnmgrtest::ScanManagerTest {
 protected:
  void SetUp() override;
  void TearDown() override;

 public:
  // The emulated 5130, installed from its INF at instance "0000".
  void Attach5130();
  // An Image class instance answered by the scanner object fake.
  void AddFakeDevice(const std::string& index, const std::string& name, const std::string& model);
  // The document-scan application with these profiles for instance "0000".
  void InstallPagewise(const std::vector<std::string>& profiles, bool installerRecord = true);

  // Runs the program's start-up; `sheet` drives the property sheet, `other`
  // any other modal dialog (the maintenance dialog). The program's result.
  struct Run {
    std::function<void(CPadConfDlg& sheet, HWND hwnd)> sheet = {};
    std::function<void(HWND hwnd)> other = {};
  };
  BOOL RunProgram(const Run& run);

  // HKCU values of a button-map key ("<missing>", "<no key>"; 0xFFFFFFFF).
  static std::string MapString(const char* key, const std::string& subkey, const std::string& value);
  static DWORD MapDword(const char* key, const char* value);
  static void SetMapString(const char* key, const std::string& subkey, const std::string& value, const std::string& data);
  static void SetMapDword(const char* key, const char* value, DWORD data);
  static void SetDeviceData(const std::string& index, const char* value, const std::string& data);
  // Lines of "c:\pvu.log".
  static std::vector<std::string> LogLines();
  static bool HasLogLine(const std::string& line);
  // The window texts of boxes shown so far.
  static std::vector<std::string> BoxTexts();
  // Dispatches what is queued for this thread.
  static void Pump();
};

}  // namespace btnpaneltest
