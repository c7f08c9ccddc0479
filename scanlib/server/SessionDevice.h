// The device control layer of one session: every scanner object of the
// process that opens the device uses this one connected scan-control object,
// and each dispatcher call runs alone on it.
#pragma once

#include <memory>

#include "windows.h"
#include "zsc_wire.h"

// What a method reads of the host status after a dispatcher call.
struct DEVICE_REPLY {
  DWORD dwHostError;     // 0, or a host error code 0x1001 to 0x101A
  BYTE bySensorStatus;   // feeder sensors
  BYTE byButtonStatus;   // bit i: button i pressed
  BYTE byBusy;           // non-zero while the device is working
  BYTE byPanelCount;     // the number the front panel shows
  DWORD dwBytes;         // bytes an image read delivered
};

class CSessionDevice {
 public:
  CSessionDevice();
  ~CSessionDevice();
  CSessionDevice(const CSessionDevice&) = delete;
  CSessionDevice& operator=(const CSessionDevice&) = delete;

  // One host command through the dispatcher: TRUE exactly when the host
  // error code is 0. pIn carries a write's data, pOut receives a read's.
  BOOL Dispatch(const zsc::ZCLVndCmd& cmd, const void* pIn, void* pOut, DEVICE_REPLY* pReply);
  // Routes status, lamp, gamma and parameter requests to the device again
  // (the scanner initialisation).
  void SetCommandFlags();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_pImpl;
};
