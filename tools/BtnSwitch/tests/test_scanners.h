// Installed scanners as the switch finds them: an Image class device with
// its port, DeviceID and DeviceData, and button events handled by the
// package's launcher. Shared by the tests and the screenshot root.
#pragma once

#include <string>

#include "windows.h"

inline constexpr char kScanEvent[] = "{A6C5A715-8C6E-11D2-977A-0000F87A926F}";
inline constexpr char kCopyEvent[] = "{B441F425-8C6E-11D2-977A-0000F87A926F}";
inline constexpr char kLauncherClsid[] = "{E7A1C3D0-8B52-4F6A-9D13-5130EE000002}";
inline constexpr char kNoAction[] = "{E0372B7D-E115-4525-BC55-B629E68C745A}";
inline constexpr char kClassKey[] = "SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\";
inline constexpr char kBackupKey[] = "Software\\Orvane\\Lumora\\{67C6A295-6E94-42B2-97A4-80EAEDACFEEE}\\TGL";

// An HKLM value (the key created); false when it could not be written.
bool SetMachineText(const std::string& key, const char* name, const std::string& value, REGSAM view = 0);
std::string EventsKeyOf(const std::string& instance);
// The scanner (serial, display name), with the scan and copy events and a
// maintenance event unless `withEvents` is false; its instance.
std::string AddTestScanner(const std::string& serial, const std::string& name, bool withEvents = true);
