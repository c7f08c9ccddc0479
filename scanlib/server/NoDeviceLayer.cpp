// The session's device layer while none is built in: it answers as an
// unconnected scan-control object does, so sessions without a device work
// and every device command fails as "no device".
#include "SessionDevice.h"

struct CSessionDevice::Impl {};

CSessionDevice::CSessionDevice() = default;
CSessionDevice::~CSessionDevice() = default;

BOOL CSessionDevice::Dispatch(const zsc::ZCLVndCmd& cmd, const void*, void*, DEVICE_REPLY* pReply) {
  *pReply = {};
  if (cmd.byDTC == 1 || cmd.byDTC == 29) return TRUE;  // initialise and terminate need no device
  pReply->dwHostError = cmd.byDTC == 2 ? 0x100A : 0x1002;
  return FALSE;
}

void CSessionDevice::SetCommandFlags() {}
