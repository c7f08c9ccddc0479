// The co-installer object's life, its model strings and the dispatch of the
// device-installation requests.
#include "CSetupExtension.h"

#include <cstring>

#include "CButtonEventFix.h"
#include "CButtonRegWizard.h"
#include "CFixStrings.h"
#include "CUtils.h"

CSetupExtension::CSetupExtension() : m_pLogger(std::make_unique<CLogger>("_coInst.log")) {}

CSetupExtension::~CSetupExtension() = default;

void CSetupExtension5130::FixButtonStrings(const std::string& keyPath) {
  CFixStrings fix(keyPath.c_str());
  fix.FixLocButRegStrings(true);
}

std::string CSetupExtension::GetTwainDsSuffix() { return " TWAIN"; }
// The trailing backslash is needed because the setup command puts "setup.exe " directly after the
// sub-folder.
std::string CSetupExtension::GetCdSubFolder() { return "kqsw\\"; }
std::string CSetupExtension::GetSetupArguments() { return " /r0"; }

namespace {

// The device's CoinstallerModel: 32 bytes at most with the NUL, so a value
// that fills the buffer without one is unreadable rather than cut.
bool ReadCoinstallerModel(HDEVINFO set, PSP_DEVINFO_DATA device, std::string* model) {
  HKEY key = SetupDiOpenDevRegKey(set, device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
  // SetupAPI reports failure here with INVALID_HANDLE_VALUE, not with null or a status code.
  if (key == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE)) return false;
  char buffer[32] = {};
  DWORD size = sizeof buffer;
  DWORD type = REG_NONE;
  const bool read = RegQueryValueExA(key, "CoinstallerModel", nullptr, &type, reinterpret_cast<BYTE*>(buffer),
                                     &size) == ERROR_SUCCESS &&
                    (size < sizeof buffer || buffer[sizeof buffer - 1] == '\0');
  RegCloseKey(key);
  if (!read) return false;
  // The stored text need not end in a NUL, so the length stops at the first NUL or at the bytes
  // read: 31 characters without one are accepted whole.
  model->assign(buffer, strnlen(buffer, size));
  return true;
}

}  // namespace

// Handles each request by its DIF code. Installation is seen twice, before and after the device is
// installed, and the second pass happens only because the first asks for it. The other requests do
// their work in the first call.
DWORD CSetupExtension::KQDeviceCoInstaller(DI_FUNCTION dif, HDEVINFO set, PSP_DEVINFO_DATA device,
                                           PCOINSTALLER_CONTEXT_DATA context) {
  m_pLogger->WriteLine("");
  m_pLogger->Printf("KQDeviceCoInstaller: called . dif=%d pContext->InstallResult = 0x%08X \n\r",
                    static_cast<int>(dif), static_cast<unsigned>(context->InstallResult));
  // After a failed installation the error is handed back unchanged, and none of the registration
  // steps run.
  if (context->PostProcessing && context->InstallResult != NO_ERROR) return context->InstallResult;

  switch (dif) {
    case DIF_INSTALLDEVICE:
    case DIF_DESTROYWIZARDDATA: {
      m_pLogger->WriteLine("Handling DIF_INSTALLDEVICE or DIF_DESTROYWIZARDDATA DIF code");
      if (!context->PostProcessing) {
        CopyNetworkValues(set, device);
        if (m_OsInfo.IsWin2000()) InstallInfRegisterDlls(set, device);
        // This return value makes SetupAPI call again with PostProcessing set; without it the
        // registration below would not run.
        return ERROR_DI_POSTPROCESSING_NEEDED;
      }
      if (m_OsInfo.IsWin2000()) {
        NumberSoftwareInstances(set, device);
      } else if (m_OsInfo.IsWinXP() || m_OsInfo.IsVista() || m_OsInfo.IsXP64() || m_OsInfo.IsLaterThanVista()) {
        std::string instance;
        if (GetImageClassInstance(set, device, &instance)) {
          {
            // The inner braces destroy the wizard before CButtonEventFix starts on the same
            // instance.
            CButtonRegWizard wizard(m_pLogger.get());
            wizard.RegisterDeviceEvents(instance.c_str());
          }
          CButtonEventFix fix;
          fix.FixEvents(instance.c_str());
        }
      }
      std::string model;
      if (ReadCoinstallerModel(set, device, &model)) {
        m_pLogger->Printf("ModelString retrieved from registry = %s", model.c_str());
        // The model is stored before RegisterDevice, so that the member already names this device
        // when the registration runs.
        m_ScannerModel = model;
        RegisterDevice(set, device);
        // DIF_DESTROYWIZARDDATA shares the registration but does not start the software
        // installation. InstallSoftware takes a writable LPSTR, hence data() on a local string.
        if (dif == DIF_INSTALLDEVICE) InstallSoftware(nullptr, m_hInstance, model.data(), 0);
      }
      return NO_ERROR;
    }
    case DIF_REMOVE: {
      m_pLogger->WriteLine("Handling DIF_REMOVE DIF code");
      std::string model;
      // No postprocessing is requested, so this runs before the device is removed, while its
      // registry key can still be read. The finished mark is cleared even when there is no model.
      if (ReadCoinstallerModel(set, device, &model)) {
        m_ScannerModel = model;
        UnregisterDevice(set, device);
      }
      ClearPnPFinished();
      return NO_ERROR;
    }
    case DIF_NEWDEVICEWIZARD_FINISHINSTALL: {
      m_pLogger->WriteLine("Handling DIF_NEWDEVICEWIZARD_FINISHINSTALL DIF code");
      if (IsSoftwareInstalled()) return NO_ERROR;
      m_pLogger->WriteLine("Scanning Software not found");
      SP_DEVINSTALL_PARAMS_A params{};
      params.cbSize = sizeof params;
      if (!SetupDiGetDeviceInstallParamsA(set, device, &params)) {
        CUtils::LogLastError("SetupDiGetDeviceInstallParams", m_pLogger.get());
        return NO_ERROR;
      }
      // The flag asks Windows for a later DIF_FINISHINSTALL_ACTION request, which is handled
      // below. The parameters are read first so that the other flags survive the write.
      params.FlagsEx |= DI_FLAGSEX_FINISHINSTALL_ACTION;
      if (!SetupDiSetDeviceInstallParamsA(set, device, &params)) {
        CUtils::LogLastError("SetupDiSetDeviceInstallParams", m_pLogger.get());
      }
      return NO_ERROR;
    }
    case DIF_FINISHINSTALL_ACTION: {
      m_pLogger->WriteLine("Handling DIF_FINISHINSTALL_ACTION DIF code");
      // With a restart pending, setup is left to a RunOnce entry, and only if the CD is found;
      // otherwise it starts now and its result becomes the answer to the request.
      if (IsRebootNeeded(set, device)) {
        m_pLogger->WriteLine("Device install requires a reboot");
        if (const char drive = FindCdDrive()) {
          m_pLogger->WriteLine("FoundCD");
          WriteRunOnceSetup(drive);
        } else {
          m_pLogger->WriteLine("Could not find the CD");
        }
        return NO_ERROR;
      }
      m_pLogger->WriteLine("Reboot not required");
      return LaunchSetupFromCd();
    }
    default:
      return NO_ERROR;
  }
}

BOOL CSetupExtension::IsRebootNeeded(HDEVINFO set, PSP_DEVINFO_DATA device) {
  SP_DEVINSTALL_PARAMS_A params{};
  params.cbSize = sizeof params;
  if (!SetupDiGetDeviceInstallParamsA(set, device, &params)) {
    m_pLogger->WriteLine("SetupDiGetDeviceInstallParams failed");
    // Unreadable parameters count as a needed reboot, so setup is not launched from the CD at
    // once.
    return TRUE;
  }
  return (params.Flags & (DI_NEEDREBOOT | DI_NEEDRESTART)) != 0;
}

// Follows the selected driver to its INF and install section and runs only that section's DLL
// registrations. Each failed step ends it quietly, and the installation goes on.
void CSetupExtension::InstallInfRegisterDlls(HDEVINFO set, PSP_DEVINFO_DATA device) {
  SP_DRVINFO_DATA_V2_A driver{};
  // SetupAPI checks cbSize to recognise the structure's version, so it must be set before the
  // call.
  driver.cbSize = sizeof driver;
  if (!SetupDiGetSelectedDriverA(set, device, &driver)) return;
  SP_DRVINFO_DETAIL_DATA_A detail{};
  detail.cbSize = sizeof detail;
  // The ids may not fit; the INF and section names are whole all the same.
  if (!SetupDiGetDriverInfoDetailA(set, device, &driver, &detail, sizeof detail, nullptr) &&
      GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    return;
  }
  HINF inf = SetupOpenInfFileA(detail.InfFileName, nullptr, INF_STYLE_WIN4, nullptr);
  if (inf == INVALID_HANDLE_VALUE) return;
  char section[256] = {};
  // The section named by the driver may have a platform form, such as "Inst.NT" for "Inst"; this
  // picks the one that applies to the running system.
  if (SetupDiGetActualSectionToInstallA(inf, detail.SectionName, section, sizeof section, nullptr, nullptr)) {
    // SPINST_REGSVR limits the call to DLL registration, so it copies no files and writes none of
    // the section's registry entries.
    SetupInstallFromInfSectionA(nullptr, inf, section, SPINST_REGSVR, nullptr, nullptr, 0, nullptr, nullptr, set,
                                device);
  }
  SetupCloseInfFile(inf);
}
