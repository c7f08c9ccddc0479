// The scanner's born-on date, kept in the computer's registry and in the
// scanner's NVRAM, and its five-digit date code.
#pragma once

#include <string>

#include "ScannerInterfaces.h"

struct BORN_ON_DATE {
  int year;   // 2000 to 2100
  int month;  // 1 to 12
  int day;    // 1 to 31, not checked against the month
};

bool IsValidBornOnDate(const BORN_ON_DATE& d);
// Registry form: bits 0-15 year, 16-23 day, 24-31 month.
BORN_ON_DATE DecodeRegistryDate(DWORD v);
DWORD EncodeRegistryDate(const BORN_ON_DATE& d);
// Device form (NVRAM variable 8): bits 0-7 month, 8-15 day, 16-31 year.
BORN_ON_DATE DecodeDeviceDate(DWORD v);
DWORD EncodeDeviceDate(const BORN_ON_DATE& d);
// What callers get: bits 16-31 year, 8-15 month, 0-7 day.
DWORD PackBornOnDate(const BORN_ON_DATE& d);
// The year minus 1990 in at least two digits, then the day of the year in
// three: 17 June 2007 is "17168".
std::string BornOnDateCode(const BORN_ON_DATE& d);

class CKQSWBornOnDate {
 public:
  CKQSWBornOnDate(const char* pszModelNumber, INVRAMWrapper* pNVRAM, DWORD hSession);
  virtual ~CKQSWBornOnDate();
  CKQSWBornOnDate(const CKQSWBornOnDate&) = delete;
  CKQSWBornOnDate& operator=(const CKQSWBornOnDate&) = delete;

  // Makes the registry and the scanner agree; the scanner's date wins.
  virtual bool syncDates();
  virtual bool getDate(DWORD* pdwPacked);
  virtual bool getDeviceDateCode(std::string* pCode);
  virtual bool initRegistryDate();
  virtual bool getRegistryDateCode(std::string* pCode);

 private:
  bool ReadRegistry(BORN_ON_DATE* pDate) const;
  bool WriteRegistry(const BORN_ON_DATE& d) const;
  // The raw value of variable 8, whether or not it holds a valid date.
  bool ReadDeviceValue(DWORD* pdwValue) const;
  bool ReadDevice(BORN_ON_DATE* pDate) const;
  bool WriteDevice(const BORN_ON_DATE& d) const;

  std::string m_modelNumber;
  INVRAMWrapper* m_pNVRAM;
  DWORD m_hSession;
};
