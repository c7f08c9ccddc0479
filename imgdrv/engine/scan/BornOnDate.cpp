/*
 * Keeps a scanner's born-on date in two stores, a registry value named after the model number and
 * a variable in the scanner's NVRAM, and converts between their bit layouts, a packed form and a
 * date code. A read takes the raw value, decodes it and checks its ranges, so a value out of range
 * counts as no date. syncDates carries a valid date from one store to the other and starts from
 * today's date when neither has one. The object holds its own reference on the NVRAM interface
 * until it is destroyed.
 */
#include "scan/BornOnDate.h"

#include <cstdio>

#include "windows.h"

namespace {

constexpr const char* kBornOnKey = "SOFTWARE\\Orvane\\BOD";
constexpr DWORD kBornOnVariable = 8;

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month indexes the table unchecked, so the date must have passed IsValidBornOnDate. The leap
// day counts from March on: 1 March 2008 is 59 + 1 + 1 = 61.
int DayOfYear(const BORN_ON_DATE& d) {
  static constexpr int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  return kDaysBefore[d.month - 1] + d.day + (d.month > 2 && IsLeapYear(d.year) ? 1 : 0);
}

BORN_ON_DATE Today() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  return {st.wYear, st.wMonth, st.wDay};
}

}  // namespace

bool IsValidBornOnDate(const BORN_ON_DATE& d) {
  return d.year >= 2000 && d.year <= 2100 && d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= 31;
}

BORN_ON_DATE DecodeRegistryDate(DWORD v) {
  // 17 June 2007 is 0x061107D7 in this form: month 6, day 0x11, year 0x07D7.
  return {static_cast<int>(v & 0xFFFF), static_cast<int>(v >> 24), static_cast<int>((v >> 16) & 0xFF)};
}

DWORD EncodeRegistryDate(const BORN_ON_DATE& d) {
  return (static_cast<DWORD>(d.year) & 0xFFFF) | (static_cast<DWORD>(d.day) & 0xFF) << 16 |
         (static_cast<DWORD>(d.month) & 0xFF) << 24;
}

BORN_ON_DATE DecodeDeviceDate(DWORD v) {
  // The same 17 June 2007 is 0x07D71106 here, so the two decoders must not be exchanged.
  return {static_cast<int>(v >> 16), static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF)};
}

DWORD EncodeDeviceDate(const BORN_ON_DATE& d) {
  return (static_cast<DWORD>(d.month) & 0xFF) | (static_cast<DWORD>(d.day) & 0xFF) << 8 |
         (static_cast<DWORD>(d.year) & 0xFFFF) << 16;
}

DWORD PackBornOnDate(const BORN_ON_DATE& d) {
  // With year, month and day from high to low, a later date is always a larger number; 17 June
  // 2007 gives 0x07D70611.
  return static_cast<DWORD>(d.year) * 65536 + static_cast<DWORD>(d.month) * 256 + static_cast<DWORD>(d.day);
}

std::string BornOnDateCode(const BORN_ON_DATE& d) {
  char buf[32];
  snprintf(buf, sizeof(buf), "%02d%03d", d.year - 1990, DayOfYear(d));
  return buf;
}

CKQSWBornOnDate::CKQSWBornOnDate(const char* pszModelNumber, INVRAMWrapper* pNVRAM, DWORD hSession)
    : m_modelNumber(pszModelNumber ? pszModelNumber : ""), m_pNVRAM(pNVRAM), m_hSession(hSession) {
  // A null interface is allowed: the registry half still works, and device reads and writes return
  // false.
  if (m_pNVRAM) m_pNVRAM->AddRef();
}

CKQSWBornOnDate::~CKQSWBornOnDate() {
  if (m_pNVRAM) m_pNVRAM->Release();
}

bool CKQSWBornOnDate::ReadRegistry(BORN_ON_DATE* pDate) const {
  HKEY hKey = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kBornOnKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS) return false;
  BYTE value[256] = {};
  DWORD cb = sizeof(value);
  DWORD type = 0;
  LONG rc = RegQueryValueExA(hKey, m_modelNumber.c_str(), nullptr, &type, value, &cb);
  RegCloseKey(hKey);
  // The value's type is not looked at; its first four bytes are taken low byte first, the order in
  // which WriteRegistry's REG_DWORD is stored.
  if (rc != ERROR_SUCCESS || cb < 4) return false;
  DWORD v = static_cast<DWORD>(value[0]) | static_cast<DWORD>(value[1]) << 8 | static_cast<DWORD>(value[2]) << 16 |
            static_cast<DWORD>(value[3]) << 24;
  *pDate = DecodeRegistryDate(v);
  return IsValidBornOnDate(*pDate);
}

bool CKQSWBornOnDate::WriteRegistry(const BORN_ON_DATE& d) const {
  HKEY hKey = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kBornOnKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      &hKey, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  DWORD v = EncodeRegistryDate(d);
  LONG rc = RegSetValueExA(hKey, m_modelNumber.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
  RegCloseKey(hKey);
  return rc == ERROR_SUCCESS;
}

bool CKQSWBornOnDate::ReadDeviceValue(DWORD* pdwValue) const {
  DWORD dwError = 0;
  return m_pNVRAM && SUCCEEDED(m_pNVRAM->GetNVRAMValue(m_hSession, kBornOnVariable, pdwValue, &dwError));
}

bool CKQSWBornOnDate::ReadDevice(BORN_ON_DATE* pDate) const {
  DWORD v = 0;
  if (!ReadDeviceValue(&v)) return false;
  *pDate = DecodeDeviceDate(v);
  if (pDate->year == 0 && pDate->month == 0 && pDate->day == 0) return false;  // not set
  return IsValidBornOnDate(*pDate);
}

bool CKQSWBornOnDate::WriteDevice(const BORN_ON_DATE& d) const {
  if (!m_pNVRAM) return false;
  DWORD form = EncodeDeviceDate(d);
  // A store narrower than the value (three bytes) never reads back valid;
  // writing the same bytes again at every start only wears the NVRAM.
  DWORD stored = 0;
  // For 17 June 2007 a three-byte store gives back 0x00D71106, whose year 215 fails the range
  // check. syncDates then finds no device date and comes here again, and the masked comparison
  // stops the repeated write.
  if (ReadDeviceValue(&stored) && (stored == form || stored == (form & 0x00FFFFFF))) return true;
  DWORD dwError = 0;
  return SUCCEEDED(m_pNVRAM->SetNVRAMValue(m_hSession, kBornOnVariable, form, &dwError));
}

bool CKQSWBornOnDate::syncDates() {
  BORN_ON_DATE r{}, d{};
  bool bRegistry = ReadRegistry(&r);
  bool bDevice = ReadDevice(&d);
  if (bDevice) return WriteRegistry(d);
  if (bRegistry) return WriteDevice(r);
  BORN_ON_DATE today = Today();
  // The clock is checked before either store is touched. The registry goes first, so if that write
  // fails the NVRAM stays as it was.
  if (!IsValidBornOnDate(today)) return false;
  if (!WriteRegistry(today)) return false;
  return WriteDevice(today);
}

bool CKQSWBornOnDate::getDate(DWORD* pdwPacked) {
  // Cleared first, so the caller gets 0 and not an old value when the read fails.
  if (pdwPacked) *pdwPacked = 0;
  BORN_ON_DATE d{};
  if (!ReadDevice(&d)) return false;
  if (pdwPacked) *pdwPacked = PackBornOnDate(d);
  return true;
}

bool CKQSWBornOnDate::getDeviceDateCode(std::string* pCode) {
  BORN_ON_DATE d{};
  if (!ReadDevice(&d)) return false;
  if (pCode) *pCode = BornOnDateCode(d);
  return true;
}

// Fills in today's date only where the registry has no valid one; the NVRAM is neither read nor
// written.
bool CKQSWBornOnDate::initRegistryDate() {
  BORN_ON_DATE r{};
  if (ReadRegistry(&r)) return true;
  WriteRegistry(Today());
  return true;
}

bool CKQSWBornOnDate::getRegistryDateCode(std::string* pCode) {
  BORN_ON_DATE r{};
  if (!ReadRegistry(&r)) return false;
  if (pCode) *pCode = BornOnDateCode(r);
  return true;
}
