// The device-installation host: the DIF requests Windows sends a device's
// co-installer, in Windows' order.
#include <cstring>

#include "device_set.h"
#include "win/modules.h"
#include "win/version.h"

namespace lumora::setupapi {
namespace {

// Plays the installer's side of a device installation or removal: it sends the co-installer one
// request after another and returns a record of what was asked and answered. RunDeviceInstall and
// RunDeviceRemoval each build an Installation, which owns a one-device set for the length of the
// run. Their requests go through Send, which places the default action between the co-installer's
// two phases. Because one set and device serve the whole run, flags stored during one request can
// still be read in a later one.
class Installation {
 public:
  Installation(COINSTALLER_PROC coInstaller, const std::string& instanceId)
      : m_coInstaller(coInstaller), m_set(InsertDeviceSet(GUID_DEVCLASS_IMAGE, {instanceId})) {
    m_device.cbSize = sizeof m_device;
    m_device.ClassGuid = GUID_DEVCLASS_IMAGE;
    m_device.DevInst = DevInstOf(instanceId);
    // Places in a set count from 1, so this names the set's only device; LookupElement accepts it
    // only while DevInst matches too.
    m_device.Reserved = 1;
  }
  ~Installation() { SetupDiDestroyDeviceInfoList(m_set); }
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  HDEVINFO Set() const { return m_set; }
  PSP_DEVINFO_DATA Device() { return &m_device; }

  SP_DEVINSTALL_PARAMS_A Params() {
    SP_DEVINSTALL_PARAMS_A params{};
    params.cbSize = sizeof params;
    SetupDiGetDeviceInstallParamsA(m_set, &m_device, &params);
    return params;
  }

  // One request: pre-phase, the default action when the co-installer lets it
  // run, and the post-phase when asked for. The request's result.
  DWORD Send(DI_FUNCTION dif, const std::function<DWORD()>& defaultAction, DeviceInstallRecord& record) {
    COINSTALLER_CONTEXT_DATA context{FALSE, ERROR_SUCCESS, nullptr};
    const DWORD answer = Call(dif, context, record);
    // These three answers let the default action run; any other ends the request at once and
    // becomes its result.
    if (answer != ERROR_SUCCESS && answer != ERROR_DI_POSTPROCESSING_NEEDED && answer != ERROR_DI_DO_DEFAULT) {
      return answer;
    }
    const DWORD result = defaultAction ? defaultAction() : ERROR_SUCCESS;
    if (answer != ERROR_DI_POSTPROCESSING_NEEDED) return result;
    // The same context goes back for the post-phase, now carrying the default action's result, and
    // the co-installer's second answer replaces that result.
    context.PostProcessing = TRUE;
    context.InstallResult = result;
    return Call(dif, context, record);
  }

 private:
  DWORD Call(DI_FUNCTION dif, COINSTALLER_CONTEXT_DATA& context, DeviceInstallRecord& record) {
    // Phase and result are noted before the call, so the record shows what the co-installer was
    // given even if it changes the context.
    DifCall call{dif, context.PostProcessing, context.InstallResult, 0, 0, 0};
    // Without a co-installer the default action still runs, but the request leaves no entry in the
    // record.
    call.answer = m_coInstaller ? m_coInstaller(dif, m_set, &m_device, &context) : ERROR_DI_DO_DEFAULT;
    // Read after the call, so that flags the co-installer has just set appear beside its answer.
    const SP_DEVINSTALL_PARAMS_A params = Params();
    call.flags = params.Flags;
    call.flagsEx = params.FlagsEx;
    if (m_coInstaller) record.calls.push_back(call);
    return call.answer;
  }

  COINSTALLER_PROC m_coInstaller;
  HDEVINFO m_set;
  SP_DEVINFO_DATA m_device{};
};

bool IsVistaOrLater() {
  const MachineInfo machine = CurrentMachine();
  return machine.platform == VER_PLATFORM_WIN32_NT && machine.major >= 6;
}

class RundllWindow : public KernelObject {};

}  // namespace
}  // namespace lumora::setupapi

using namespace lumora::setupapi;

// Splits at the first comma and trims blanks and tabs: " a.dll , Entry " loads a.dll and looks up
// Entry. On success the module stays loaded, since the returned procedure lives in it; on failure
// both the result and *module are null.
COINSTALLER_PROC lumora::LoadCoInstaller(const std::string& entry, HMODULE* module) {
  *module = nullptr;
  const size_t comma = entry.find(',');
  if (comma == std::string::npos) return nullptr;
  auto trim = [](std::string text) {
    text.erase(0, text.find_first_not_of(" \t"));
    text.erase(text.find_last_not_of(" \t") + 1);
    return text;
  };
  *module = LoadLibraryA(trim(entry.substr(0, comma)).c_str());
  if (!*module) return nullptr;
  auto proc = reinterpret_cast<COINSTALLER_PROC>(GetProcAddress(*module, trim(entry.substr(comma + 1)).c_str()));
  if (!proc) {
    FreeLibrary(*module);
    *module = nullptr;
  }
  return proc;
}

lumora::DeviceInstallRecord lumora::RunDeviceInstall(COINSTALLER_PROC coInstaller, const ImageDevice& device,
                                                     const DeviceInstallAction& install) {
  DeviceInstallRecord record;
  record.instance = AddImageDevice(device);
  Installation run(coInstaller, device.instanceId);

  record.result = run.Send(
      DIF_INSTALLDEVICE, [&] { return install ? install(run.Set(), run.Device()) : DWORD{ERROR_SUCCESS}; }, record);
  if (record.result == ERROR_SUCCESS) {
    // Sent only after a successful install; its answer is recorded but does not change
    // record.result.
    run.Send(DIF_NEWDEVICEWIZARD_FINISHINSTALL, nullptr, record);
    // The flag is read only now because the co-installer may have set it while handling the
    // earlier requests.
    if (IsVistaOrLater() && (run.Params().FlagsEx & DI_FLAGSEX_FINISHINSTALL_ACTION)) {
      run.Send(DIF_FINISHINSTALL_ACTION, nullptr, record);
    }
  }
  // Sent after a failed install too, so a co-installer can release what it kept for the run.
  run.Send(DIF_DESTROYWIZARDDATA, nullptr, record);
  return record;
}

lumora::DeviceInstallRecord lumora::RunDeviceRemoval(COINSTALLER_PROC coInstaller, const std::string& instanceId) {
  DeviceInstallRecord record;
  // Must be read before the request, because the default action deletes the key that holds it.
  // "{...}\0003" gives "0003".
  record.instance = EnumValue(instanceId, "Driver");
  record.instance = record.instance.substr(record.instance.rfind('\\') + 1);
  Installation run(coInstaller, instanceId);
  record.result = run.Send(
      DIF_REMOVE,
      [&] {
        RemoveImageDevice(instanceId);
        // Stays false when the co-installer's answer kept the default action, and so the deletion,
        // from running.
        record.removed = true;
        return DWORD{ERROR_SUCCESS};
      },
      record);
  return record;
}

void lumora::RunRundll32Entry(RUNDLL32_PROC entry, HINSTANCE module, const std::string& arguments) {
  if (!entry) return;
  // rundll32's own window; a handle of its own until windows come to the layer.
  HANDLE window = InsertHandle(std::make_shared<RundllWindow>());
  // The entry takes a writable command line, so it gets a copy that lasts only for the call.
  std::string text = arguments;
  entry(reinterpret_cast<HWND>(window), module, text.data(), 1 /* SW_SHOWNORMAL */);
  RemoveHandle(window);
}
