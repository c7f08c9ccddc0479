// The scripted scan manager and scanner object (see scanmgr_fake.h).
#include "scanmgr_fake.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "ScannerInterfaces.h"
#include "win/com.h"
#include "win/modules.h"
#include "win/registry.h"
#include "win/strings.h"

namespace {

// Every object of the module reads this script at the time of the call, so a change made by the
// test takes effect with the next call.
ScanMgrFakeScript g_script;
// Counts the living scan manager and scanner objects plus the LockServer locks. DllCanUnloadNow
// agrees to unloading only at zero.
std::atomic<LONG> g_locks{0};

void Record(const std::string& call) { g_script.calls.push_back(call); }

// Null gives an empty string, so a null device name is recorded as "OpenScannerSession  1", with
// two spaces.
std::string Narrow(LPCWSTR w) {
  char buf[512] = {};
  if (w) WideCharToMultiByte(CP_ACP, 0, w, -1, buf, sizeof(buf), nullptr, nullptr);
  return buf;
}

// One reference-counted object answering the interfaces it is given.
template <class... Interfaces>
class FakeObject : public Interfaces... {
 public:
  // Creation and destruction move both counts together: liveObjects lets a test find references
  // that were not released, and g_locks keeps the module loaded.
  FakeObject() { ++g_script.liveObjects; ++g_locks; }
  virtual ~FakeObject() { --g_script.liveObjects; --g_locks; }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because m_refs no longer exists after the delete.
    ULONG n = --m_refs;
    if (n == 0) delete this;
    return n;
  }
  // A reference is added only when Find knows the interface. Otherwise the caller's pointer is set
  // to null.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = Find(riid);
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }

 protected:
  // The interface pointer for riid, or null.
  virtual void* Find(REFIID riid) = 0;
  // A new object already holds one reference for whoever created it. Hand passes that one on,
  // while CreateInstance gives it back after its query.
  std::atomic<ULONG> m_refs{1};
};

// A stubbed method leaves its outputs untouched and records nothing, so a call to it does not show
// in the script's calls.
#define STUB(name, ...) \
  HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override { return E_NOTIMPL; }

class CFakeScanner final : public FakeObject<IScanner, IControlPanel, IADF2> {
 public:
  void* Find(REFIID riid) override {
    // Each interface has its own address within the object, so the cast must name it before the
    // pointer becomes void*. IUnknown is answered through IScanner every time, which keeps the
    // object's COM identity the same.
    if (riid == IID_IUnknown || riid == IID_IScanner) return static_cast<IScanner*>(this);
    // The script can take an interface away: with the flag off, QueryInterface answers
    // E_NOINTERFACE.
    if (riid == IID_IControlPanel && g_script.hasControlPanel) return static_cast<IControlPanel*>(this);
    if ((riid == IID_IADF2 || riid == IID_IADF) && g_script.hasADF2) return static_cast<IADF2*>(this);
    return nullptr;
  }

  HRESULT STDMETHODCALLTYPE OpenScannerSession(LPCWSTR dev, DWORD io, DWORD* session, DWORD* err) override {
    Record("OpenScannerSession " + Narrow(dev) + " " + std::to_string(io));
    // The session number and the error are written whatever hrOpen says, so a test that wants a
    // failed open with an error code sets both hrOpen and openError. The other methods do not
    // check the number.
    if (session) *session = 7;
    if (err) *err = g_script.openError;
    return g_script.hrOpen;
  }
  HRESULT STDMETHODCALLTYPE CloseScannerSession(DWORD, DWORD* err) override {
    Record("CloseScannerSession");
    if (err) *err = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE LockScanner(DWORD, WORD type, DWORD timeout, DWORD* err) override {
    Record("LockScanner " + std::to_string(type) + " " + std::to_string(timeout));
    if (err) *err = g_script.lockError;
    // Here one script field decides both answers: a lockError of 5 gives E_FAIL with error 5, and
    // 0 gives S_OK. Unlocking works the same way with unlockError.
    return g_script.lockError ? E_FAIL : S_OK;
  }
  HRESULT STDMETHODCALLTYPE UnlockScanner(DWORD, DWORD* err) override {
    Record("UnlockScanner");
    if (err) *err = g_script.unlockError;
    return g_script.unlockError ? E_FAIL : S_OK;
  }
  STUB(GetLampStatus, DWORD, BYTE*, DWORD*)
  STUB(LampOn, DWORD, DWORD*)
  STUB(LampOff, DWORD, DWORD*)
  STUB(GetScannerCapabilities, DWORD, SCANNER_CAPABILITIES*, DWORD*)
  STUB(GetBufferInfo, DWORD, const SCANNER_PARAMETERS*, BUFFER_INFO*, DWORD*)
  STUB(InitializeScanner, DWORD, DWORD*)
  STUB(ResetScanner, DWORD, DWORD*)
  STUB(SetScannerParameters, DWORD, const SCANNER_PARAMETERS*, DWORD*)
  STUB(SetGammaTable, DWORD, UINT, const BYTE*, const BYTE*, const BYTE*, DWORD*)
  STUB(StartScan, DWORD, DWORD*)
  STUB(StopScan, DWORD, DWORD*)
  STUB(ReadScan, DWORD, BYTE*, DWORD, DWORD*)
  STUB(ReadScanEx, DWORD, BYTE*, DWORD, DWORD*, DWORD*)

  STUB(GetControlPanelCapabilities, DWORD, CONTROL_PANEL_CAPABILITIES*, DWORD*)
  HRESULT STDMETHODCALLTYPE GetControlPanelValue(DWORD, DWORD var, DWORD* value, DWORD* err) override {
    Record("GetControlPanelValue " + std::to_string(var));
    // The same value answers every variable number, and it is written even when hrPanelValue is a
    // failure.
    if (value) *value = g_script.panelValue;
    if (err) *err = 0;
    return g_script.hrPanelValue;
  }
  STUB(SetControlPanelValue, DWORD, DWORD, DWORD, DWORD*)
  STUB(SetCodePage, DWORD, DWORD, DWORD*)
  HRESULT STDMETHODCALLTYPE GetControlPanelString(DWORD, DWORD var, LPWSTR* text, DWORD* bytes, DWORD* err) override {
    Record("GetControlPanelString " + std::to_string(var));
    if (err) *err = 0;
    if (text) {
      *text = nullptr;
      // There are three outcomes: a copy of the string, success with a null string, or the
      // scripted failure with a null string. The byte count is written only with a copy.
      if (!g_script.nullPanelString && SUCCEEDED(g_script.hrPanelString)) {
        // The size is in bytes and includes the terminator, so "AB" gives 6. The copy is the
        // caller's to free with CoTaskMemFree.
        size_t n = (g_script.panelString.size() + 1) * sizeof(char16_t);
        *text = static_cast<LPWSTR>(CoTaskMemAlloc(n));
        std::memcpy(*text, g_script.panelString.c_str(), n);
        if (bytes) *bytes = static_cast<DWORD>(n);
      }
    }
    return g_script.hrPanelString;
  }
  STUB(SetControlPanelString, DWORD, DWORD, LPCWSTR, DWORD, DWORD*)
  STUB(SetControlPanelDestinationString, DWORD, DWORD, LPCWSTR, DWORD*)

  STUB(GetADFCapabilities, DWORD, ADF_CAPABILITIES*, DWORD*)
  STUB(ADFPaperFeed, DWORD, DWORD*)
  STUB(ADFIsReady, DWORD, BYTE*, DWORD*)
  HRESULT STDMETHODCALLTYPE GetADF2Capabilities(DWORD, ADF2_CAPABILITIES* caps, DWORD* err) override {
    Record("GetADF2Capabilities");
    if (err) *err = g_script.adf2Error;
    // On a scripted failure the capabilities stay as the caller left them, while the error is
    // written either way.
    if (caps && SUCCEEDED(g_script.hrADF2)) {
      std::memset(caps, 0, sizeof(*caps));
      caps->byHasADF = g_script.hasADF;
      // A short model number is followed by zeros from the memset. One that fills the field or is
      // longer is cut to its size and has no terminator.
      std::memcpy(caps->byModelNumber, g_script.adfModel.c_str(),
                  std::min(g_script.adfModel.size(), sizeof(caps->byModelNumber)));
    }
    return g_script.hrADF2;
  }
  STUB(SetADFOptions, DWORD, DWORD, DWORD*)
  STUB(ADFEjectMedia, DWORD, DWORD*)
  STUB(ADF2PaperFeed, DWORD, DWORD*, DWORD*)
};

class CFakeScanManager final : public FakeObject<IKQScnMgr, IScnMgrDeviceList> {
 public:
  void* Find(REFIID riid) override {
    if (riid == IID_IUnknown || riid == IID_IKQScnMgr) return static_cast<IKQScnMgr*>(this);
    if (riid == IID_IScnMgrDeviceList) return static_cast<IScnMgrDeviceList*>(this);
    return nullptr;
  }

  // These slots and the device getters and setters below answer E_NOTIMPL without recording the
  // call.
  HRESULT STDMETHODCALLTYPE Reserved3() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved4() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved5() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved6() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved7() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved8() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved9() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved10() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved11() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved12() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved13() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved14() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved15() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCurrentDevice(SCNMGR_DEVICE_INFO*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetCurrentDevice(const SCNMGR_DEVICE_INFO*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDeviceByNumber(ULONG, SCNMGR_DEVICE_INFO*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDeviceByIndex(LPCWSTR, SCNMGR_DEVICE_INFO*) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE GetCurrentScannerInterface(SCNMGR_DEVICE_INFO* info, IScanner** scanner) override {
    Record("GetCurrentScannerInterface");
    // The first device counts as the current one. With no device, Hand gets null and answers
    // E_FAIL.
    return Hand(g_script.devices.empty() ? nullptr : &g_script.devices[0], info, scanner);
  }
  HRESULT STDMETHODCALLTYPE GetScannerInterfaceByIndex(LPWSTR index, SCNMGR_DEVICE_INFO* info,
                                                       IScanner** scanner) override {
    Record("GetScannerInterfaceByIndex " + Narrow(index));
    const SCNMGR_DEVICE_INFO* found = nullptr;
    for (const auto& d : g_script.devices) {
      // Case is ignored and the loop does not stop at a match, so the last of several devices with
      // the same index is used. A null index matches none and ends in E_FAIL.
      if (index && _wcsicmp(d.wszImageClassIndex, index) == 0) found = &d;
    }
    return Hand(found, info, scanner);
  }

  HRESULT STDMETHODCALLTYPE EnumConnectedDevices(USHORT* count, SCNMGR_DEVICE_INFO** devices) override {
    Record("EnumConnectedDevices");
    // A scripted failure returns before either output is written, so the caller must have set them
    // itself.
    if (FAILED(g_script.hrEnum)) return g_script.hrEnum;
    *count = static_cast<USHORT>(g_script.devices.size());
    *devices = nullptr;
    // No device is still a success, with a count of 0, a null array and nothing to free.
    if (g_script.devices.empty()) return S_OK;
    // All records go into one block, which the caller frees with a single CoTaskMemFree.
    size_t n = g_script.devices.size() * sizeof(SCNMGR_DEVICE_INFO);
    *devices = static_cast<SCNMGR_DEVICE_INFO*>(CoTaskMemAlloc(n));
    std::memcpy(*devices, g_script.devices.data(), n);
    return S_OK;
  }

 private:
  static HRESULT Hand(const SCNMGR_DEVICE_INFO* device, SCNMGR_DEVICE_INFO* info, IScanner** scanner) {
    // The scripted failure comes before the check for a device, so it is returned even when no
    // device was found. Both failures leave the outputs untouched.
    if (FAILED(g_script.hrScanner)) return g_script.hrScanner;
    if (!device) return E_FAIL;
    *info = *device;
    *scanner = new CFakeScanner;
    return S_OK;
  }
};

// The factory is a static object that lives as long as the module. Its reference counts are
// therefore fixed numbers, and handing it out does not change g_locks.
class CFakeFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    *ppv = this;
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    // Recorded before any check, so attempts that fail are in the list too.
    Record("CreateInstance");
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (FAILED(g_script.hrCreate)) return g_script.hrCreate;
    auto* manager = new CFakeScanManager;
    HRESULT hr = manager->QueryInterface(riid, ppv);
    // Gives back the reference from creation. After a successful query the count goes from 2 to 1,
    // which is the caller's; after a refused one it goes from 1 to 0 and the manager is deleted.
    manager->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    // Shares the counter with the objects, so each lock needs a matching unlock before the module
    // may unload.
    lock ? ++g_locks : --g_locks;
    return S_OK;
  }
};

CFakeFactory g_factory;

}  // namespace

#define FAKE_EXPORT __attribute__((visibility("default")))

// C linkage keeps the name unmangled, as InstallScanMgrFake looks it up by that exact string. The
// address must come from the loaded module, or the test would not share the script its objects
// read.
extern "C" FAKE_EXPORT ScanMgrFakeScript* ScanMgrFakeScript_Get() { return &g_script; }

STDAPI FAKE_EXPORT DllCanUnloadNow() { return g_locks == 0 ? S_OK : S_FALSE; }
STDAPI FAKE_EXPORT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  // This is the only class served. The interface asked for is then checked by the factory itself.
  if (rclsid != CLSID_KQScnMgr) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, ppv);
}
