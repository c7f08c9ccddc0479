/*
 * Answers three COM queries about one scanner family: installed units from the Image class
 * registry key, connected units from the scan manager, and the drivers for one class index. Both
 * enumerations first collect fixed-size records in a vector and then pass them through Hand, so
 * the caller gets a single task allocator block that it must free. The index text in such a record
 * is what GetDriverInfo takes as input. That call leaves the whole lookup to a
 * CNuvaroISISDriverInfo built on the spot and only copies its texts out. Log lines are written
 * only after FinalConstruct has started the log.
 */
#include "CKQScanDriverInfo.h"

#include <cstring>
#include <vector>

#include "CNuvaroISISDriverInfo.h"
#include "DriverInfoLog.h"
#include "scanmanager/ScanManager.h"
#include "win/setupapi.h"
#include "windows.h"

using devcatalog::Log;

namespace {

// Room for an instance name of four characters, as "0000"; a longer name
// (a subkey that is no instance) ends the walk.
constexpr DWORD kIndexRoom = 5;
// Matching starts after the first letter of the family word, so either case of that letter is
// accepted. The closing space makes the model follow at once.
constexpr const char* kFamilyMark = "umora ";
constexpr std::size_t kModelLength = 4;

// The length of -1 makes the conversion include the terminator, so a 16-unit field takes at most
// 15 characters. A text that does not fit fails the conversion and becomes empty rather than cut.
// room must be at least 1.
void Widen(const std::string& text, WCHAR* out, int room) {
  if (!MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, out, room)) out[0] = 0;
  out[room - 1] = 0;
}

// Copies a wide text of at most `from` units into `to` units, ending it.
void CopyWide(WCHAR* to, std::size_t toRoom, const WCHAR* from, std::size_t fromRoom) {
  std::size_t n = 0;
  // Three limits end the copy: the source room, because a full source field may have no
  // terminator; the target room less one unit, kept for the ending zero; and a zero in the source.
  while (n < fromRoom && n + 1 < toRoom && from[n]) {
    to[n] = from[n];
    ++n;
  }
  to[n] = 0;
}

// The records in one block of the task allocator (a block of zero bytes for
// none); null when it cannot be had.
KQ_SCAN_DEVICE_INFO* Hand(const std::vector<KQ_SCAN_DEVICE_INFO>& records) {
  auto* block = static_cast<KQ_SCAN_DEVICE_INFO*>(CoTaskMemAlloc(records.size() * sizeof(KQ_SCAN_DEVICE_INFO)));
  if (block && !records.empty()) std::memcpy(block, records.data(), records.size() * sizeof(KQ_SCAN_DEVICE_INFO));
  return block;
}

// A null out pointer means the caller does not want that text. The string is newly allocated and
// the caller frees it with SysFreeString. An earlier value in *out is overwritten without being
// freed, so callers pass variables that own nothing.
void Put(BSTR* out, const std::string& text) {
  if (!out) return;
  *out = SysAllocString(lumora::AnsiToWide(text.c_str()).c_str());
}

}  // namespace

HRESULT CKQScanDriverInfo::FinalConstruct() {
  // The module handle is used only to read the version for the log header.
  devcatalog::StartLog(_pAtlModule ? _pAtlModule->GetModuleInstance() : nullptr);
  return S_OK;
}

// Walks the instance subkeys in registry order and keeps those whose FriendlyName carries the
// family mark. With no match it still returns S_OK and a count of 0, but the array pointer is then
// a zero-byte block that also has to be freed.
HRESULT CKQScanDriverInfo::EnumKQScanners(ULONG* pdwCount, KQ_SCAN_DEVICE_INFO** ppKQScanDeviceInfo) {
  Log("CKQScanDriverInfo::EnumKQScanners-");
  if (!pdwCount || !ppKQScanDeviceInfo) return E_POINTER;
  *pdwCount = 0;
  *ppKQScanDeviceInfo = nullptr;
  HKEY classKey = SetupDiOpenClassRegKey(&GUID_DEVCLASS_IMAGE, KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS);
  // SetupDiOpenClassRegKey reports failure as INVALID_HANDLE_VALUE, so a test for null alone would
  // miss it.
  if (classKey == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE) || !classKey) {
    Log("SetupDiOpenClassRegKey  FAILED!");
    return E_FAIL;
  }
  std::vector<KQ_SCAN_DEVICE_INFO> records;
  for (DWORD i = 0;; ++i) {
    char index[kIndexRoom] = {};
    // RegEnumKeyExA overwrites room with the length of the name found, so it must be set again on
    // each turn.
    DWORD room = kIndexRoom;
    if (RegEnumKeyExA(classKey, i, index, &room, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY instance = nullptr;
    // An instance that cannot be opened or read is skipped, and the walk goes on with the next
    // index.
    if (RegOpenKeyExA(classKey, index, 0, KEY_QUERY_VALUE, &instance) != ERROR_SUCCESS) continue;
    char name[255] = {};
    // One byte of the zeroed buffer is held back, so a value stored without a terminator still
    // ends. A name over 254 bytes makes the query fail and its instance is skipped.
    DWORD size = sizeof(name) - 1;
    DWORD type = 0;
    LSTATUS rc = RegQueryValueExA(instance, "FriendlyName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
    RegCloseKey(instance);
    if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
    std::string friendly = name;
    std::size_t mark = friendly.find(kFamilyMark);
    if (mark == std::string::npos) continue;
    KQ_SCAN_DEVICE_INFO record{};
    Widen(friendly, record.wszFriendlyName, 256);
    Widen(index, record.wszImageClassIndex, 16);
    // For a name ending in "umora 5130", mark is the position of the "u"; adding the six
    // characters of the mark reaches the "5", and four characters give "5130". A name that ends
    // with the mark gives an empty model, since substr accepts a start equal to the length.
    Widen(friendly.substr(mark + std::strlen(kFamilyMark), kModelLength), record.wszModelNumber, 16);
    records.push_back(record);
  }
  RegCloseKey(classKey);
  KQ_SCAN_DEVICE_INFO* block = Hand(records);
  // The outputs were cleared at the start, so this failure leaves the caller with 0 and null.
  if (!block && !records.empty()) return E_OUTOFMEMORY;
  *pdwCount = static_cast<ULONG>(records.size());
  *ppKQScanDeviceInfo = block;
  return S_OK;
}

// Copies the scan manager's list into this interface's own record layout. Failure to create the
// manager is returned to the caller, while a failed enumeration ends as S_OK with a count of 0 and
// a null array.
HRESULT CKQScanDriverInfo::EnumConnectedKQScanners(ULONG* pdwCount, KQ_SCAN_DEVICE_INFO** ppKQScanDeviceInfo) {
  Log("CKQScanDriverInfo::EnumConnectedKQScanners-");
  if (!pdwCount || !ppKQScanDeviceInfo) return E_POINTER;
  *pdwCount = 0;
  *ppKQScanDeviceInfo = nullptr;
  IScnMgrDeviceList* list = nullptr;
  HRESULT hr =
      CoCreateInstance(CLSID_KQScnMgr, nullptr, CLSCTX_ALL, IID_IScnMgrDeviceList, reinterpret_cast<void**>(&list));
  if (FAILED(hr) || !list) {
    Log("KQScnMgr CoCreateInstance FAILED!");
    // A success code without a pointer must not be passed on as success, so it becomes
    // E_NOINTERFACE.
    return FAILED(hr) ? hr : E_NOINTERFACE;
  }
  USHORT count = 0;
  SCNMGR_DEVICE_INFO* devices = nullptr;
  hr = list->EnumConnectedDevices(&count, &devices);
  // A failed enumeration leaves nothing the caller could trust.
  if (FAILED(hr) || !devices) {
    if (FAILED(hr)) Log("KQScnMgr EnumConnectedDevices FAILED!");
    // With count at 0 the rest of the method never reads devices and takes the same path as for an
    // empty list.
    count = 0;
  }
  std::vector<KQ_SCAN_DEVICE_INFO> records(count);
  if (count) {
    Log("There are %d connected scanners!", count);
    for (USHORT i = 0; i < count; ++i) {
      KQ_SCAN_DEVICE_INFO& r = records[i];
      const SCNMGR_DEVICE_INFO& d = devices[i];
      CopyWide(r.wszModelNumber, 16, d.wszModel, 16);
      CopyWide(r.wszFriendlyName, 256, d.wszName, 256);
      // The source field is read for at most 6 units although the target has 16, so the copy stays
      // inside the manager's record.
      CopyWide(r.wszImageClassIndex, 16, d.wszImageClassIndex, 6);
      Log(" - %d  model <%s>  name <%s>  dev index<%s>!", i, lumora::WideToAnsi(r.wszModelNumber).c_str(),
          lumora::WideToAnsi(r.wszFriendlyName).c_str(), lumora::WideToAnsi(r.wszImageClassIndex).c_str());
    }
  } else {
    Log("There are no connected scanners!");
  }
  // The texts are already copied into records, so the manager's array can go. CoTaskMemFree
  // accepts null, which lets all outcomes of the enumeration share this line.
  CoTaskMemFree(devices);
  list->Release();
  if (count) {
    KQ_SCAN_DEVICE_INFO* block = Hand(records);
    if (!block) return E_OUTOFMEMORY;
    *pdwCount = count;
    *ppKQScanDeviceInfo = block;
  }
  return S_OK;
}

HRESULT CKQScanDriverInfo::GetDriverInfo(BSTR bstrImageClassIndex, BSTR* bstrISISDriverName,
                                         BSTR* bstrISISScanDescription, LONG* VRSDriverInstalled,
                                         BSTR* bstrVRS_ISISDriverName, BSTR* bstrVRS_ISISScanDescription,
                                         BSTR* bstrScannerModel) {
  Log("-- CKQScanDriverInfo::GetDriverInfo");
  // S_OK here and after a failed lookup means the result code tells the caller nothing. The caller
  // has to preset its outputs and see whether they changed.
  if (!bstrImageClassIndex) return S_OK;
  std::string index = lumora::WideToAnsi(bstrImageClassIndex);
  Log("Image class index <%s>", index.c_str());
  CNuvaroISISDriverInfo info(index);
  if (!info.IsInitialized()) {
    Log("CNuvaroISISDriverInfo Init  FAILED!");
    Log("GetDriverInfo FAILED!");
    return S_OK;
  }
  // From here each non-null output is written, even when no VRS driver was found; its two texts
  // may then be empty strings with the flag at 0.
  Put(bstrISISDriverName, info.ISISDriverName());
  Put(bstrISISScanDescription, info.ISISScanDescription());
  if (VRSDriverInstalled) *VRSDriverInstalled = info.VRSInstalled();
  Put(bstrVRS_ISISDriverName, info.VRSDriverName());
  Put(bstrVRS_ISISScanDescription, info.VRSScanDescription());
  Put(bstrScannerModel, info.Model());
  Log("ISIS Driver Name <%s>", info.ISISDriverName().c_str());
  Log("ISIS Scan Description <%s>", info.ISISScanDescription().c_str());
  Log("CKQScanDriverInfo::GetDriverInfo - completed!");
  return S_OK;
}
