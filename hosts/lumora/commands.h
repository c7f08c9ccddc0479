// The `lumora` command's parts: the package's place on this machine and the
// device session the commands open.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "lumora/wia_service.h"

namespace lumora::cli {

// The folder of the built package (where this program lies).
std::filesystem::path PackageFolder();

int Install(const std::vector<std::string>& args);
int Devices(const std::vector<std::string>& args);
int Props(const std::vector<std::string>& args);
int Scan(const std::vector<std::string>& args);
int Events(const std::vector<std::string>& args);
int Emu(const std::vector<std::string>& args);

// The installed imaging device (the first Image class instance, or the one
// named), started through the driver class its driver key names. Null, with
// the message printed, when there is none or the driver does not start.
struct OpenDevice {
  std::string instance;
  std::unique_ptr<WiaDevice> device;
};
bool OpenImagingDevice(const std::string& instance, OpenDevice* out);

// A driver error as a message for the user: the driver's own text for the
// device error when it has one.
std::string ErrorText(IWiaMiniDrv* drv, HRESULT hr, LONG devErr);

}  // namespace lumora::cli
