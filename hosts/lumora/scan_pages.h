// The pages of one lumora scan as they arrive: each written to its file while
// the driver delivers it, kept only when whole, and the account of which
// pages were kept and which one was cut for the scan's last word.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "page_file.h"
#include "win/wia.h"

namespace lumora::cli {

class CScanPages {
 public:
  explicit CScanPages(std::function<std::string(int)> name) : m_name(std::move(name)) {}

  // The next page's file, opened; null (the reason kept) when it cannot be made.
  CPageFile* BeginPage();
  CPageFile* Current() { return m_pPage.get(); }
  // Ends the page in hand: renamed to its name and printed when whole is
  // set, else removed and counted as the page that was cut (if it began).
  void EndPage(bool whole, bool began = true);
  // A write of the page in hand failed: it is removed and the reason kept.
  void WriteFailed();

  const std::vector<std::string>& Kept() const { return m_kept; }
  bool HasWriteError() const { return !m_strWriteError.empty(); }
  // "cannot write NAME: REASON"
  const std::string& WriteError() const { return m_strWriteError; }
  // The page that was cut (from 1), 0 when none was.
  int CutPage() const { return m_nCut; }
  // Which pages are kept and which one was cut, as one line.
  std::string Account() const;

 private:
  std::function<std::string(int)> m_name;
  std::unique_ptr<CPageFile> m_pPage;
  int m_nBegun = 0, m_nCut = 0;
  std::vector<std::string> m_kept;
  std::string m_strWriteError;
};

// A callback transfer's client: the driver's rows go straight into the page's
// file, the page is judged at the driver's end of page (and at the end of the
// transfer). Answers stop once a write fails or keepGoing says so.
class CPageWriter final : public IWiaMiniDrvCallBack {
 public:
  CPageWriter(CScanPages* pages, std::function<bool(LONG percent)> keepGoing)
      : m_pPages(pages), m_keepGoing(std::move(keepGoing)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }  // lives on the caller's stack
  HRESULT STDMETHODCALLTYPE MiniDrvCallback(LONG lReason, LONG lStatus, LONG lPercentComplete, LONG lOffset,
                                            LONG lLength, PMINIDRV_TRANSFER_CONTEXT pTranCtx,
                                            LONG lReserved) override;
  // The end of the transfer: a page still in hand is judged.
  void Finish() { EndPage(); }

 private:
  void EndPage();

  CScanPages* m_pPages;
  std::function<bool(LONG)> m_keepGoing;
  std::vector<BYTE> m_head;  // the page's first bytes, for its headers
  std::uint64_t m_qwContiguous = 0, m_qwEnd = 0;
};

}  // namespace lumora::cli
