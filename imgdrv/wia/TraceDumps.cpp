// Detail lines of the acquisition's trace.
#include "TraceDumps.h"

#include <cstdio>
#include <string>

namespace {

// Writes a transfer context and a bitmap header to the trace, one line per field, at the detail
// level set here. Both dump functions ask the log first whether that level is on and return at
// once if not, so no text is built for nothing. Field and Pointer format the context's lines and
// share NameColumn for the alignment. Nothing is changed in the structures that are dumped.
constexpr DWORD kDetail = 0x10;
constexpr char kRule[] = "WIA_PMDTC : ----------------------------------------------";

// The name column: padded to 17, or (for the few fields that always were
// written so) a tab and a run of blanks.
std::string NameColumn(const char* pszName, int nBlanksAfterTab) {
  if (nBlanksAfterTab) return std::string(pszName) + "\t" + std::string(static_cast<size_t>(nBlanksAfterTab), ' ');
  std::string s(pszName);
  // Pads but never cuts: "lSize" gets 12 blanks, while "bClassDrvAllocBuf" with its 17 characters
  // stays as it is.
  if (s.size() < 17) s.resize(17, ' ');
  return s;
}

// Takes long long so that one %lld fits the differing integer types of the fields. The string from
// NameColumn lives until the log call has ended, which keeps its c_str valid.
void Field(CLog& log, const char* pszName, long long value, int nBlanks = 0) {
  log.PrintfAt(kDetail, "WIA_PMDTC : pmdtc->%s\t= %lld", NameColumn(pszName, nBlanks).c_str(), value);
}

void Pointer(CLog& log, const char* pszName, const void* p, int nBlanks = 0) {
  log.PrintfAt(kDetail, "WIA_PMDTC : pmdtc->%s\t= %p", NameColumn(pszName, nBlanks).c_str(), p);
}

}  // namespace

void DumpTransferContext(CLog& log, const MINIDRV_TRANSFER_CONTEXT* p) {
  // A null context is passed over silently, so callers can dump without a check of their own.
  if (!p || !log.IsEnabled(kDetail)) return;
  log.PrintfAt(kDetail, "%s", kRule);
  Field(log, "lSize", p->lSize);
  Field(log, "lWidthInPixels", p->lWidthInPixels);
  Field(log, "lLines", p->lLines);
  Field(log, "lDepth", p->lDepth);
  Field(log, "lXRes", p->lXRes);
  Field(log, "lYRes", p->lYRes, 11);
  Field(log, "lCompression", p->lCompression);
  Field(log, "tymed", p->tymed, 11);
  // Goes through int, so a handle wider than that shows just its low 32 bits, as a signed number;
  // -1 stays -1.
  Field(log, "hFile", static_cast<int>(p->hFile));
  Field(log, "cbOffset", p->cbOffset);
  Field(log, "lBufferSize", p->lBufferSize);
  Field(log, "lActiveBuffer", p->lActiveBuffer);
  Field(log, "lNumBuffers", p->lNumBuffers);
  Pointer(log, "pBaseBuffer", p->pBaseBuffer, 5);
  Pointer(log, "pTransferBuffer", p->pTransferBuffer);
  Field(log, "bTransferDataCB", p->bTransferDataCB);
  Field(log, "bClassDrvAllocBuf", p->bClassDrvAllocBuf);
  Field(log, "lClientAddress", static_cast<int>(p->lClientAddress));
  // The label is shorter than the field's name, pIWiaMiniDrvCallBack, which matters when searching
  // a log.
  Pointer(log, "pMiniDrvCallBack", p->pIWiaMiniDrvCallBack);
  Field(log, "lItemSize", p->lItemSize);
  Field(log, "lImageSize", p->lImageSize);
  Field(log, "lHeaderSize", p->lHeaderSize);
  Field(log, "cbWidthInBytes", p->cbWidthInBytes);
  Field(log, "lPage", p->lPage);
  Field(log, "lCurIfdOffset", p->lCurIfdOffset);
  Field(log, "lPrevIfdOffset", p->lPrevIfdOffset);
  log.PrintfAt(kDetail, "%s", kRule);
}

void DumpBitmapHeader(CLog& log, const BITMAPINFOHEADER& h) {
  if (!log.IsEnabled(kDetail)) return;
  log.PrintfAt(kDetail, "WIA_BITMAPHEADER pBMPInfoHeader->biSize\t= %ld", static_cast<long>(h.biSize));
  log.PrintfAt(kDetail, "WIA_BITMAPHEADER pBMPInfoHeader->biWidth\t= %ld", static_cast<long>(h.biWidth));
  // The sign is shown as delivered: ImageCallback dumps the header before it turns the height
  // negative for a callback client.
  log.PrintfAt(kDetail, "WIA_BITMAPHEADER: pBMPInfoHeader->biHeight\t= %ld", static_cast<long>(h.biHeight));
  log.PrintfAt(kDetail, "WIA_BITMAPHEADER: pBMPInfoHeader->biPlanes\t= %d", h.biPlanes);
  log.PrintfAt(kDetail, "WIA_BITMAPHEADER: pBMPInfoHeader->biBitCount\t= %d", h.biBitCount);
  // The unsigned fields are cast to long to match %ld in the shared format string; a value above
  // the range of long would print as negative.
  const struct {
    const char* pszName;
    long value;
  } kRest[] = {{"biCompression", static_cast<long>(h.biCompression)}, {"biSizeImage", static_cast<long>(h.biSizeImage)},
               {"biXPelsPerMeter", static_cast<long>(h.biXPelsPerMeter)},
               {"biYPelsPerMeter", static_cast<long>(h.biYPelsPerMeter)}, {"biClrUsed", static_cast<long>(h.biClrUsed)},
               {"biClrImportant", static_cast<long>(h.biClrImportant)}};
  for (const auto& f : kRest) log.PrintfAt(kDetail, "WIA_BITMAPHEADER: pBMPInfoHeader->%s\t= %ld", f.pszName, f.value);
}
