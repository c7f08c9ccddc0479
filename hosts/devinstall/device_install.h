// Installs a still-image device from its INF the way device installation
// does: the device node under Enum\USB, an instance of the Image class with
// the driver key values, the AddReg sections and the Events keys.
#pragma once

#include <string>

#include "inf_file.h"

namespace lumora::devinstall {

struct InstalledDevice {
  std::string instance;       // "0000"
  std::string driverKey;      // under HKLM: the Image class instance key
  std::string enumKey;        // under HKLM: the device node
  std::string description;    // the model line's device description
};

// Installs the device with hardwareId (e.g. "USB\VID_F3A1&PID_5130") on the
// still-image port portName ("\\.\usbscan0"), whose INF is named infName
// (copied to C:\Windows\inf). A device node that exists keeps its instance,
// so installing again rewrites the same keys. False with a message when the
// INF has no model for the id or names a section that is missing.
bool InstallDevice(const InfFile& inf, const std::string& infName, const std::string& hardwareId,
                   const std::string& portName, InstalledDevice* out, std::string* error);

// The Image class instances, in order ("0000", "0001", ...).
std::vector<std::string> ImageClassInstances();

}  // namespace lumora::devinstall
