// The `lumora` command's parts: the package's place on this machine and the
// device session the commands open.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "inf_file.h"
#include "lumora/wia_service.h"

namespace lumora::cli {

// The folder of the built package (where this program lies).
std::filesystem::path PackageFolder();

int Install(const std::vector<std::string>& args);
// Written by a whole install: the package folder it came from.
std::filesystem::path InstallStamp();
// The still-image port of scanner N, "\\.\usbscanN".
std::string ScannerPort(unsigned scanner);
// Held while an install or uninstall works on the system root, so a second
// one waits for it (and then finds the scanner the first attached).
class RootInstallLock {
 public:
  RootInstallLock();
  ~RootInstallLock();
  RootInstallLock(const RootInstallLock&) = delete;
  RootInstallLock& operator=(const RootInstallLock&) = delete;

 private:
  int m_fd = -1;
};
// Attaches the emulated scanner N with its test chart in the feeder unless
// one answers there. False with the message printed.
bool EnsureScanner(unsigned scanner);
// Ends the emulated scanner N when install attached it; says how to end one
// that it did not.
void EndInstalledScanner(unsigned scanner);
// Runs a COM server's DllRegisterServer from its Windows path.
HRESULT RegisterServer(const std::string& windowsPath);
// The outside log sink registered, recording into the file its key names
// (kLogSinkFile unless one is named). False with the message printed.
inline constexpr const char* kLogSinkFile = "C:\\Windows\\Temp\\logsink.dat";
bool InstallLogSink(const std::filesystem::path& bin);
// The device software key with the INF's place and the button texts in the
// user's language, as the package installer writes it.
bool WriteSoftwareKey();
// A button event the device's INF declares: its key name and GUID text.
struct ButtonEvent {
  std::string name, guid;
};
std::vector<ButtonEvent> DeviceButtonEvents(const devinstall::InfFile& inf, const std::string& hardwareId);
// The button event launcher as a Still Image handler of the events, under
// their global keys (before the device is installed, whose co-installer
// copies it), and then as the events' default handler for the device.
bool RegisterLauncherHandler(const std::vector<ButtonEvent>& events);
bool MakeLauncherDefault(const std::string& instance, const std::vector<ButtonEvent>& events);
int Uninstall(const std::vector<std::string>& args);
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
// With noDriver set, a driver class that is not registered is not reported:
// *noDriver becomes true and the caller takes another way to the scanner.
bool OpenImagingDevice(const std::string& instance, OpenDevice* out, bool* noDriver = nullptr);

// What lumora scan was asked for.
struct ScanOptions {
  std::string source = "feeder", mode = "color", output = "scan.bmp", pattern, transfer = "callback", device;
  std::string size = "letter";
  LONG resolution = 0;
  double widthMm = 0, lengthMm = 0;  // -x and -y; 0: the size's
  bool batch = false;
};

// The scan command's options and their help text.
const char* ScanUsage();
enum class ParseResult { Scan, Help, Bad };
// Parses lumora scan's arguments; a bad one is named in *error.
ParseResult ParseScanOptions(const std::vector<std::string>& args, ScanOptions* o, std::string* error);
// A paper size's width and length in millimetres; false for one not known
// ("max" has none: the device's whole extent).
bool PaperSize(const std::string& name, double* widthMm, double* lengthMm);
// A command-line number: decimal digits only, within [lo, hi].
bool WholeNumber(const std::string& s, long lo, long hi, long* out);

// The file name of page n (from 1): the pattern's %d, or -n before the
// extension; without --batch the file named, and for a duplex sheet's back
// the same name with -back before the extension.
std::string PageName(const ScanOptions& o, int n);

// Scans straight through the scanner interface library, for when there is
// no imaging driver: every page (both sides for duplex) into a BMP file.
int ScanThroughScannerLibrary(const ScanOptions& o);

// A driver error as a message for the user: the driver's own text for the
// device error when it has one.
std::string ErrorText(IWiaMiniDrv* drv, HRESULT hr, LONG devErr);

}  // namespace lumora::cli
