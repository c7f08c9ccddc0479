// The devices of the Windows Image class (scanners and cameras), present or
// not, walked with an enumeration that skips holes in the list.
#pragma once

#include "win/setupapi.h"

class CLogger;

class CDriverCalls {
 public:
  CDriverCalls();
  virtual ~CDriverCalls();
  CDriverCalls(const CDriverCalls&) = delete;
  CDriverCalls& operator=(const CDriverCalls&) = delete;

  // The next device; false at the end of the list (the next call starts over).
  bool EnumImagingDevices(SP_DEVINFO_DATA* device, bool logging, CLogger* log);
  // The device's image-class instance number ("0000"), from its driver key
  // name; false when it does not fit in outSize bytes with its NUL.
  bool GetDriverInstance(SP_DEVINFO_DATA* device, char* out, DWORD outSize, bool logging, CLogger* log);
  bool GetFriendlyName(SP_DEVINFO_DATA* device, char* out, DWORD outSize, bool logging, CLogger* log);

 private:
  HDEVINFO m_hImagingKey;
  DWORD m_idx;
};
