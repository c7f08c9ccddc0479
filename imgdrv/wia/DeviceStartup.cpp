// Device start-up: the device's registry data, the device name and I/O type,
// the bind to the scanner interface library, the model and capability
// values written back for other software, and the lamp warm-up preference.
#include <cstdio>
#include <cstring>

#include "MiniDrv.h"
#include "RegHelpers.h"
#include "ScannerOutsideInterfaces.h"
#include "profile/vendor_names.h"
#include "scan/ScannerLockGuard.h"
#include "win/strings.h"
#include "win/version.h"

namespace {

constexpr char kDefaultVendor[] = "Orvane";
constexpr char kDefaultCommonDataFolder[] = "Lumora";
constexpr char kPipePrefix[] = "\\\\.\\pipe\\";
constexpr char kDefaultPipeName[] = "\\\\.\\pipe\\KQQLPanelEcho";
// The pipe name buffer holds 259 characters: the prefix and 250 of the value.
constexpr size_t kMaxPipeValue = 250;
constexpr DWORD kTimeoutStringTableLock = 30000;

// The I/O type from the whole port name, upper-cased, in this order.
constexpr struct {
  const char* pszWord;
  // Type 2 makes Initialize empty the device name. Type 5, the network device, has no word here
  // and can come only from the registry.
  DWORD dwType;
} kPortWords[] = {{"USB", 1}, {"SCSI", 3}, {"LPT", 2}, {"PAR", 4}};

// The DWORD values written back to DeviceData, in the order they are written.
enum DeviceValue {
  // The enumerators index both the values array and kDeviceValueNames, so a new value needs its
  // name at the same position there, and kDeviceValueCount must stay last.
  kHWCompressionTypesSupported,
  kHWCompressionTypeDefault,
  kHWMaxPixelDepth,
  kHWLegalConfigSupported,
  kHWExtendedLampSupported,
  kADFSupported,
  kTMASupported,
  kADFDuplexSupported,
  kHasADFDuplexSwitch,
  kHW6ColorScanCapableGlass,
  kHW6ColorScanCapableTMA,
  kHWDustAndScratchRemovalCapable,
  kHasScanButton,
  kDeviceValueCount
};
constexpr const char* kDeviceValueNames[kDeviceValueCount] = {"HWCompressionTypesSupported",
                                                              "HWCompressionTypeDefault",
                                                              "HWMaxPixelDepth",
                                                              "HWLegalConfigSupported",
                                                              "HWExtendedLampSupported",
                                                              "ADFSupported",
                                                              "TMASupported",
                                                              "ADFDuplexSupported",
                                                              "HasADFDuplexSwitch",
                                                              "HW6ColorScanCapableGlass",
                                                              "HW6ColorScanCapableTMA",
                                                              "HWDustAndScratchRemovalCapable",
                                                              "HasScanButton"};

// A string value of up to cb - 1 characters, always terminated; false when
// absent or not a well-formed string.
bool ReadString(const CHKEY& key, const char* pszName, char* pszBuffer, DWORD cb) {
  // One byte is held back from the query and szData starts zeroed, so the text has an end even if
  // the stored bytes carry none: for a 260-byte buffer at most 259 bytes are asked for. On failure
  // pszBuffer is left untouched, which lets callers set a default beforehand.
  DWORD cbData = cb - 1;
  char szData[261] = {};
  if (cbData > sizeof(szData) - 1) cbData = sizeof(szData) - 1;
  if (key.QueryValue(szData, pszName, &cbData) != ERROR_SUCCESS) return false;
  std::snprintf(pszBuffer, cb, "%s", szData);
  return true;
}

void SetString(HKEY hKey, const char* pszName, const char* pszValue, DWORD cbMax = 0) {
  // The length counts the closing zero, and cbMax caps the bytes written; 0 means no cap.
  DWORD cb = static_cast<DWORD>(std::strlen(pszValue) + 1);
  if (cbMax && cb > cbMax) cb = cbMax;
  RegSetValueExA(hKey, pszName, 0, REG_SZ, reinterpret_cast<const BYTE*>(pszValue), cb);
}

void SetDword(HKEY hKey, const char* pszName, DWORD dw) {
  RegSetValueExA(hKey, pszName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dw), sizeof(dw));
}

// A pipe name part that cannot leave the pipe namespace or overrun the name.
bool IsSafePipeValue(const char* psz) {
  // With the prefix's 9 characters, a value of 250 gives a name of 259, plus its closing zero. The
  // value may hold no separator, no colon and no "..", and an empty one is refused too.
  size_t n = std::strlen(psz);
  return n > 0 && n <= kMaxPipeValue && !std::strpbrk(psz, "\\/:") && !std::strstr(psz, "..");
}

// Returns a reference the caller must release, or null when p is null or lacks the interface. The
// pointer is reset on failure, so callers need to test only for null.
template <class I>
I* Query(IUnknown* p, REFIID iid) {
  I* pI = nullptr;
  if (p && FAILED(p->QueryInterface(iid, reinterpret_cast<void**>(&pI)))) pI = nullptr;
  return pI;
}

// Clears the caller's pointer as well, so a second call on it does nothing.
template <class I>
void SafeRelease(I*& p) {
  if (p) p->Release();
  p = nullptr;
}

std::string Narrow(LPCWSTR psz) {
  // 259 wide characters at two bytes each make 518 bytes, 519 with the closing zero, which is
  // exactly the size passed on. The last byte is never offered to the conversion and stays zero. A
  // null pointer gives an empty string.
  char sz[520] = {};
  WideCharToMultiByte(CP_ACP, 0, psz ? psz : u"", -1, sz, sizeof(sz) - 1, nullptr, nullptr);
  return sz;
}

}  // namespace

// Reads the settings first and opens a scanner session only if something needs one: values still
// to be written, a lamp preference still to be applied, or buttons to be polled. The session and
// m_pIScanner outlive the call only when buttons are polled.
HRESULT CKQwiaMiniDrv::Initialize(PSTIDEVICECONTROL pHelDcb, DWORD, HKEY hParametersKey) {
  CHRESULT trace("STI:CKQwiaMiniDrv::Initialize", 0, nullptr, 0);
  CLog& log = trace.Log();
  if (!pHelDcb) {
    trace.SetResult(E_INVALIDARG);
    return trace.GetResult();
  }
  // The new reference is taken before the old one is dropped, so being handed the object already
  // held cannot bring its count to zero in between.
  pHelDcb->AddRef();
  SafeRelease(m_pIStiDevControl);
  m_pIStiDevControl = pHelDcb;
  m_szDeviceName[0] = 0;
  HRESULT hr = pHelDcb->GetMyDevicePortName(m_szDeviceName, 260);
  // Ends the name even if it filled all 260 characters.
  m_szDeviceName[259] = 0;
  // Without a port name there is no device to open.
  if (SUCCEEDED(hr) && m_szDeviceName[0] == 0) hr = E_FAIL;
  if (FAILED(hr)) {
    trace.SetResult(hr);
    return trace.GetResult();
  }

  DWORD dwCapabilities = 0;
  {
    CHKEY key;
    if (key.Open(hParametersKey, nullptr, KEY_READ)) {
      key.QueryDword("DeviceSubType", &m_dwDeviceSubType);
      key.QueryDword("Capabilities", &dwCapabilities);
    }
  }
  // Polling is switched off without the notifications capability. It is also switched off when
  // that bit is set without the polling-needed bit and the subtype is 1, 3 or 4. With both bits
  // set the flag keeps its value whatever the subtype.
  const DWORD dwEventBits = dwCapabilities & (STI_GENCAP_NOTIFICATIONS | STI_GENCAP_POLLING_NEEDED);
  if (!(dwCapabilities & STI_GENCAP_NOTIFICATIONS) ||
      (dwEventBits == STI_GENCAP_NOTIFICATIONS &&
       (m_dwDeviceSubType == 1 || m_dwDeviceSubType == 3 || m_dwDeviceSubType == 4)))
    m_bPollButtons = 0;

  // The order matters: the vendor read here builds the install path used by the lamp check, and
  // GatherDeviceData supplies the data folder, the driver's file name and the install CLSID used
  // by the calls after it.
  ReadVendorInstallPath(hParametersKey);
  GatherDeviceData(hParametersKey);
  SetProfileSearchNames(m_szVendor[0] ? m_szVendor : nullptr, m_szCommonDataFolder[0] ? m_szCommonDataFolder : nullptr);
  LoadButtonEventMap(hParametersKey);
  RegisterServerDllOn9x();
  // A probe: no scanner is open yet, so this only finds out whether the lamp preference still has
  // to be applied.
  const BOOL bApplyLamp = ApplyInstantLampWarmupSetting(hParametersKey, TRUE);

  // The port name is consulted only if the registry gave no type. Just a to z are upper-cased, so
  // the result does not depend on the locale. The whole name must match: "usb" gives type 1, while
  // "USB001" matches nothing and leaves 0.
  if (m_dwIOType == 0) {
    std::string port = Narrow(m_szDeviceName);
    for (char& c : port) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    for (const auto& w : kPortWords) {
      if (port == w.pszWord) {
        m_dwIOType = w.dwType;
        break;
      }
    }
  }
  if (m_dwIOType == 2) {
    m_szDeviceName[0] = 0;
  } else if (m_dwIOType == 5) {
    // A network device is opened by its registry ID, which replaces the port name; without the ID
    // there is nothing to open.
    if (!m_szNetworkDeviceID[0]) {
      log.PrintfAt(0x80000000, "Error:  No NetworkDeviceID found in registry for network device");
      trace.SetResult(E_INVALIDARG);
      return trace.GetResult();
    }
    MultiByteToWideChar(CP_ACP, 0, m_szNetworkDeviceID, -1, m_szDeviceName, 260);
    m_szDeviceName[259] = 0;
  }
  const std::string device = Narrow(m_szDeviceName);
  log.Printf("Device Name:  %s", device.c_str());

  // The value 2 means an earlier start has already written the device values. With no polling and
  // no lamp work left, loading the scanner library would serve nothing.
  if (m_dwLoadSettingsOnce == 2 && !m_bPollButtons && !bApplyLamp) {
    log.PrintfAt(0x40, "Device:  %s, settings done,nuvaro not loaded", device.c_str());
    return trace.GetResult();
  }

  IUnknown* pUnknown = nullptr;
  hr = CreateScannerInterface(&pUnknown);
  if (SUCCEEDED(hr)) {
    m_pIScanner = Query<IScanner>(pUnknown, IID_IScanner);
    if (!m_pIScanner) hr = E_NOINTERFACE;
  }
  // m_pIScanner holds its own reference from Query, so the object survives this release. After a
  // failed creation the pointer is null and nothing happens.
  SafeRelease(pUnknown);
  DWORD dwErr = 0;
  if (SUCCEEDED(hr)) hr = m_pIScanner->OpenScannerSession(m_szDeviceName, m_dwIOType, &m_dwSessionId, &dwErr);
  if (FAILED(hr)) {
    // Nothing of a failed start stays held.
    SafeRelease(m_pIScanner);
    m_dwSessionId = 0;
    trace.SetResult(hr);
    return trace.GetResult();
  }

  // The outcome of the read is not checked here. If the scanner was locked or gave no
  // capabilities, LoadSettingsOnce stays as it was, so the next start tries again.
  if (m_dwLoadSettingsOnce != 2) {
    ReadDeviceDataValues(hParametersKey);
    EnsureDefaultStringTable();
  } else {
    log.PrintfAt(0x40, "Device: %s, settings done", device.c_str());
  }
  // The second half of the probe above, run now because it needs the open session.
  if (bApplyLamp) ApplyInstantLampWarmupSetting(hParametersKey, FALSE);
  log.PrintfAt(0x40, "Initialize:  Session ID is 0x%lx  ", static_cast<unsigned long>(m_dwSessionId));

  // Without polling the session was needed only for the settings, so it is closed before the
  // interface is released, and the result of the close becomes the result of the start.
  if (!m_bPollButtons) {
    hr = m_pIScanner->CloseScannerSession(m_dwSessionId, &dwErr);
    SafeRelease(m_pIScanner);
    m_dwSessionId = 0;
    trace.SetResult(hr);
  }
  return trace.GetResult();
}

// Returns FALSE without a DeviceData key and then leaves both strings alone. A missing or empty
// Vendor falls back to the default, and this comes first because the default install path is built
// from m_szVendor.
BOOL CKQwiaMiniDrv::ReadVendorInstallPath(HKEY hKey) {
  CHKEY deviceData;
  if (!deviceData.Open(hKey, "DeviceData", KEY_READ)) return FALSE;
  CHKEY driverKey;
  if (!driverKey.Open(hKey, nullptr, KEY_READ) || !ReadString(driverKey, "Vendor", m_szVendor, sizeof(m_szVendor)) ||
      !m_szVendor[0])
    std::snprintf(m_szVendor, sizeof(m_szVendor), "%s", kDefaultVendor);
  // The vendor is cut at 240 characters, so the default path has at most 9 + 240 + 8 = 257
  // characters.
  if (!ReadString(deviceData, "InstallRegPath", m_szInstallRegPath, sizeof(m_szInstallRegPath)))
    std::snprintf(m_szInstallRegPath, sizeof(m_szInstallRegPath), "Software\\%.240s\\Vistrel", m_szVendor);
  return TRUE;
}

// Defaults for the folder, the pipe name and LoadSettingsOnce are set before the key is opened, so
// a missing DeviceData key still leaves usable values. After that a missing value is only logged
// or ignored, and none of them stops the start.
void CKQwiaMiniDrv::GatherDeviceData(HKEY hKey) {
  CHRESULT trace("CKQwiaMiniDrv::GatherDeviceData", 0, nullptr, 0);
  CLog& log = trace.Log();
  std::snprintf(m_szCommonDataFolder, sizeof(m_szCommonDataFolder), "%s", kDefaultCommonDataFolder);
  std::snprintf(m_szPipeName, sizeof(m_szPipeName), "%s", kDefaultPipeName);
  m_dwLoadSettingsOnce = 1;
  CHKEY key;
  if (!key.Open(hKey, "DeviceData", KEY_READ)) return;

  char sz[260] = {};
  if (ReadString(key, "NuvaroCLSID", sz, sizeof(sz))) {
    log.Printf("CLSID of Nuvaro driver is %s", sz);
    WCHAR wsz[260] = {};
    MultiByteToWideChar(CP_ACP, 0, sz, -1, wsz, 260);
    // Text that is no valid CLSID leaves the null GUID rather than a half-parsed one.
    if (FAILED(CLSIDFromString(wsz, &m_clsidScanner))) m_clsidScanner = GUID_NULL;
  } else {
    log.PrintfAt(0x80000000, "GatherDeviceData:  Unable to obtain NuvaroCLSID in the registry!!");
  }
  if (ReadString(key, "InstallCLSID", m_szInstallCLSID, sizeof(m_szInstallCLSID))) {
    log.Printf("InstallCLSID is %s", m_szInstallCLSID);
  } else {
    log.PrintfAt(0x80000000, "GatherDeviceData:  Unable to obtain InstallCLSID in the registry!!");
  }
  // When the model is missing, CreateScannerInterface asks the device for it.
  if (!ReadString(key, "ModelString", m_szModelString, sizeof(m_szModelString)))
    log.PrintfAt(0x80000000, "GatherDeviceData: No ModelString found in registry (may be 1st time driver load)");
  ReadString(key, "NuvaroDriver", m_szNuvaroDriver, sizeof(m_szNuvaroDriver));
  if (!key.QueryDword("NuvaroIOType", &m_dwIOType)) {
    // Zero tells Initialize to derive the type from the port name.
    m_dwIOType = 0;
    log.PrintfAt(0x80000000, "GatherDeviceData:  NuvaroIOType not set by .INF");
  }
  if (!ReadString(key, "NetworkDeviceID", m_szNetworkDeviceID, sizeof(m_szNetworkDeviceID)))
    log.PrintfAt(0x80000000, "GatherDeviceData: No Net Device ID specified (may not be a network device)");
  if (key.QueryDword("LoadSettingsOnce", &m_dwLoadSettingsOnce)) {
    log.PrintfAt(0x40, "GatherDeviceData: LoadSettingsOnce in registry %d", static_cast<int>(m_dwLoadSettingsOnce));
  } else {
    log.PrintfAt(0x40, "GatherDeviceData: LoadSettingsOnce not registry (do only once) %d",
                 static_cast<int>(m_dwLoadSettingsOnce));
  }
  // An empty value is read successfully and overwrites the default set above, so the default is
  // put back here.
  if (!ReadString(key, "CommonDataFolder", m_szCommonDataFolder, sizeof(m_szCommonDataFolder)) ||
      !m_szCommonDataFolder[0])
    std::snprintf(m_szCommonDataFolder, sizeof(m_szCommonDataFolder), "%s", kDefaultCommonDataFolder);
  // The separate flag tells a mask of zero from no mask at all.
  if (key.QueryDword("VLCDmask", &m_dwVLCDmask)) {
    m_bVLCDmaskSet = 1;
    log.Printf("VLCD mask specified, value = %lx", static_cast<unsigned long>(m_dwVLCDmask));
  }
  if (key.QueryDword("InterruptBlockSize", &m_dwInterruptBlockSize))
    log.Printf("Interrupt Block Size specified, value = %d", static_cast<int>(m_dwInterruptBlockSize));
  if (ReadString(key, "NamedPipe", sz, sizeof(sz))) {
    // The value names a pipe: it must not reach another namespace or
    // overrun the name's buffer.
    if (IsSafePipeValue(sz)) {
      // The 250 in the format repeats kMaxPipeValue; change both together. A refused value leaves
      // the default name set at the top.
      std::snprintf(m_szPipeName, sizeof(m_szPipeName), "%s%.250s", kPipePrefix, sz);
      log.Printf("Using named pipe %s", m_szPipeName);
    } else {
      log.PrintfAt(0x80000000, "GatherDeviceData: NamedPipe \"%s\" refused, defauling to %s", sz, m_szPipeName);
    }
  } else {
    log.Printf("GatherDeviceData: No NamedPipe found in registry, defauling to %s", m_szPipeName);
  }
}

// Runs the driver library's own registration on the Windows 9x platform only. It returns TRUE on
// all paths, so a library that fails to load or lacks the entry point does not hold up the start.
BOOL CKQwiaMiniDrv::RegisterServerDllOn9x() {
  OSVERSIONINFOA vi{};
  // GetVersionExA fails unless the structure's size is filled in beforehand.
  vi.dwOSVersionInfoSize = sizeof(vi);
  if (!GetVersionExA(&vi) || vi.dwPlatformId != VER_PLATFORM_WIN32_WINDOWS || !m_szNuvaroDriver[0]) return TRUE;
  if (HMODULE h = LoadLibraryA(m_szNuvaroDriver)) {
    if (auto pfn = reinterpret_cast<HRESULT (*)()>(GetProcAddress(h, "DllRegisterServer"))) pfn();
    FreeLibrary(h);
  }
  return TRUE;
}

// Works in two steps. If the model is unknown, a temporary scanner object is opened just to read
// it, and any failure there is ignored. Then the class factory creates the object for that model,
// or plain COM creation does so when no factory can be had. On success the caller owns the
// reference in ppUnknown.
HRESULT CKQwiaMiniDrv::CreateScannerInterface(IUnknown** ppUnknown) {
  CHRESULT trace("CKQwiaMiniDrv::CreateScannerInterface", 0, nullptr, 0);
  if (!ppUnknown) {
    trace.SetResult(E_POINTER);
    return trace.GetResult();
  }
  *ppUnknown = nullptr;
  if (!m_szModelString[0]) {
    IScanner* pScanner = nullptr;
    if (SUCCEEDED(
            CoCreateInstance(m_clsidScanner, nullptr, CLSCTX_ALL, IID_IScanner, reinterpret_cast<void**>(&pScanner))) &&
        pScanner) {
      DWORD hSession = 0, dwErr = 0;
      if (SUCCEEDED(pScanner->OpenScannerSession(m_szDeviceName, m_dwIOType, &hSession, &dwErr))) {
        SCANNER_CAPABILITIES caps{};
        bool bRead = false;
        {
          // The inner scope ends the lock guard before the session it belongs to is closed.
          ScannerLockGuard lock(pScanner, hSession);
          if (lock.locked) bRead = SUCCEEDED(pScanner->GetScannerCapabilities(hSession, &caps, &dwErr));
        }
        pScanner->CloseScannerSession(hSession, &dwErr);
        if (bRead) {
          std::memcpy(m_szModelString, caps.byModelNumber, sizeof(caps.byModelNumber));
          m_szModelString[sizeof(m_szModelString) - 1] = 0;
        }
      }
      pScanner->Release();
    }
  }

  KQScanClassFactory* pFactory = nullptr;
  HRESULT hr = CoGetClassObject(m_clsidScanner, CLSCTX_INPROC_SERVER, nullptr, IID_KQScanClassFactory,
                                reinterpret_cast<void**>(&pFactory));
  if (SUCCEEDED(hr) && pFactory) {
    WCHAR wszModel[17] = {};
    MultiByteToWideChar(CP_ACP, 0, m_szModelString, -1, wszModel, 17);
    BSTR bstrModel = SysAllocString(wszModel);
    // Only a missing factory leads to the plain creation below; a factory that refuses the model
    // is final. SysFreeString accepts null, so the out-of-memory path needs no test of its own.
    hr = bstrModel ? pFactory->CreateScannerForModel(bstrModel, ppUnknown) : E_OUTOFMEMORY;
    SysFreeString(bstrModel);
    pFactory->Release();
  } else {
    hr = CoCreateInstance(m_clsidScanner, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                          reinterpret_cast<void**>(ppUnknown));
  }
  // The caller never gets a pointer together with a failure code.
  if (FAILED(hr) && *ppUnknown) SafeRelease(*ppUnknown);
  trace.SetResult(hr);
  return trace.GetResult();
}

// Collects the scanner's optional interfaces, reads its capabilities under the lock and has
// WriteDeviceDataValues store the result. It needs m_pIScanner and an open session, and returns
// FALSE if the lock or the capabilities could not be had; nothing is written then.
BOOL CKQwiaMiniDrv::ReadDeviceDataValues(HKEY hKey) {
  CHRESULT trace("CKQwiaMiniDrv::ReadDeviceDataValues", 0, nullptr, 0);
  IADF* pADF = Query<IADF>(m_pIScanner, IID_IADF);
  IADF2* pADF2 = Query<IADF2>(m_pIScanner, IID_IADF2);
  IADF3* pADF3 = Query<IADF3>(m_pIScanner, IID_IADF3);
  ICompression* pCompression = Query<ICompression>(m_pIScanner, IID_ICompression);
  IControlPanel* pPanel = Query<IControlPanel>(m_pIScanner, IID_IControlPanel);
  IButton* pButton = Query<IButton>(m_pIScanner, IID_IButton);
  ILampTimer* pLampTimer = Query<ILampTimer>(m_pIScanner, IID_ILampTimer);
  IXPA* pXPA = Query<IXPA>(m_pIScanner, IID_IXPA);
  IHWProperty* pHWProperty = Query<IHWProperty>(m_pIScanner, IID_IHWProperty);
  auto releaseAll = [&] {
    SafeRelease(pADF), SafeRelease(pADF2), SafeRelease(pADF3), SafeRelease(pCompression), SafeRelease(pPanel);
    SafeRelease(pButton), SafeRelease(pLampTimer), SafeRelease(pXPA), SafeRelease(pHWProperty);
  };

  DWORD values[kDeviceValueCount] = {};
  // Having the interface counts as support at first; WriteDeviceDataValues may replace the feeder
  // and transparency values with the hardware's own answer.
  values[kHWExtendedLampSupported] = pLampTimer != nullptr;
  values[kTMASupported] = pXPA != nullptr;
  values[kADFSupported] = pADF != nullptr;
  BOOL bResult = FALSE;
  DWORD dwErr = 0;
  const DWORD hSession = m_dwSessionId;
  {
    ScannerLockGuard lock(m_pIScanner, hSession);
    SCANNER_CAPABILITIES caps{};
    // Another holder of the lock (a scan in another process) means: skip.
    if (lock.locked && SUCCEEDED(m_pIScanner->GetScannerCapabilities(hSession, &caps, &dwErr)))
      bResult = WriteDeviceDataValues(hKey, caps, pADF, pADF2, pADF3, pCompression, pPanel, pXPA, pHWProperty, values);
  }
  releaseAll();
  if (!bResult) trace.SetResult(E_FAIL);
  return bResult;
}

// Refines the values from the capability calls, then writes them to DeviceData. The caller must
// hold the scanner lock, and values must arrive zeroed apart from the interface flags, because a
// query that fails simply leaves its entry as it is. Except for caps, pointers to interfaces the
// device lacks may be null.
BOOL CKQwiaMiniDrv::WriteDeviceDataValues(HKEY hKey, const SCANNER_CAPABILITIES& caps, IADF* pADF, IADF2* pADF2,
                                          IADF3* pADF3, ICompression* pCompression, IControlPanel* pPanel, IXPA* pXPA,
                                          IHWProperty* pHWProperty, DWORD* values) {
  DWORD dwErr = 0;
  const DWORD hSession = m_dwSessionId;
  {
    if (caps.wLampWarmupTime == 0) m_bLampOnButton = 1;
    char szModel[17] = {};
    std::memcpy(szModel, caps.byModelNumber, sizeof(caps.byModelNumber));
    WCHAR wszExact[260] = {};
    MultiByteToWideChar(CP_ACP, 0, szModel, -1, wszExact, 260);
    // The list ends at the first zero or after eight entries, and the largest depth wins: 8, 16, 0
    // takes the value from 0 to 8, then to 16, and stops.
    for (int i = 0; i < 8 && caps.byColorBitsPerChannel[i]; ++i)
      if (caps.byColorBitsPerChannel[i] > values[kHWMaxPixelDepth])
        values[kHWMaxPixelDepth] = caps.byColorBitsPerChannel[i];
    values[kHWLegalConfigSupported] = caps.dwMaximumHeight >= 4200;
    values[kHW6ColorScanCapableGlass] = (caps.dwScanModesSupported & 0x8) != 0;
    if (pXPA) {
      XPA_CAPABILITIES xpa{};
      if (SUCCEEDED(pXPA->GetXPACapabilities(hSession, &xpa, &dwErr))) {
        values[kHW6ColorScanCapableTMA] = (xpa.dwScanModesSupported & 0x8) != 0;
        if (m_dwIOType != 5) values[kHWDustAndScratchRemovalCapable] = (xpa.dwScanOptionsSupported & 0x10) != 0;
      }
    }
    if (pADF) {
      ADF_CAPABILITIES adf{};
      // The feeder can only raise this flag; a shorter feeder does not undo what the glass already
      // allows.
      if (SUCCEEDED(pADF->GetADFCapabilities(hSession, &adf, &dwErr)) && adf.dwMaximumHeight >= 4200)
        values[kHWLegalConfigSupported] = 1;
    }
    if (pHWProperty) {
      DWORD dw = 0;
      // The hardware is asked only where the interface exists. If IADF is present but the property
      // answers 0, ADFSupported goes from 1 to 0. An error value of 14 discards the answer even
      // when the call itself succeeded.
      if (values[kADFSupported] == 1 && SUCCEEDED(pHWProperty->GetHWPropValue(hSession, u"ADF", &dw, &dwErr)) &&
          dwErr != 14)
        values[kADFSupported] = dw;
      if (values[kTMASupported] == 1 && SUCCEEDED(pHWProperty->GetHWPropValue(hSession, u"XPA", &dw, &dwErr)) &&
          dwErr != 14)
        values[kTMASupported] = dw;
      LPWSTR pszExact = nullptr;
      if (SUCCEEDED(pHWProperty->GetHWPropString(hSession, u"Exact Model String", &pszExact, &dwErr)) && dwErr != 14 &&
          pszExact) {
        // The plain model text is already in this buffer and serves as the fallback. Clearing it
        // first keeps its tail from showing behind a shorter exact name, and stopping at 259
        // characters keeps the closing zero.
        std::memset(wszExact, 0, sizeof(wszExact));
        for (int i = 0; i < 259 && pszExact[i]; ++i) wszExact[i] = pszExact[i];
      }
      // The string belongs to this code once returned, so it is freed even when its content was
      // not used.
      if (pszExact) CoTaskMemFree(pszExact);
    }
    // The newer feeder interface takes precedence. If it exists but its call fails, the older one
    // is not tried and both duplex values stay 0.
    if (pADF3) {
      ADF3_CAPABILITIES adf3{};
      if (SUCCEEDED(pADF3->GetADF3Capabilities(hSession, &adf3, &dwErr))) {
        values[kADFDuplexSupported] = adf3.dwADFOptionsSupported & 1;
        values[kHasADFDuplexSwitch] = adf3.byHasHWDuplexToggle != 0;
      }
    } else if (pADF2) {
      ADF2_CAPABILITIES adf2{};
      if (SUCCEEDED(pADF2->GetADF2Capabilities(hSession, &adf2, &dwErr)))
        values[kADFDuplexSupported] = adf2.dwADFOptionsSupported & 1;
    }
    if (pCompression) {
      COMPRESSION_CAPABILITIES cc{};
      if (SUCCEEDED(pCompression->GetCompressionCapabilities(hSession, &cc, &dwErr))) {
        values[kHWCompressionTypesSupported] = cc.dwCompressionTypes;
        values[kHWCompressionTypeDefault] = cc.dwDefaultCompressionType;
      }
    }
    // The value is 1 by default and 2 only if the panel reports more than one destination entry:
    // one entry still gives 1, two give 2.
    values[kHasScanButton] = 1;
    if (pPanel) {
      CONTROL_PANEL_CAPABILITIES panel{};
      if (SUCCEEDED(pPanel->GetControlPanelCapabilities(hSession, &panel, &dwErr)) &&
          panel.dwDestinationListEntries > 1)
        values[kHasScanButton] = 2;
    }

    CHKEY deviceData;
    if (deviceData.Open(hKey, "DeviceData", KEY_ALL_ACCESS)) {
      SetString(deviceData.Get(), "ModelString", szModel, 16);
      SetString(deviceData.Get(), "ExactModelString", Narrow(wszExact).c_str());
      for (int i = 0; i < kDeviceValueCount; ++i) SetDword(deviceData.Get(), kDeviceValueNames[i], values[i]);
      // The mark follows the values, so it is set only once the key was open for writing them.
      // Only 1 turns into 2; any other setting, such as 0, stays and makes each start write the
      // values again.
      if (m_dwLoadSettingsOnce == 1) {
        m_dwLoadSettingsOnce = 2;
        SetDword(deviceData.Get(), "LoadSettingsOnce", 2);
      }
    }
  }
  return TRUE;
}

// Loads the default string table if the device reports having one. The lock is taken by hand to
// give it a time limit, so a path added after it must still reach UnlockScanner. If the lock is
// not obtained, the table is left for a later start.
void CKQwiaMiniDrv::EnsureDefaultStringTable() {
  DWORD dwErr = 0;
  // A bounded wait: a holder that never lets go must not stall the service thread.
  if (FAILED(m_pIScanner->LockScanner(m_dwSessionId, 1, kTimeoutStringTableLock, &dwErr))) return;
  if (IStringTable* pTable = Query<IStringTable>(m_pIScanner, IID_IStringTable)) {
    STRINGTABLE_CAPABILITIES caps{};
    if (SUCCEEDED(pTable->GetStringTableCapabilities(m_dwSessionId, &caps, &dwErr)) && caps.byHasStringTable == 1)
      pTable->LoadDefaultStringTable(m_dwSessionId, &dwErr);
    pTable->Release();
  }
  m_pIScanner->UnlockScanner(m_dwSessionId, &dwErr);
}

// Called twice in a start. With bProbe TRUE it changes nothing and returns TRUE only if a
// preference exists that was not applied yet. With FALSE it sends the preference to the scanner,
// which needs m_pIScanner and an open session.
BOOL CKQwiaMiniDrv::ApplyInstantLampWarmupSetting(HKEY hKey, BOOL bProbe) {
  CHRESULT trace("CKQwiaMiniDrv::ApplyInstantLampWarmupSetting", 0, nullptr, 0);
  CLog& log = trace.Log();
  char szDesc[260] = {};
  {
    CHKEY driverKey;
    if (!driverKey.Open(hKey, nullptr, KEY_READ) || !ReadString(driverKey, "DriverDesc", szDesc, sizeof(szDesc)))
      return FALSE;
  }
  char szPath[1100];
  std::snprintf(szPath, sizeof(szPath), "%s\\QOR Settings\\Defaults\\%s\\ScanPreferencesDefaults", m_szInstallRegPath,
                szDesc);
  CHKEY prefs;
  // The 32-bit registry view is named outright, so a 64-bit process finds the same key as a 32-bit
  // one. If the path by driver description is missing, the one by install CLSID is tried.
  if (!prefs.Open(HKEY_LOCAL_MACHINE, szPath, KEY_READ | KEY_WOW64_32KEY)) {
    log.PrintfAt(8, "InstantLampWarmup not found at HKLM \\%s", szPath);
    if (!m_szInstallCLSID[0]) return FALSE;
    std::snprintf(szPath, sizeof(szPath), "Software\\%s\\Lumora\\%s", m_szVendor, m_szInstallCLSID);
    if (!prefs.Open(HKEY_LOCAL_MACHINE, szPath, KEY_READ | KEY_WOW64_32KEY)) {
      log.PrintfAt(8, "InstantLampWarmup not found at HKLM\\%s, exiting", szPath);
      return FALSE;
    }
  }
  char szWanted[260] = {};
  if (!ReadString(prefs, "InstantLampWarmUp", szWanted, sizeof(szWanted))) {
    log.PrintfAt(0x80000000, "Failed to open QOR settings regkey for instant lamp warmup");
    return FALSE;
  }
  // Only the first character counts: "1" gives 1, while "0" or an empty value gives 0.
  const BYTE bWanted = szWanted[0] == '1';
  log.Printf("Registry setting for Instant Lamp Warmup is %d", bWanted);
  CHKEY deviceData;
  if (!deviceData.Open(hKey, "DeviceData", KEY_ALL_ACCESS)) {
    log.PrintfAt(0x80000000, "Failed to open DeviceData key for all access.  Needed for setting lamp warmup state.");
    return FALSE;
  }
  DWORD dwApplied = 0;
  // The presence of this value in DeviceData, whatever it holds, marks the preference as applied.
  // That means "nothing to do" for the probe (FALSE) and "done" for the real call (TRUE).
  if (deviceData.QueryDword("InstantLampWarmUp", &dwApplied)) return !bProbe;
  if (bProbe) return TRUE;
  if (!m_pIScanner) return FALSE;
  log.Printf("First time setting the instant lamp warmup state");
  ILampInstantWarmup* pWarmup = Query<ILampInstantWarmup>(m_pIScanner, IID_ILampInstantWarmup);
  {
    ScannerLockGuard lock(m_pIScanner, m_dwSessionId);
    if (!lock.locked) {
      log.PrintfAt(0x80000000, "Failed to lock scanner");
      SafeRelease(pWarmup);
      return FALSE;
    }
    DWORD dwErr = 0;
    if (pWarmup) {
      log.Printf("Device has a Lamp Warmup interface");
      if (SUCCEEDED(pWarmup->SetLampInstantWarmupState(m_dwSessionId, bWanted, &dwErr))) {
        // The mark is written only after the device accepted the state, so a failed lock or a
        // refused call is tried again at the next start.
        SetDword(deviceData.Get(), "InstantLampWarmUp", bWanted);
        log.Printf("Lamp Warmup state set to %d", bWanted);
      }
    }
  }
  SafeRelease(pWarmup);
  return TRUE;
}
