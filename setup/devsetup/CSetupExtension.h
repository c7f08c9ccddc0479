// The co-installer object: what device installation and the package
// installer's rundll32 call ask of devsetup, for one scanner model.
#pragma once

#include <memory>
#include <string>

#include "CLogger.h"
#include "COsInfo.h"
#include "windows.h"
#include "win/setupapi.h"

// The identity of one device as the registration steps read it.
struct DEVICE_IDS {
  std::string instance;      // the image-class instance number, "0000"
  std::string manufacturer;  // SPDRP_MFG
  std::string description;   // SPDRP_DEVICEDESC
  std::string serial;        // the instance id's last part, by rule A
};

// A walk over a key's subkeys that survives the deletion of the current one.
struct SUBKEY_CURSOR {
  HKEY key = nullptr;
  std::string path;
  DWORD position = 0;
  DWORD count = 0;
  ~SUBKEY_CURSOR() {
    if (key) RegCloseKey(key);
  }
};

class CSetupExtension {
 public:
  CSetupExtension();
  virtual ~CSetupExtension();
  CSetupExtension(const CSetupExtension&) = delete;
  CSetupExtension& operator=(const CSetupExtension&) = delete;

  virtual void InstallSoftware(HWND window, HINSTANCE module, LPSTR model, int show);
  virtual DWORD KQDeviceCoInstaller(DI_FUNCTION dif, HDEVINFO set, PSP_DEVINFO_DATA device,
                                    PCOINSTALLER_CONTEXT_DATA context);
  virtual void SetPnPFinished();
  virtual std::string GetModelValueName() = 0;
  virtual std::string GetAuxString() = 0;
  virtual void FixButtonStrings(const std::string& keyPath) = 0;
  virtual std::string GetTwainDsSuffix();
  virtual std::string GetCdSubFolder();
  virtual std::string GetSetupArguments();
  virtual BOOL IsSoftwareInstalled();
  virtual char FindCdDrive();
  virtual BOOL IsProductCd(char drive);
  virtual BOOL PromptForCd();
  virtual BOOL ReadDeviceSettings(HDEVINFO set, PSP_DEVINFO_DATA device);
  virtual BOOL SetupTwainDataSource();
  virtual BOOL RegisterDevice(HDEVINFO set, PSP_DEVINFO_DATA device);
  virtual BOOL CopyTwainDataSource(const std::string& instance);
  virtual BOOL DeleteTwainDataSource(const std::string& instance);

  // DIF_REMOVE's step (not virtual).
  BOOL UnregisterDevice(HDEVINFO set, PSP_DEVINFO_DATA device);
  void ClearPnPFinished();

  // Device identity and single writes.
  BOOL GetImageClassInstance(HDEVINFO set, PSP_DEVINFO_DATA device, std::string* instance);
  BOOL GetDeviceIds(HDEVINFO set, PSP_DEVINFO_DATA device, DEVICE_IDS* ids);
  BOOL FindDeviceSerial(const std::string& instance, std::string* serial);
  static std::string SerialRuleA(const std::string& instanceId);
  static std::string SerialRuleB(const std::string& instanceId);
  static std::string BuildQorDeviceId(const std::string& manufacturer, const std::string& description,
                                      const std::string& serial);
  BOOL WriteDeviceIndex(HDEVINFO set, PSP_DEVINFO_DATA device, const std::string& instance);
  BOOL WriteQorDeviceId(const std::string& instance, const std::string& id);
  std::string ReadClassFriendlyName(const std::string& instance);
  BOOL WriteDeviceInstanceTree(const std::string& manufacturer, const std::string& description,
                               const std::string& serial, const std::string& instance);
  void DeleteDeviceInstanceTree(const std::string& manufacturer, const std::string& description,
                                const std::string& serial);
  BOOL RefreshContextManager(const std::string& id);
  BOOL CopyNetworkValues(HDEVINFO set, PSP_DEVINFO_DATA device);
  void NumberSoftwareInstances(HDEVINFO set, PSP_DEVINFO_DATA device);
  void LoadDeviceDataSettings(HDEVINFO set, PSP_DEVINFO_DATA device);
  void LoadInstanceDataSettings(const std::string& instance);
  BOOL WriteTwainDsName(const std::string& instance);
  BOOL FindTwainDirInstance(std::string* instance, std::string* provider, std::string* driverDesc);
  BOOL LoadTwainDirInstanceSettings();

  // Registry helpers; each closes every key it opened.
  static bool ReadRegValue(HKEY root, const std::string& subkey, const char* name, char* buffer, DWORD size);
  static bool WriteRegString(HKEY root, const std::string& subkey, const char* name, const std::string& text);
  static bool DeleteRegValue(HKEY root, const std::string& subkey, const char* name);
  LSTATUS DeleteRegistryKey(HKEY root, const std::string& path, const std::string& subkey);

  // The device install's finishing steps.
  BOOL IsRebootNeeded(HDEVINFO set, PSP_DEVINFO_DATA device);
  void InstallInfRegisterDlls(HDEVINFO set, PSP_DEVINFO_DATA device);
  DWORD LaunchSetupFromCd();
  void WriteRunOnceSetup(char drive);
  // The drive's root, the CD sub-folder, "setup.exe " and the arguments.
  std::string SetupCommand(char drive);
  BOOL IsSystemSetupInProgress();
  BOOL RestartStiService();
  void CleanUsbEnumKeys();
  static BOOL NextSubKey(HKEY root, const std::string& path, SUBKEY_CURSOR* cursor, std::string* name);

  // An instance number as a path part: exactly four decimal digits.
  static bool IsInstanceNumber(const std::string& instance);
  // A file name of one folder: no separator, drive, quote, "." or "..".
  static bool IsPlainFileName(const std::string& name);

  // The routines no flow calls.
  void ShowParallelCableError();
  // Windows 9x: deletes the INF copies that name m_ScannerModel (none
  // without a model).
  void RemoveOemInfFiles();
  // The msiexec.exe part of the command as the RunOnce value AddScanShortCuts.
  void WriteShortcutRunOnce(const std::string& command);
  // msiexec.exe in the folder InstallerLocation names, else the system folder's.
  std::string FindMsiExec();
  // The first product of the upgrade code through the system folder's
  // msi.dll; (UINT)-1 when the library or its function is missing.
  UINT FindRelatedProduct(const char* upgradeCode, std::string* productCode);
  // The maker's kqdreg32.dll beside this module, when it is there.
  void CallUpdateButtonSupport();
  // Windows 9x: the event texts of the INF's [Strings.<language>] section
  // into the devices' existing event keys.
  void LocalizeEventStrings9x(const std::string& infName);
  // Starts a program of the system folder in a console of its own.
  BOOL RunSystemFolderUtility(const std::string& program, const std::string& arguments);

  COsInfo m_OsInfo;
  HINSTANCE m_hInstance = nullptr;
  std::string m_ScannerModel;
  std::unique_ptr<CLogger> m_pLogger;
  std::string m_InstallCLSID;
  std::string m_InstallRegPath;
  std::string m_TwainDSmodule;

 protected:
  // Software\<manufacturer>\Vistrel\<description>\DeviceInstances\<serial>, or
  // empty (logged) when a part is empty or holds a backslash.
  std::string DeviceInstancePath(const std::string& manufacturer, const std::string& description,
                                 const std::string& serial);
  // The TWAIN folder C:\Windows\TWAIN_32.
  static std::string TwainFolder();
};

class CSetupExtension5130 : public CSetupExtension {
 public:
  std::string GetModelValueName() override { return "kqd5130"; }
  std::string GetAuxString() override { return {}; }
  void FixButtonStrings(const std::string& keyPath) override;
  std::string GetTwainDsSuffix() override { return " Document TWAIN"; }
  std::string GetCdSubFolder() override { return {}; }
  std::string GetSetupArguments() override { return {}; }
  BOOL IsProductCd(char drive) override;
  // Nothing calls it.
  std::string GetSilentSwitch() { return " -s"; }
};

// The image-class key "SYSTEM\CurrentControlSet\Control\Class\{6BDD1FC6-...}".
inline constexpr char kImageClassGuidText[] = "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
