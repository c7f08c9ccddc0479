// The launcher run as the Still Image monitor runs it, in a system root with
// an installed scanner, its event keys, the document-scan application, copy
// program and button panel stand-ins, the scan manager handing out the
// scriptable scanner object, and the button map.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "windows.h"

inline constexpr char kScanEvent[] = "{A6C5A715-8C6E-11D2-977A-0000F87A926F}";
inline constexpr char kCopyEvent[] = "{B441F425-8C6E-11D2-977A-0000F87A926F}";
inline constexpr char kPanelEvent[] = "{4126D880-1019-42BA-AA1D-F104D352BB8D}";
inline constexpr char kOtherEvent[] = "{0C1E8D52-3A77-4F20-9B3D-5130D0000009}";
inline constexpr char kSoftwareKey[] = "Software\\Orvane\\Lumora\\{67C6A295-6E94-42B2-97A4-80EAEDACFEEE}";
inline constexpr char kMapKey[] = "Software\\Orvane\\Lumora\\{67C6A295-6E94-42B2-97A4-80EAEDACFEEE}\\KeyMapping\\map";
inline constexpr char kProgramFolder[] = "C:\\Program Files\\Orvane\\Lumora\\";
inline constexpr char kButtonPanel[] = "C:\\Program Files\\Orvane\\Lumora\\btnpanel.exe";

class Launcher : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // An Image class instance of the scanner with the four events (Index 0, 1,
  // 2 and 7) and the DeviceID naming `deviceIdIndex`.
  static void AddInstance(const std::string& instance, const std::string& deviceIdIndex, const char* driverDate);
  // A value of the button map (HKCU or HKLM).
  static void MapValue(HKEY root, const char* name, const std::string& profile);
  static void SetSoftwareValue(const char* name, const std::string& value);

  // Runs the installed launcher with the command line and waits for it; its
  // exit code (0xFFFFFFFF for -1).
  static DWORD Run(const std::string& cmdLine);
  // The monitor's command line for an event of instance 0000.
  static std::string EventLine(const char* event, const std::string& instance = "0000");
  // The command lines of the programs the launcher started since the last
  // ForgetStarts().
  std::vector<std::string> Started() const;
  void ForgetStarts();
  // The Pagewise stand-in's -a, -p and -s values, one entry per start, once
  // `starts` entries are there (or a few seconds passed).
  static std::vector<std::vector<std::string>> PagewiseSwitches(std::size_t starts = 1);
  static std::string PagewiseProgram();

 private:
  std::size_t m_startsForgotten = 0;
};
