// Pages kept whole or not at all, written while the scan runs so that a write
// failure stops the feeder before more sheets go through.
#include "scan_pages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace lumora::cli {
namespace {

// Enough of a page's start for its info header and palette.
constexpr std::size_t kHeadBytes = 2048;

}  // namespace

CPageFile* CScanPages::BeginPage() {
  m_pPage = std::make_unique<CPageFile>(m_name(++m_nBegun));
  if (m_pPage->Open()) return m_pPage.get();
  WriteFailed();
  return nullptr;
}

void CScanPages::EndPage(bool whole, bool began) {
  if (!m_pPage) return;
  std::unique_ptr<CPageFile> page = std::move(m_pPage);
  if (!whole) {
    page->Discard();
    if (began) m_nCut = m_nBegun;
    return;
  }
  if (!page->Commit()) {
    m_strWriteError = "cannot write " + page->Path() + ": " + SystemErrorText(page->Error());
    return;
  }
  m_kept.push_back(page->Path());
  // The name goes out only once the file holds the whole page.
  std::printf("%s\n", page->Path().c_str());
  std::fflush(stdout);
}

void CScanPages::WriteFailed() {
  if (!m_pPage) return;
  m_strWriteError = "cannot write " + m_pPage->Path() + ": " + SystemErrorText(m_pPage->Error());
  m_pPage->Discard();
  m_pPage.reset();
}

std::string CScanPages::Account() const {
  std::string text = m_kept.empty() ? "no page was kept" : "kept ";
  for (std::size_t i = 0; i < m_kept.size(); ++i) text += (i ? ", " : "") + m_kept[i];
  if (m_nCut)
    text += "; page " + std::to_string(m_nCut) + " (" + m_name(m_nCut) + ") was cut short and is not kept";
  return text;
}

HRESULT CPageWriter::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IWiaMiniDrvCallBack)) return E_NOINTERFACE;
  *ppv = static_cast<IWiaMiniDrvCallBack*>(this);
  return S_OK;
}

HRESULT CPageWriter::MiniDrvCallback(LONG lReason, LONG, LONG lPercentComplete, LONG lOffset, LONG lLength,
                                     PMINIDRV_TRANSFER_CONTEXT ctx, LONG) {
  if (lReason == IT_MSG_NEW_PAGE) {
    EndPage();
  } else if (lReason == IT_MSG_DATA && ctx && ctx->pTransferBuffer && lLength > 0 && lOffset >= 0) {
    CPageFile* page = m_pPages->Current();
    if (!page && !m_pPages->HasWriteError()) {
      m_head.clear(), m_qwContiguous = m_qwEnd = 0;
      page = m_pPages->BeginPage();
    }
    if (!page) return S_FALSE;
    const auto at = static_cast<std::uint64_t>(lOffset), end = at + static_cast<std::uint64_t>(lLength);
    if (at < kHeadBytes) {
      if (m_head.size() < std::min<std::uint64_t>(end, kHeadBytes)) m_head.resize(std::min<std::uint64_t>(end, kHeadBytes));
      std::memcpy(m_head.data() + at, ctx->pTransferBuffer, std::min<std::uint64_t>(end, kHeadBytes) - at);
    }
    // Room for the file header goes before the driver's bytes.
    if (!page->WriteAt(14 + at, ctx->pTransferBuffer, static_cast<std::size_t>(lLength))) {
      m_pPages->WriteFailed();
      return S_FALSE;
    }
    if (at <= m_qwContiguous) m_qwContiguous = std::max(m_qwContiguous, end);
    m_qwEnd = std::max(m_qwEnd, end);
  }
  if (m_pPages->HasWriteError()) return S_FALSE;
  return m_keepGoing(lPercentComplete) ? S_OK : S_FALSE;
}

void CPageWriter::EndPage() {
  CPageFile* page = m_pPages->Current();
  if (!page) return;
  // Whole: every byte the headers promise came, in one run, and no more.
  const DIB_LAYOUT dib = DibLayout(m_head.data(), m_head.size());
  const bool whole = dib.qwTotal && m_qwContiguous == dib.qwTotal && m_qwEnd == dib.qwTotal;
  if (whole) {
    BYTE header[14];
    BmpFileHeader(m_head.data(), dib.qwTotal, header);
    if (!page->WriteAt(0, header, sizeof header)) return m_pPages->WriteFailed();
  }
  // A page that brought no row (a header alone) was not cut: nothing of it was scanned.
  m_pPages->EndPage(whole, m_qwEnd > dib.qwHeaders);
}

}  // namespace lumora::cli
