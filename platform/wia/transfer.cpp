// The acquisition helpers: image geometry from the item's properties, file
// writes and end-of-page messages.
#include "win/files.h"
#include "wia_item.h"

// Reads and checks everything before writing to pmdtc, so a failed call leaves the caller's
// context as it was.
HRESULT wiasGetImageInformation(BYTE* pWiasContext, LONG lFlags, PMINIDRV_TRANSFER_CONTEXT pmdtc) {
  if (!lumora::wia::ItemContext::From(pWiasContext) || !pmdtc) return E_INVALIDARG;
  LONG width = 0, lines = 0, depth = 0, xres = 0, yres = 0, compression = 0, tymed = 0;
  GUID format{};
  const struct {
    PROPID id;
    LONG* out;
  } longs[] = {{WIA_IPS_XEXTENT, &width}, {WIA_IPS_YEXTENT, &lines}, {WIA_IPA_DEPTH, &depth},
               {WIA_IPS_XRES, &xres},     {WIA_IPS_YRES, &yres},      {WIA_IPA_COMPRESSION, &compression},
               {WIA_IPA_TYMED, &tymed}};
  for (const auto& l : longs) {
    HRESULT hr = wiasReadPropLong(pWiasContext, l.id, l.out, nullptr, TRUE);
    // A success code other than S_OK also counts as failure here, because the geometry needs every
    // one of these values.
    if (hr != S_OK) return FAILED(hr) ? hr : E_INVALIDARG;
  }
  HRESULT hr = wiasReadPropGuid(pWiasContext, WIA_IPA_FORMAT, &format, nullptr, TRUE);
  if (FAILED(hr)) return hr;
  // Zero width or lines pass and give an empty image; a depth of zero does not.
  if (width < 0 || lines < 0 || depth <= 0) return E_INVALIDARG;

  pmdtc->lWidthInPixels = width;
  pmdtc->lLines = lines;
  pmdtc->lDepth = depth;
  pmdtc->lXRes = xres;
  pmdtc->lYRes = yres;
  pmdtc->lCompression = compression;
  pmdtc->guidFormatID = format;
  // Rows are padded to 4 bytes: 10 pixels at 24 bits are 240 bits, which makes 32 bytes. The
  // 64-bit product avoids overflowing a LONG.
  const long long stride = (static_cast<long long>(width) * depth + 31) / 32 * 4;
  // Four bytes per colour: 8 for depth 1, 1024 for depth 8, none above that.
  const long long palette = depth <= 8 ? 4LL << depth : 0;
  const long long header = (IsEqualGUID(format, WiaImgFmt_BMP) ? 14 : 0) + 40 + palette;
  const long long image = stride * lines;
  // The header is subtracted from the limit so that header plus image fits too.
  const bool fits = stride <= 0x7FFFFFFF && image <= 0x7FFFFFFF - header;
  pmdtc->cbWidthInBytes = stride <= 0x7FFFFFFF ? static_cast<LONG>(stride) : 0;
  pmdtc->lHeaderSize = static_cast<LONG>(header);
  // Above 2 GB the sizes do not fit a LONG: the item size reads negative.
  pmdtc->lImageSize = fits ? static_cast<LONG>(image) : -1;
  pmdtc->lItemSize = fits ? static_cast<LONG>(header + image) : -1;
  // Without this flag the transfer fields keep the caller's values. With it, buffer pointers are
  // cleared but not freed.
  if (lFlags & WIAS_INIT_CONTEXT) {
    pmdtc->tymed = tymed;
    pmdtc->pTransferBuffer = nullptr;
    pmdtc->pBaseBuffer = nullptr;
    pmdtc->lBufferSize = 0;
    pmdtc->lActiveBuffer = 0;
    pmdtc->lNumBuffers = 1;
    pmdtc->bClassDrvAllocBuf = FALSE;
    pmdtc->hFile = 0;
  }
  return S_OK;
}

// Writes lItemSize bytes at the file's current position, so successive calls append. The caller
// sets the size to that of its chunk first; the -1 of an oversized image is refused.
HRESULT wiasWriteBufToFile(LONG, PMINIDRV_TRANSFER_CONTEXT pmdtc) {
  if (!pmdtc || pmdtc->lItemSize < 0 || (pmdtc->lItemSize > 0 && !pmdtc->pTransferBuffer)) return E_INVALIDARG;
  HANDLE file = reinterpret_cast<HANDLE>(pmdtc->hFile);
  if (!file || file == INVALID_HANDLE_VALUE) return E_INVALIDARG;
  DWORD written = 0;
  if (!WriteFile(file, pmdtc->pTransferBuffer, static_cast<DWORD>(pmdtc->lItemSize), &written, nullptr))
    return HRESULT_FROM_WIN32(GetLastError());
  // A short write that reports success is treated as a full disk.
  return written == static_cast<DWORD>(pmdtc->lItemSize) ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT wiasSendEndOfPage(BYTE* pWiasContext, LONG lPageCount, PMINIDRV_TRANSFER_CONTEXT pmdtc) {
  if (!lumora::wia::ItemContext::From(pWiasContext) || !pmdtc) return E_INVALIDARG;
  if (!pmdtc->pIWiaMiniDrvCallBack) return S_OK;
  // The page number travels in the offset argument, with a length of 0 because no data goes along.
  return pmdtc->pIWiaMiniDrvCallBack->MiniDrvCallback(IT_MSG_NEW_PAGE, IT_STATUS_TRANSFER_TO_CLIENT, 100,
                                                      lPageCount, 0, pmdtc, 0);
}
