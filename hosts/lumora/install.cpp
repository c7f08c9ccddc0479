// lumora install, devices and emu, and the device session of the others.
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "commands.h"
#include "device_install.h"
#include "lumora/process_start.h"
#include "lumora/sti_service.h"
#include "lumora/sysroot.h"
#include "lumoraemu/server.h"
#include "win/com.h"
#include "win/files.h"
#include "win/modules.h"
#include "win/registry.h"
#include "win/setupapi.h"

namespace lumora::cli {
namespace {

namespace fs = std::filesystem;

// InstallDevice finds the model in the INF by this id, and Uninstall appends a backslash and the
// port number to it, so scanner 3 is looked up as USB\VID_F3A1&PID_5130\3. Both must use the same
// text, or an installed device is not found again.
constexpr const char* kHardwareId = "USB\\VID_F3A1&PID_5130";

// The package's modules as system32 holds them, COM servers marked.
constexpr struct {
  const char* name;
  // When true, InstallPackage calls the module's DllRegisterServer after linking it, and a failing
  // result counts as a failure. When false, the module is only linked.
  bool comServer;
} kModules[] = {{"scanlib", true}, {"imgdrv", true}, {"devsetup", false}, {"migrate", false}, {"devcatalog", true}};
constexpr const char* kTwainSource = "kqtwainsrc";
// The package installer's install entry and the model it names.
constexpr const char* kSetupModule = "devsetup.dll";
constexpr const char* kSetupEntry = "InstallLumoraSoftware";
constexpr const char* kModel = "5130";
constexpr const char* kLauncherProgram = "C:\\Program Files\\Orvane\\Lumora\\evtlaunch.exe";
constexpr const char* kPrograms[] = {"evtlaunch", "btnpanel", "BtnSwitch", "LcdView", "dsregtool", "KQCopy"};
// The maker's scan manager that the button tools ask for the scanner: its
// stand-in, installed as the copy program's is.
constexpr const char* kScanManager = "KQScnMgr";
constexpr const char* kScanManagerPath = "C:\\Program Files\\Orvane\\Common\\KQScnMgr.dll";

// Returns an empty string alike for a missing key, a missing value, a value that is not REG_SZ and
// one too long for the buffer, so callers treat empty as "not set". An empty name reads the key's
// default value, as Devices does for InprocServer32.
std::string ReadString(HKEY key, const char* sub, const char* name) {
  HKEY k;
  if (RegOpenKeyExA(key, sub, 0, KEY_READ, &k) != ERROR_SUCCESS) return {};
  char buf[300];
  // One byte is held back because registry text may be stored without its terminator: at most 299
  // bytes are read, so writing buf[size] stays inside the 300.
  DWORD size = sizeof buf - 1, type = 0;
  std::string s;
  if (RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) == ERROR_SUCCESS &&
      type == REG_SZ)
    buf[size] = 0, s = buf;
  RegCloseKey(k);
  return s;
}

// The requests a co-installer answered: "DIF 2 pre 0xE0000226, 2 post 0x0, ...".
std::string DifText(const DeviceInstallRecord& record) {
  std::string text = "DIF";
  for (const DifCall& c : record.calls) {
    char call[48];
    // "DIF" alone is 3 characters, so the first call gets no comma and later ones do. Request 2
    // answered 0xE0000226, then its post-processing answered 0, gives "DIF 2 0xE0000226, 2 post
    // 0x0".
    std::snprintf(call, sizeof call, "%s %u%s 0x%X", text.size() > 3 ? "," : "", c.dif, c.postProcessing ? " post" : "",
                  static_cast<unsigned>(c.answer));
    text += call;
  }
  return text;
}

// Each byte becomes one UTF-16 unit with no decoding, which suits the ASCII text of class ids and
// instance names.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

constexpr const char* kInstallUsage =
    "Usage: lumora install [--scanner N]\n"
    "  Installs the package into the system root and the scanner at \\\\.\\usbscanN (default 0),\n"
    "  attaching an emulated scanner there unless one answers.\n";
constexpr const char* kUninstallUsage =
    "Usage: lumora uninstall [--scanner N]\n"
    "  Removes the device installed on \\\\.\\usbscanN (default 0) and ends the emulated scanner\n"
    "  lumora install attached there; modules and programs stay.\n";

// The scanner number of "--scanner N" or "--scanner=N" (0 to 255, default
// 0). -1 to go on, else the exit code (the usage printed for --help, a
// message for anything else).
int ScannerArgument(const char* command, const char* usage, const std::vector<std::string>& args, unsigned* scanner) {
  *scanner = 0;
  // When --scanner is repeated, the last one wins. Arguments are taken in order, so --help after a
  // bad argument is not reached.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      std::fputs(usage, stdout);
      return 0;
    }
    std::string value;
    // The next argument is taken as the value whatever it looks like, so "--scanner --help" fails
    // as a bad number instead of printing the usage. A bare --scanner reaches its own branch below
    // only as the last argument.
    if (a == "--scanner" && i + 1 < args.size()) {
      value = args[++i];
    } else if (a.rfind("--scanner=", 0) == 0) {
      // 10 is the length of "--scanner=", so "--scanner=7" leaves "7".
      value = a.substr(10);
    } else if (a == "--scanner") {
      std::fprintf(stderr, "lumora %s: --scanner needs a scanner number (0 to 255)\n%s", command, usage);
      return 2;
    } else {
      std::fprintf(stderr, "lumora %s: unknown argument %s\n%s", command, a.c_str(), usage);
      return 2;
    }
    long number = 0;
    if (!WholeNumber(value, 0, 255, &number)) {
      std::fprintf(stderr, "lumora %s: --scanner %s: the scanner number is a whole number from 0 to 255\n", command,
                   value.c_str());
      return 2;
    }
    *scanner = static_cast<unsigned>(number);
  }
  // Negative so that callers can test rc >= 0: 0 (help) and 2 (bad command line) both end the
  // command, each with its text already printed.
  return -1;
}

bool SameText(const std::string& a, const std::string& b) {
  // The lengths are compared first because strncasecmp stops after a.size() characters; without
  // that, an id ending in \1 would match one ending in \10.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

HRESULT RegisterServer(const std::string& windowsPath) {
  HMODULE m = LoadLibraryA(windowsPath.c_str());
  // The error is read at once, before another call can replace it.
  if (!m) return HRESULT_FROM_WIN32(GetLastError());
  auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(m, "DllRegisterServer"));
  // A module that loads but lacks the export reports ERROR_PROC_NOT_FOUND rather than success. The
  // result is kept in hr because reg points into the module and is invalid after FreeLibrary.
  HRESULT hr = reg ? reg() : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  FreeLibrary(m);
  return hr;
}

fs::path PackageFolder() {
  std::error_code ec;
  // The link names the running executable itself, so the package is found from any working
  // directory. The current directory serves only when the link cannot be read.
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : self.parent_path();
}

namespace {

// Failures that leave the rest workable are counted and the install goes on; a missing scanner, an
// unusable INF or a failed device install returns 1 at once. What was installed before such a
// return stays in place. Install writes its stamp only on a 0 from here, so a step that must hold
// for a whole install has to add to failures or return 1.
int InstallPackage(unsigned scanner) {
  const std::string port = ScannerPort(scanner);
  const fs::path bin = PackageFolder();
  std::printf("system root: %s\n", SystemRoot().c_str());
  CoInitialize(nullptr);
  int failures = 0;
  for (const auto& m : kModules) {
    const fs::path built = bin / ("lib" + std::string(m.name) + ".so");
    // A module that was not built is skipped without counting as a failure, so a partial build can
    // still be installed.
    if (!fs::exists(built)) continue;
    const std::string path = std::string("C:\\Windows\\system32\\") + m.name + ".dll";
    if (!InstallModule(path, built.string())) {
      std::fprintf(stderr, "lumora: cannot link %s\n", path.c_str());
      ++failures;
      continue;
    }
    if (!m.comServer) {
      std::printf("module: %s\n", path.c_str());
      continue;
    }
    HRESULT hr = RegisterServer(path);
    std::printf("module: %s (DllRegisterServer 0x%08X)\n", path.c_str(), static_cast<unsigned>(hr));
    // FAILED yields 0 or 1, so this counts one failure for each server that does not register.
    failures += FAILED(hr);
  }
  if (const fs::path built = bin / ("lib" + std::string(kScanManager) + ".so"); fs::exists(built)) {
    // Registration is tried only once the module is linked at its Windows path, since
    // RegisterServer loads it from there; a failed link is reported through the same HRESULT.
    HRESULT hr = InstallModule(kScanManagerPath, built.string()) ? RegisterServer(kScanManagerPath)
                                                                 : HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    std::printf("module: %s (DllRegisterServer 0x%08X)\n", kScanManagerPath, static_cast<unsigned>(hr));
    failures += FAILED(hr);
  }
  for (const char* p : kPrograms) {
    const fs::path built = bin / p;
    const std::string path = std::string("C:\\Program Files\\Orvane\\Lumora\\") + p + ".exe";
    // Neither a program that was not built nor one that cannot be installed counts as a failure;
    // the missing "program:" line is the only sign.
    if (fs::exists(built) && InstallProgram(path, built)) std::printf("program: %s\n", path.c_str());
  }
  failures += !InstallLogSink(bin);
  // Closed here so that the early returns below need no cleanup of their own. COM is opened again
  // for the launcher and the driver start.
  CoUninitialize();
  // EnsureScanner prints its own message, hence the bare return.
  if (!EnsureScanner(scanner)) return 1;

  devinstall::InfFile inf;
  std::string error;
  const fs::path infFile = bin / "inf" / "imgdrv.inf";
  auto target = HostPath("C:\\Windows\\inf\\imgdrv.inf");
  std::error_code ec;
  if (!inf.Load(infFile.string(), &error)) {
    std::fprintf(stderr, "lumora: %s\n", error.c_str());
    return 1;
  }
  // The comma expressions drop each call's result and test ec instead: create_directories also
  // returns false when the folder already exists, which is no error here.
  if (!target || (fs::create_directories(target->parent_path(), ec), ec) ||
      (fs::copy_file(infFile, *target, fs::copy_options::overwrite_existing, ec), ec)) {
    std::fprintf(stderr, "lumora: cannot copy the INF into C:\\Windows\\inf: %s\n", ec.message().c_str());
    return 1;
  }
  // The generic TWAIN data source the co-installer copies for each scanner.
  const auto twain = HostPath(std::string("C:\\Windows\\twain_32\\") + kTwainSource);
  // Done before InstallDevice because the co-installer it runs copies this file. Unlike the INF, a
  // failed copy is only counted and the device is still installed.
  if (!twain || (fs::create_directories(twain->parent_path(), ec), ec) ||
      (fs::copy_file(bin / "twain" / kTwainSource, *twain, fs::copy_options::overwrite_existing, ec), ec)) {
    std::fprintf(stderr, "lumora: cannot put the TWAIN data source into C:\\Windows\\twain_32: %s\n",
                 ec.message().c_str());
    ++failures;
  }
  // The list is read once and used twice: here for the launcher's global registration, and after
  // the device install to make it the default, which needs the instance that InstallDevice fills
  // in.
  const std::vector<ButtonEvent> buttons = DeviceButtonEvents(inf, kHardwareId);
  if (!RegisterLauncherHandler(buttons)) {
    std::fprintf(stderr, "lumora: cannot register the button event launcher\n");
    ++failures;
  }
  devinstall::InstalledDevice dev;
  if (!devinstall::InstallDevice(inf, "imgdrv.inf", kHardwareId, port, &dev, &error)) {
    std::fprintf(stderr, "lumora: %s\n", error.c_str());
    return 1;
  }
  std::printf("device: %s, Image class instance %s, from imgdrv.inf\n", dev.description.c_str(),
              dev.instance.c_str());
  // Without a co-installer named, the install ends here: the software key, the setup entry, the
  // launcher default and the first driver start are all skipped. The same holds when one is named
  // but was not found.
  if (dev.coInstaller.empty()) return failures ? 1 : 0;
  if (!dev.coInstallerRan) {
    std::printf("co-installer: %s not found, the device is installed without it\n", dev.coInstaller.c_str());
    return failures ? 1 : 0;
  }
  std::printf("co-installer: %s (%s)\n", dev.coInstaller.c_str(), DifText(dev.record).c_str());
  // The package installer's own steps: the software key, then rundll32 with
  // the install entry and the model.
  if (!WriteSoftwareKey()) {
    std::fprintf(stderr, "lumora: cannot write the device software key\n");
    ++failures;
  }
  // A setup module that does not load, or that lacks the entry, is passed over without counting as
  // a failure; only the "software:" line is then missing.
  if (HMODULE setup = LoadLibraryA(kSetupModule)) {
    if (auto entry = reinterpret_cast<RUNDLL32_PROC>(GetProcAddress(setup, kSetupEntry))) {
      RunRundll32Entry(entry, setup, kModel);
      std::printf("software: rundll32 %s,%s %s\n", kSetupModule, kSetupEntry, kModel);
    }
    FreeLibrary(setup);
  }
  CoInitialize(nullptr);
  if (MakeLauncherDefault(dev.instance, buttons)) {
    std::printf("buttons: %s handles the device's %zu button events\n", kLauncherProgram, buttons.size());
  } else {
    std::fprintf(stderr, "lumora: cannot make the button event launcher the buttons' handler\n");
    ++failures;
  }
  // As the imaging service does for a new device: its driver starts once and
  // records the model in DeviceData, where the button tools look for it.
  bool noDriver = false;
  // A driver that does not start does not fail the install, and passing noDriver keeps an
  // unregistered class from being reported. The session lives only as long as this if statement,
  // so the device is let go before CoUninitialize.
  if (OpenDevice started; OpenImagingDevice(dev.instance, &started, &noDriver))
    std::printf("driver: started once for device %s\n", dev.instance.c_str());
  CoUninitialize();
  return failures ? 1 : 0;
}

}  // namespace

int Install(const std::vector<std::string>& args) {
  unsigned scanner = 0;
  // Arguments are checked before the lock is taken, so help and mistakes do not wait for another
  // install to finish.
  if (int rc = ScannerArgument("install", kInstallUsage, args, &scanner); rc >= 0) return rc;
  RootInstallLock lock;
  const int rc = InstallPackage(scanner);
  // The build a whole install came from, so ./lumora can tell that the root is up to date.
  if (rc == 0) {
    std::error_code ec;
    // A stamp that cannot be written leaves the exit code at 0. The lock is still held here, so a
    // second install or uninstall cannot come between the work and its stamp.
    fs::create_directories(InstallStamp().parent_path(), ec);
    if (FILE* f = std::fopen(InstallStamp().c_str(), "w")) {
      std::fprintf(f, "%s\n", PackageFolder().c_str());
      std::fclose(f);
    }
  }
  return rc;
}

int Uninstall(const std::vector<std::string>& args) {
  unsigned scanner = 0;
  if (int rc = ScannerArgument("uninstall", kUninstallUsage, args, &scanner); rc >= 0) return rc;
  RootInstallLock lock;
  std::printf("system root: %s\n", SystemRoot().c_str());
  // The device node is named by the scanner's port number (see InstallDevice).
  const std::string id = std::string(kHardwareId) + "\\" + std::to_string(scanner);
  const auto ids = devinstall::DevicesFromInf("imgdrv.inf");
  int rc = 0;
  // Ids are compared without regard to case, as the registry treats key names.
  if (std::none_of(ids.begin(), ids.end(), [&](const std::string& i) { return SameText(i, id); })) {
    std::fprintf(stderr, "lumora: nothing to uninstall: no scanner is installed as %s (lumora devices lists what is)\n",
                 ScannerPort(scanner).c_str());
    rc = 1;
  } else {
    devinstall::RemovedDevice dev;
    std::string error;
    // The stamp goes only after a successful removal; after a failed one it stays, and so does
    // exit code 1.
    if (devinstall::RemoveDevice(id, &dev, &error)) {
      std::error_code ec;
      fs::remove(InstallStamp(), ec);  // the root is no longer whole
      std::printf("device: %s, Image class instance %s, removed%s%s\n", dev.description.c_str(), dev.instance.c_str(),
                  dev.coInstallerRan ? "; co-installer: " : "", dev.coInstallerRan ? DifText(dev.record).c_str() : "");
    } else {
      std::fprintf(stderr, "lumora: %s\n", error.c_str());
      rc = 1;
    }
  }
  // Runs even when no device was found or its removal failed, so a scanner attached by an install
  // that broke off later can still be ended.
  EndInstalledScanner(scanner);
  return rc;
}

int Devices(const std::vector<std::string>& args) {
  if (!args.empty()) {
    const bool help = args[0] == "--help" || args[0] == "-h";
    // Asked-for help goes to stdout with exit code 0; an unknown argument sends the same text to
    // stderr with 2.
    if (!help) std::fprintf(stderr, "lumora devices: unknown argument %s\n", args[0].c_str());
    std::fputs("Usage: lumora devices\n  Lists the installed imaging devices: instance, model, port and driver class.\n",
               help ? stdout : stderr);
    return help ? 0 : 2;
  }
  auto instances = devinstall::ImageClassInstances();
  if (instances.empty()) {
    std::printf("no imaging device is installed (run lumora install)\n");
    return 1;
  }
  for (const std::string& i : instances) {
    const std::string key = std::string(kImageClassKey) + "\\" + i;
    const std::string usd = ReadString(HKEY_LOCAL_MACHINE, key.c_str(), "USDClass");
    // Checks only that the class names an in-process server in its default value, not that the
    // module exists or loads.
    const bool registered = !usd.empty() && !ReadString(HKEY_CLASSES_ROOT, ("CLSID\\" + usd + "\\InprocServer32").c_str(), "").empty();
    std::printf("%s  %s  on %s  driver %s%s\n", i.c_str(), ReadString(HKEY_LOCAL_MACHINE, key.c_str(), "DriverDesc").c_str(),
                ReadString(HKEY_LOCAL_MACHINE, key.c_str(), "CreateFileName").c_str(), usd.c_str(),
                registered ? "" : " (not installed)");
  }
  return 0;
}

// Replaces this process with lumora-emu, so the emulator's exit code becomes the command's.
// Anything after execv runs only when the program could not be started.
int Emu(const std::vector<std::string>& args) {
  const std::string program = (PackageFolder() / "lumora-emu").string();
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  // Puts scanner 0 in front unless the first argument is a number, attach or --help: plain "lumora
  // emu" runs "lumora-emu 0", while "lumora emu 2" is passed on unchanged.
  if (args.empty() || (args[0] != "attach" && args[0] != "--help" && !std::isdigit(static_cast<unsigned char>(args[0][0]))))
    argv.push_back(const_cast<char*>("0"));  // the scanner lumora install attached
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  // execv finds the end of the arguments by this null. The pointers before it borrow from program
  // and args, which both outlive the call.
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  std::perror("lumora: lumora-emu");
  return 1;
}

bool OpenImagingDevice(const std::string& instance, OpenDevice* out, bool* noDriver) {
  auto instances = devinstall::ImageClassInstances();
  if (instances.empty()) {
    std::fprintf(stderr, "lumora: no imaging device is installed (run lumora install)\n");
    return false;
  }
  // An empty name picks the first instance. The field is set before the checks below, so after a
  // failure it can name a device that was not opened; callers must go by the return value.
  out->instance = instance.empty() ? instances.front() : instance;
  if (std::find(instances.begin(), instances.end(), out->instance) == instances.end()) {
    std::fprintf(stderr, "lumora: no scanner is installed as device %s (lumora devices lists the installed ones)\n",
                 out->instance.c_str());
    return false;
  }
  const std::string key = std::string(kImageClassKey) + "\\" + out->instance;
  const std::string usd = ReadString(HKEY_LOCAL_MACHINE, key.c_str(), "USDClass");
  CLSID clsid{};
  std::u16string wusd = Wide(usd);
  if (usd.empty() || FAILED(CLSIDFromString(wusd.c_str(), &clsid))) {
    std::fprintf(stderr, "lumora: device %s has no driver class\n", out->instance.c_str());
    return false;
  }
  IUnknown* driver = nullptr;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&driver));
  if (FAILED(hr)) {
    // Set to true here but never to false, so the caller has to initialise it. Other creation
    // errors are printed even when noDriver is given.
    if (hr == REGDB_E_CLASSNOTREG && noDriver)
      *noDriver = true;
    else if (hr == REGDB_E_CLASSNOTREG)
      std::fprintf(stderr, "lumora: no imaging driver is installed: class %s is not registered (build imgdrv, then run lumora install)\n",
                   usd.c_str());
    else
      std::fprintf(stderr, "lumora: the imaging driver %s cannot be created (0x%08X)\n", usd.c_str(),
                   static_cast<unsigned>(hr));
    return false;
  }
  WiaDeviceConfig config;
  // The device id is this GUID, a backslash and the instance, so instance 0000 ends in "}\0000".
  config.deviceId = u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\" + Wide(out->instance);
  config.portName = Wide(ReadString(HKEY_LOCAL_MACHINE, key.c_str(), "CreateFileName"));
  config.driverKeyPath = key;
  config.vendor = Wide(ReadString(HKEY_LOCAL_MACHINE, key.c_str(), "ProviderName"));
  config.description = Wide(ReadString(HKEY_LOCAL_MACHINE, key.c_str(), "DriverDesc"));
  LONG devErr = 0;
  hr = WiaDevice::Start(driver, config, &out->device, &devErr);
  IWiaMiniDrv* drv = nullptr;
  // The minidriver interface is needed only to word the error. If the query fails, drv stays null
  // and ErrorText falls back to the bare code.
  if (FAILED(hr)) driver->QueryInterface(IID_IWiaMiniDrv, reinterpret_cast<void**>(&drv));
  if (FAILED(hr)) {
    // A scanner that has gone is named as such, whatever the driver made of it.
    const std::string port = ReadString(HKEY_LOCAL_MACHINE, key.c_str(), "CreateFileName");
    // The port is opened only as a probe and closed again at once; any failure to open it is
    // reported as the scanner not answering.
    HANDLE h = CreateFileA(port.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    const bool gone = h == INVALID_HANDLE_VALUE;
    if (!gone) CloseHandle(h);
    std::fprintf(stderr, "lumora: the imaging driver did not start: %s%s\n", gone ? "the scanner does not answer: " : "",
                 ErrorText(drv, hr, devErr).c_str());
  }
  if (drv) drv->Release();
  // Gives up this function's own reference on success as well, so a started device depends on the
  // references it holds itself.
  driver->Release();
  return SUCCEEDED(hr);
}

std::string ErrorText(IWiaMiniDrv* drv, HRESULT hr, LONG devErr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
  std::string text;
  LPOLESTR s = nullptr;
  LONG err2 = 0;
  // The driver is asked only when there is one and it gave a device error code. The string it
  // returns belongs to the caller and is freed with CoTaskMemFree.
  if (drv && devErr && SUCCEEDED(drv->drvGetDeviceErrorStr(0, devErr, &s, &err2)) && s) {
    for (LPOLESTR p = s; *p; ++p) text += static_cast<char>(*p);
    CoTaskMemFree(s);
  }
  // An empty feeder gets this fixed wording even when the driver supplied its own text; the check
  // follows the block above so that the driver's string is already freed.
  if (hr == WIA_ERROR_PAPER_EMPTY) return "the feeder is empty";
  // With the text "Jam" and hr 0x80210002 this gives "Jam (0x80210002)"; without a text, "error
  // 0x80210002".
  return text.empty() ? std::string("error ") + code : text + " (" + code + ")";
}

}  // namespace lumora::cli
