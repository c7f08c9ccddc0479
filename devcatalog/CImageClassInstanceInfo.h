// One instance of the Image device class, read-only: its keys and the model
// of the scanner behind it.
#pragma once

#include <string>

#include "win/com.h"
#include "windows.h"

class CImageClassInstanceInfo {
 public:
  // Opens the Image class key, the instance subkey `index` and its
  // DeviceData subkey; a failure is logged and leaves the keys closed.
  explicit CImageClassInstanceInfo(const std::string& index);
  ~CImageClassInstanceInfo();
  CImageClassInstanceInfo(const CImageClassInstanceInfo&) = delete;
  CImageClassInstanceInfo& operator=(const CImageClassInstanceInfo&) = delete;

  // The model: DeviceData's ModelString, else the scan manager's, and for
  // the 5620 family the sheet feeder's. FALSE when none was found.
  BOOL GetModelString(std::string* model);

 private:
  BOOL GetModelStringValue();
  BOOL ModelFromScanManager();

  std::string m_strModel;
  std::string m_strIndex;
  HKEY m_hInstanceKey = nullptr;
  HKEY m_hDeviceDataKey = nullptr;
};
