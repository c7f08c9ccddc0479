/*
 * Finds the model of one Image class device, from the registry if it can and otherwise from the
 * scanner itself. The constructor opens the registry keys and the destructor closes them; between
 * the two, GetModelString tries the stored value first and then the scan manager. Both sources
 * leave their answer in m_strModel, which is copied out only on success. A stored or reported 5620
 * names just the family, so it leads on to a locked scanner session in which the feeder's part
 * number picks the model.
 */
#include "CImageClassInstanceInfo.h"

#include <cstring>

#include "DriverInfoLog.h"
#include "lumora/fixed_text.h"
#include "ScannerInterfaces.h"
#include "scanmanager/ScanManager.h"
#include "win/setupapi.h"
#include "win/strings.h"

using devcatalog::Log;
using devcatalog::ScannerErrorText;

namespace {

// The 5620 family: its sheet feeder's part number tells the model.
struct FeederModel {
  const char* partNumber;
  const char* model;
};
// Matched whole and without regard to case: K2216A gives 5650, while a part number not listed
// leaves the model at 5620.
constexpr FeederModel kFeederModels[] = {
    {"K2217A", "5690"},
    {"K2216A", "5650"},
    {"K2217B", "5670"},
};
constexpr const char* kFeederFamily = "5620";

// Accepts null and clears the caller's pointer, so the failure paths can call it whether or not an
// interface came back.
template <class T>
void ReleaseOf(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

}  // namespace

// A failure here does not make the object useless: the keys stay null, the registry lookup is
// skipped, and m_strIndex still serves the scan manager. The class key is needed only to reach the
// instance key, so it is closed at the end.
CImageClassInstanceInfo::CImageClassInstanceInfo(const std::string& index) : m_strIndex(index) {
  HKEY classKey = SetupDiOpenClassRegKey(&GUID_DEVCLASS_IMAGE, KEY_QUERY_VALUE);
  if (classKey == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE) || !classKey) {
    Log("SetupDiOpenClassRegKey  FAILED!");
    return;
  }
  if (RegOpenKeyExA(classKey, m_strIndex.c_str(), 0, KEY_QUERY_VALUE, &m_hInstanceKey) != ERROR_SUCCESS) {
    m_hInstanceKey = nullptr;
    Log("RegOpenKeyEx of hImageClassKey  FAILED!");
    Log("\tImage class index <%s>", m_strIndex.c_str());
  } else if (RegOpenKeyExA(m_hInstanceKey, "DeviceData", 0, KEY_QUERY_VALUE, &m_hDeviceDataKey) != ERROR_SUCCESS) {
    m_hDeviceDataKey = nullptr;
    Log("Registry query for DeviceData FAILED!");
  }
  RegCloseKey(classKey);
}

CImageClassInstanceInfo::~CImageClassInstanceInfo() {
  if (m_hDeviceDataKey) RegCloseKey(m_hDeviceDataKey);
  if (m_hInstanceKey) RegCloseKey(m_hInstanceKey);
}

// On FALSE the caller's string is untouched, even where m_strModel has already been changed.
BOOL CImageClassInstanceInfo::GetModelString(std::string* model) {
  Log("-- CImageClassInstanceInfo::GetModelString");
  if (!GetModelStringValue()) return FALSE;
  *model = m_strModel;
  return TRUE;
}

BOOL CImageClassInstanceInfo::GetModelStringValue() {
  Log("-- CImageClassInstanceInfo::GetModelStringValue");
  char value[128] = {};
  // One byte is held back so that the zeroed buffer ends the string even if the stored data has no
  // terminator. A longer value makes the query fail and sends the lookup to the scan manager.
  DWORD size = sizeof(value) - 1;
  DWORD type = 0;
  if (m_hDeviceDataKey &&
      RegQueryValueExA(m_hDeviceDataKey, "ModelString", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) ==
          ERROR_SUCCESS &&
      type == REG_SZ && value[0] && _stricmp(value, kFeederFamily) != 0) {
    m_strModel = value;
    Log("Found ModelString in registry!");
    return TRUE;
  }
  Log("ModelString not found in registry or model no. is 5620!  Trying KQ scan manager.");
  return ModelFromScanManager();
}

BOOL CImageClassInstanceInfo::ModelFromScanManager() {
  // The index keys the scan manager's record: one that does not fit is no
  // index of an instance, and an emptied or cut one could name another.
  WCHAR index[16] = {};
  // The -1 counts the terminator too, so an index of up to 15 characters fits.
  if (!MultiByteToWideChar(CP_ACP, 0, m_strIndex.c_str(), -1, index, 16)) {
    Log("Image class index <%s> is too long!", m_strIndex.c_str());
    return FALSE;
  }
  // COM must already be initialised on the calling thread, as nothing here does it.
  IKQScnMgr* manager = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_KQScnMgr, nullptr, CLSCTX_ALL, IID_IKQScnMgr, reinterpret_cast<void**>(&manager));
  if (FAILED(hr) || !manager) {
    Log("KQScnMgr CoCreateInstance FAILED!");
    return FALSE;
  }
  SCNMGR_DEVICE_INFO device{};
  IScanner* scanner = nullptr;
  hr = manager->GetScannerInterfaceByIndex(index, &device, &scanner);
  if (FAILED(hr) || !scanner) {
    Log("KQScnMgr GetScannerInterfaceByIndex  FAILED!");
    ReleaseOf(scanner);
    ReleaseOf(manager);
    return FALSE;
  }
  // Checked before the conversion, since a model that fills its field has no terminator to stop
  // at.
  if (!lumora::EndsInField(device.wszModel)) {
    Log("KQScnMgr Scanner Model does not end in its field!");
    ReleaseOf(scanner);
    ReleaseOf(manager);
    return FALSE;
  }
  m_strModel = lumora::WideToAnsi(device.wszModel);
  Log("KQScnMgr Scanner Model <%s>!", m_strModel.c_str());

  // Any model but 5620 is final here, with no session opened.
  BOOL found = !m_strModel.empty();
  if (m_strModel == kFeederFamily) {
    // For the family number the answer counts only once the scanner is locked; a failed open or
    // lock makes the whole lookup FALSE.
    found = FALSE;
    DWORD session = 0;
    DWORD error = 0;
    // A device name that fills its field without ending was cut: no session on it.
    hr = lumora::EndsInField(device.wszDevName)
             ? scanner->OpenScannerSession(device.wszDevName, device.wDevIOType, &session, &error)
             : E_INVALIDARG;
    if (FAILED(hr)) {
      Log("OpenScannerSession FAILED!  [0x%08x]\r\n   %s", static_cast<unsigned>(hr), ScannerErrorText(error));
    } else {
      // Cleared first because the lock is judged by error as well as by hr, and a value left by
      // the open would look like a failed lock.
      error = 0;
      hr = scanner->LockScanner(session, T_LOCK_PROCESS, 30000, &error);
      if (FAILED(hr) || error) {
        // Only the logged number differs for a network scanner.
        DWORD logged = device.wDevIOType == SCNMGR_IO_NETWORK ? 18 : error;
        Log("LockScanner FAILED!  [%d]", static_cast<int>(logged));
      } else {
        IADF2* feeder = nullptr;
        found = TRUE;  // without a feeder interface the model stays 5620
        if (SUCCEEDED(scanner->QueryInterface(IID_IADF2, reinterpret_cast<void**>(&feeder))) && feeder) {
          ADF2_CAPABILITIES caps{};
          error = 0;
          hr = feeder->GetADF2Capabilities(session, &caps, &error);
          if (FAILED(hr)) {
            Log("GetADF2Capabilities FAILED!\r\n   %s", ScannerErrorText(error));
            found = FALSE;
          } else if (caps.byHasADF) {
            // The extra zero byte ends the text even when the part number fills its whole field.
            char part[sizeof(caps.byModelNumber) + 1] = {};
            std::memcpy(part, caps.byModelNumber, sizeof(caps.byModelNumber));
            for (const auto& m : kFeederModels) {
              if (_stricmp(part, m.partNumber) == 0) m_strModel = m.model;
            }
          }
          ReleaseOf(feeder);
        }
        // Undone in reverse order: the feeder interface, the lock, then the session. The unlock
        // runs only after a successful lock, the close after every successful open.
        scanner->UnlockScanner(session, &error);
      }
      scanner->CloseScannerSession(session, &error);
    }
  }
  ReleaseOf(scanner);
  ReleaseOf(manager);
  return found;
}
