// The session's device layer: one scan-control object, reached only through
// the dispatcher, one call at a time.
#include "SessionDevice.h"

#include <mutex>

#include "ZEMScanCtrl.h"

struct CSessionDevice::Impl {
  std::mutex lock;  // a process lock admits every thread of the process
  CZEMScanCtrl ctrl;
};

CSessionDevice::CSessionDevice() : m_pImpl(std::make_unique<Impl>()) {}
CSessionDevice::~CSessionDevice() = default;

BOOL CSessionDevice::Dispatch(const zsc::ZCLVndCmd& cmd, const void* pIn, void* pOut, DEVICE_REPLY* pReply) {
  ZSC_Status st{};
  BOOL bOk;
  {
    std::lock_guard guard(m_pImpl->lock);
    bOk = ZEMFlowCtrl(&m_pImpl->ctrl, &cmd, const_cast<void*>(pIn), pOut, &st);
  }
  pReply->dwHostError = st.dwLastErr;
  pReply->bySensorStatus = st.bySensorStatus;
  pReply->byButtonStatus = st.byButtonStatus;
  pReply->byBusy = st.byPageCountCase;
  pReply->byPanelCount = st.byBlockLineCase;
  pReply->dwBytes = st.dwSideB_TotalLines;
  return bOk;
}

void CSessionDevice::SetCommandFlags() {
  std::lock_guard guard(m_pImpl->lock);
  m_pImpl->ctrl.SetFlag_CmdForNuvaro(TRUE);
  m_pImpl->ctrl.SetFlag_CmdForFW(TRUE);
}
