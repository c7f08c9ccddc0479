// A recording client of callback transfers.
#include <algorithm>
#include <cstring>

#include "lumora/wia_service.h"

namespace lumora {

HRESULT RecordingCallback::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IWiaMiniDrvCallBack)) return E_NOINTERFACE;
  // The reference is counted before the pointer is handed out; the caller releases it.
  AddRef();
  *ppv = static_cast<IWiaMiniDrvCallBack*>(this);
  return S_OK;
}

HRESULT RecordingCallback::MiniDrvCallback(LONG lReason, LONG lStatus, LONG lPercentComplete, LONG lOffset,
                                           LONG lLength, PMINIDRV_TRANSFER_CONTEXT ctx, LONG) {
  std::function<bool(const Message&)> notify;
  Message m{lReason, lStatus, lPercentComplete, lOffset, lLength};
  int n;
  {
    // The lock covers the recording only. The handler is copied out and called after release, so
    // it may itself call Messages or Pages.
    std::lock_guard guard(lock_);
    messages_.push_back(m);
    n = static_cast<int>(messages_.size());
    if (lReason == IT_MSG_DATA && ctx && ctx->pTransferBuffer && lLength > 0 && lOffset >= 0) {
      // Data goes to the last page, so pages_ must not be empty.
      auto& page = pages_.back();
      const std::size_t end = static_cast<std::size_t>(lOffset) + static_cast<std::size_t>(lLength);
      // A page grows to the furthest byte written: offset 100 with length 50 makes it 150 bytes.
      // Gaps are zero, and a repeated offset overwrites.
      if (page.size() < end) page.resize(end);
      std::memcpy(page.data() + lOffset, ctx->pTransferBuffer, static_cast<std::size_t>(lLength));
      if (moveBuffers_ && ctx->lBufferSize > 0) {
        // The old buffer is spoilt so that a driver still writing into it shows.
        std::memset(ctx->pTransferBuffer, 0xCD, static_cast<std::size_t>(ctx->lBufferSize));
        // Earlier buffers are kept, so pointers the driver still holds stay valid.
        buffers_.push_back(std::make_unique<std::vector<BYTE>>(static_cast<std::size_t>(ctx->lBufferSize)));
        ctx->pTransferBuffer = buffers_.back()->data();
      }
    } else if (lReason == IT_MSG_NEW_PAGE) {
      pages_.emplace_back();
    }
    notify = onMessage_;
  }
  bool go = !notify || notify(m);
  // Messages count from 1 whatever their reason: cancelAt_ 3 stops at the third.
  return (!go || cancelled_ || n == cancelAt_) ? S_FALSE : S_OK;
}

std::vector<RecordingCallback::Message> RecordingCallback::Messages() const {
  std::lock_guard guard(lock_);
  return messages_;
}

std::vector<std::vector<BYTE>> RecordingCallback::Pages() const {
  std::lock_guard guard(lock_);
  auto pages = pages_;
  // A new-page message after the last page leaves an empty one, which is dropped; a sole page
  // stays.
  if (pages.size() > 1 && pages.back().empty()) pages.pop_back();
  return pages;
}

}  // namespace lumora
