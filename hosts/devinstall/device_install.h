// Installs a still-image device from its INF the way device installation
// does: the device node under Enum\USB and an instance of the Image class
// first, then, between the phases of DIF_INSTALLDEVICE, the driver key
// values, the AddReg sections and the Events keys; the co-installer the INF
// names (CoInstallers32) gets the whole DIF sequence.
#pragma once

#include <string>
#include <vector>

#include "inf_file.h"
#include "win/setupapi.h"

namespace lumora::devinstall {

struct InstalledDevice {
  std::string instance;       // "0000"
  std::string driverKey;      // under HKLM: the Image class instance key
  std::string enumKey;        // under HKLM: the device node
  std::string description;    // the model line's device description
  std::string instanceId;     // "USB\VID_F3A1&PID_5130\0"
  std::string coInstaller;    // "<module>,<export>" as the INF names it; empty: none
  bool coInstallerRan = false;  // false when the INF names none or it did not load
  lumora::DeviceInstallRecord record;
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

// The co-installer entry of the install section's CoInstallers section
// (the first "<module>,<export>" of its CoInstallers32 value); empty when none.
std::string CoInstallerEntry(const InfFile& inf, const std::string& installSection);

// Removes the device as device installation does: DIF_REMOVE to the
// co-installer the driver key's CoInstallers32 names (when it loads), then
// the device's keys unless the co-installer refused. False with a message
// when there is no such device or it stays.
struct RemovedDevice {
  std::string instance;
  std::string description;
  bool coInstallerRan = false;
  lumora::DeviceInstallRecord record;
};
bool RemoveDevice(const std::string& instanceId, RemovedDevice* out, std::string* error);

// The instance ids of the Image class devices installed from the INF named infName.
std::vector<std::string> DevicesFromInf(const std::string& infName);

}  // namespace lumora::devinstall
