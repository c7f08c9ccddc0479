/*
 * Plays a scanner driver entirely in memory, so the service can be run against known items,
 * properties and pixels. drvInitializeWia builds a root folder with one image item,
 * drvInitItemProperties fills in their properties, and drvValidateItemProperties derives or
 * refuses values when a client writes them. An acquisition goes from drvAcquireItemData to
 * ScanPage, which computes rows with Pixel and sends them by callback or into a file. The mutex
 * guards the call log and the latched event, while the cancel_ event carries a cancel from
 * drvNotifyPnpEvent into a running scan.
 */
#include "test_minidriver.h"

#include <cstring>

namespace lumora::test {
namespace {

PROPSPEC Spec(PROPID id) {
  PROPSPEC s{};
  s.ulKind = PRSPEC_PROPID;
  s.propid = id;
  return s;
}

// Creates one property: name, value, attributes.
HRESULT AddProp(BYTE* ctx, PROPID id, const char16_t* name, PROPVARIANT value, WIA_PROPERTY_INFO info) {
  LPOLESTR n = const_cast<LPOLESTR>(name);
  PROPSPEC s = Spec(id);
  // Taking the type from the value keeps the attributes and the stored value in agreement, so
  // callers leave info.vt unset.
  info.vt = value.vt;
  HRESULT hr = wiasSetItemPropNames(ctx, 1, &id, &n);
  if (SUCCEEDED(hr)) hr = wiasWriteMultiple(ctx, 1, &s, &value);
  if (SUCCEEDED(hr)) hr = wiasSetItemPropAttribs(ctx, 1, &s, &info);
  return hr;
}

PROPVARIANT Long(LONG v) {
  PROPVARIANT p{};
  p.vt = VT_I4;
  p.lVal = v;
  return p;
}

WIA_PROPERTY_INFO ReadOnly() {
  WIA_PROPERTY_INFO i{};
  i.lAccessFlags = WIA_PROP_READ | WIA_PROP_NONE;
  return i;
}
WIA_PROPERTY_INFO Range(LONG min, LONG nom, LONG max, LONG step) {
  WIA_PROPERTY_INFO i{};
  i.lAccessFlags = WIA_PROP_RW | WIA_PROP_RANGE;
  i.ValidVal.Range = {min, nom, max, step};
  return i;
}
// The result points into the caller's vector instead of copying it, so the vector must stay alive
// and unresized until the attributes have been written.
WIA_PROPERTY_INFO List(std::vector<LONG>* values, LONG nom) {
  WIA_PROPERTY_INFO i{};
  i.lAccessFlags = WIA_PROP_RW | WIA_PROP_LIST;
  i.ValidVal.List = {static_cast<LONG>(values->size()), nom, reinterpret_cast<BYTE*>(values->data())};
  return i;
}
WIA_PROPERTY_INFO Flag(LONG nom, LONG bits) {
  WIA_PROPERTY_INFO i{};
  i.lAccessFlags = WIA_PROP_RW | WIA_PROP_FLAG;
  i.ValidVal.Flag = {nom, bits};
  return i;
}

// Stores v least significant byte first, as BMP headers need on any host; 310 becomes 36 01 00 00.
// The buffer must already reach at + 4 bytes.
void PutU32(std::vector<BYTE>& b, std::size_t at, DWORD v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(v >> (8 * i));
}

}  // namespace

TestMiniDriver::TestMiniDriver() {
  // Manual reset matters: a cancel stays signalled through both waits in ScanPage until the next
  // acquisition resets it.
  cancel_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  formats_[0] = {WiaImgFmt_MEMORYBMP, TYMED_CALLBACK};
  formats_[1] = {WiaImgFmt_BMP, TYMED_FILE};
}

void TestMiniDriver::Log(std::string s) {
  std::lock_guard guard(lock_);
  calls_.push_back(std::move(s));
}

// Hands back a copy made under the lock, so a test can look through the log while service threads
// still append to it.
std::vector<std::string> TestMiniDriver::Calls() const {
  std::lock_guard guard(lock_);
  return calls_;
}

HRESULT TestMiniDriver::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // Both base interfaces carry their own IUnknown. Answering with the IStiUSD one every time gives
  // callers a single identity pointer to compare.
  if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IStiUSD))
    *ppv = static_cast<IStiUSD*>(this);
  else if (IsEqualGUID(riid, IID_IWiaMiniDrv))
    *ppv = static_cast<IWiaMiniDrv*>(this);
  else
    return *ppv = nullptr, E_NOINTERFACE;
  AddRef();
  return S_OK;
}

ULONG TestMiniDriver::AddRef() { return ++refs_; }

// The last release frees the resources but does not delete the object, so its owner can still read
// Calls() and Destroyed() afterwards.
ULONG TestMiniDriver::Release() {
  ULONG n = --refs_;
  if (n == 0) {
    Log("destroyed");
    // The tree is unlinked while our reference still keeps the root alive; releasing first could
    // leave nothing to unlink.
    if (root_) root_->UnlinkItemTree(WiaItemTypeDisconnected), root_->Release(), root_ = nullptr;
    CloseHandle(cancel_);
    cancel_ = nullptr;
    // Set last, so a test that sees Destroyed() return true knows the teardown above has finished.
    destroyed_ = true;
  }
  return n;
}

HRESULT TestMiniDriver::Initialize(PSTIDEVICECONTROL control, DWORD version, HKEY key) {
  WCHAR port[260] = {};
  HRESULT hr = control->GetMyDevicePortName(port, 260);
  DWORD subType = 0, size = sizeof subType;
  // A missing value leaves subType at 0, which then shows in the log; only the port name lookup
  // decides the returned result.
  RegQueryValueExA(key, "DeviceSubType", nullptr, nullptr, reinterpret_cast<BYTE*>(&subType), &size);
  std::string p;
  for (WCHAR* c = port; *c; ++c) p += static_cast<char>(*c);
  Log("Initialize " + p + " version " + std::to_string(version) + " subtype " + std::to_string(subType));
  return hr;
}

HRESULT TestMiniDriver::GetCapabilities(PSTI_USD_CAPS caps) {
  caps->dwVersion = STI_VERSION_REAL;
  caps->dwGenericCaps = STI_GENCAP_NOTIFICATIONS | STI_GENCAP_WIA;
  return S_OK;
}

HRESULT TestMiniDriver::GetStatus(PSTI_DEVICE_STATUS status) {
  // The exchange reads and clears the flag in one step, so a raised event is reported to one poll
  // only. A poll that does not ask for event state leaves the flag set.
  if ((status->StatusMask & STI_DEVSTATUS_EVENTS_STATE) && pending_.exchange(false))
    status->dwEventHandlingState |= STI_EVENTHANDLING_PENDING;
  return S_OK;
}

void TestMiniDriver::RaiseEvent(const GUID& event) {
  {
    // The event is latched before anything is signalled, because the woken service may ask for it
    // at once. There is one slot: a second event raised before the first is fetched replaces it.
    std::lock_guard guard(lock_);
    latched_ = event;
  }
  if (notify_)
    SetEvent(notify_);
  else
    pending_ = true;
}

HRESULT TestMiniDriver::SetNotificationHandle(HANDLE h) {
  Log(h ? "SetNotificationHandle" : "SetNotificationHandle NULL");
  notify_ = h;
  return S_OK;
}

HRESULT TestMiniDriver::GetNotificationData(LPSTINOTIFY note) {
  std::lock_guard guard(lock_);
  std::memset(note, 0, sizeof *note);
  // With nothing latched the structure stays zeroed, so dwSize 0 together with S_OK means there
  // was no event.
  if (!IsEqualGUID(latched_, GUID_NULL)) note->dwSize = sizeof *note, note->guidNotificationCode = latched_;
  latched_ = GUID_NULL;
  return S_OK;
}

// Builds the item tree on the first call and hands out the same root afterwards. Neither the root
// nor the inner pointer gets an extra reference here.
HRESULT TestMiniDriver::drvInitializeWia(BYTE* ctx, LONG, BSTR deviceId, BSTR rootName, IUnknown*, IUnknown*,
                                         IWiaDrvItem** root, IUnknown** inner, LONG* devErr) {
  if (!ctx || !devErr) return E_INVALIDARG;
  *devErr = 0;
  std::string name;
  for (UINT i = 0; i < SysStringLen(rootName); ++i) name += static_cast<char>(rootName[i]);
  Log("drvInitializeWia " + name + (SysStringLen(deviceId) ? "" : " no id"));
  *inner = static_cast<IStiUSD*>(this);
  if (!root_) {
    BSTR rootItemName = SysAllocString(u"Root"), topName = SysAllocString(u"\\Top");
    std::u16string full(rootName, SysStringLen(rootName));
    // ValidateRoot finds the image item by joining the root's full name and this same suffix, so
    // the two must change together.
    full += u"\\Top";
    BSTR topFull = SysAllocString(full.c_str());
    IWiaDrvItem* top = nullptr;
    HRESULT hr = wiasCreateDrvItem(WiaItemTypeDevice | WiaItemTypeRoot | WiaItemTypeFolder, rootItemName, rootName,
                                   this, 0, nullptr, &root_);
    if (SUCCEEDED(hr)) hr = wiasCreateDrvItem(WiaItemTypeDevice | WiaItemTypeFile | WiaItemTypeImage, topName, topFull,
                                              this, 0, nullptr, &top);
    if (SUCCEEDED(hr)) hr = top->AddItemToFolder(root_);
    // The folder holds its own counted reference to the child, so the creation reference is
    // dropped whether or not the linking worked.
    if (top) top->Release();
    SysFreeString(rootItemName), SysFreeString(topName), SysFreeString(topFull);
    if (FAILED(hr)) return hr;
  }
  *root = root_;
  return S_OK;
}

HRESULT TestMiniDriver::drvUnInitializeWia(BYTE*) {
  Log("drvUnInitializeWia");
  return S_OK;
}

HRESULT TestMiniDriver::drvInitItemProperties(BYTE* ctx, LONG, LONG* devErr) {
  *devErr = 0;
  LONG flags = 0;
  HRESULT hr = wiasGetItemType(ctx, &flags);
  if (FAILED(hr)) return hr;
  Log(flags & WiaItemTypeRoot ? "drvInitItemProperties Root" : "drvInitItemProperties Top");
  if (flags & WiaItemTypeRoot) {
    hr = AddProp(ctx, WIA_DPS_DOCUMENT_HANDLING_SELECT, u"Document Handling Select", Long(FLATBED),
                 Flag(FLATBED, FEEDER | FLATBED | DUPLEX));
    if (SUCCEEDED(hr)) hr = AddProp(ctx, WIA_DPS_PAGES, u"Pages", Long(1), Range(0, 1, 10, 1));
    return hr;
  }
  // These locals back the pointers in the property infos and in fmt, so they must live until the
  // loop below has written the last row.
  std::vector<LONG> res = {75, 150, 300}, types = {0, 2, 3}, tymeds = {TYMED_CALLBACK, TYMED_FILE};
  GUID formats[2] = {WiaImgFmt_MEMORYBMP, WiaImgFmt_BMP};
  CLSID format = WiaImgFmt_MEMORYBMP;
  PROPVARIANT fmt{};
  fmt.vt = VT_CLSID;
  fmt.puuid = &format;
  WIA_PROPERTY_INFO fmtInfo{};
  fmtInfo.lAccessFlags = WIA_PROP_RW | WIA_PROP_LIST;
  fmtInfo.ValidVal.ListGuid = {2, WiaImgFmt_MEMORYBMP, formats};
  BSTR srgb = SysAllocString(u"sRGB Color Space Profile");
  PROPVARIANT profile{};
  profile.vt = VT_BSTR;
  profile.bstrVal = srgb;
  WIA_PROPERTY_INFO profileInfo{};
  profileInfo.lAccessFlags = WIA_PROP_RW | WIA_PROP_NONE | WIA_PROP_LIST;
  // The starting values already agree with what validation derives later: data type 3 goes with
  // depth 24, and extent 10 with 10 pixels per line. Change them together.
  struct Row {
    PROPID id;
    const char16_t* name;
    PROPVARIANT value;
    WIA_PROPERTY_INFO info;
  } rows[] = {
      {WIA_IPS_XRES, u"Horizontal Resolution", Long(150), List(&res, 150)},
      {WIA_IPS_YRES, u"Vertical Resolution", Long(150), List(&res, 150)},
      {WIA_IPS_XPOS, u"Horizontal Start Position", Long(0), Range(0, 0, 100, 2)},
      {WIA_IPS_XEXTENT, u"Horizontal Extent", Long(10), Range(1, 10, 64, 1)},
      {WIA_IPS_YEXTENT, u"Vertical Extent", Long(8), Range(1, 8, 64, 1)},
      {WIA_IPA_PIXELS_PER_LINE, u"Pixels Per Line", Long(10), ReadOnly()},
      {WIA_IPA_DATATYPE, u"Data Type", Long(3), List(&types, 3)},
      {WIA_IPA_DEPTH, u"Bits Per Pixel", Long(24), ReadOnly()},
      {WIA_IPA_COMPRESSION, u"Compression", Long(0), ReadOnly()},
      {WIA_IPA_TYMED, u"Media Type", Long(TYMED_CALLBACK), List(&tymeds, TYMED_CALLBACK)},
      {WIA_IPA_FORMAT, u"Format", fmt, fmtInfo},
      {WIA_IPA_MIN_BUFFER_SIZE, u"Minimum Buffer Size", Long(4096), ReadOnly()},
      {WIA_IPA_ICM_PROFILE_NAME, u"Color Profile Name", profile, profileInfo},
  };
  for (Row& r : rows)
    if (SUCCEEDED(hr)) hr = AddProp(ctx, r.id, r.name, r.value, r.info);
  SysFreeString(srgb);
  return hr;
}

// A page count written to the root sets the image item's vertical extent
// before an odd count is refused, so a refused root write shows whether the
// service undoes the driver's change to the other item.
HRESULT TestMiniDriver::ValidateRoot(BYTE* ctx, ULONG n, const PROPSPEC* specs) {
  bool pages = false;
  for (ULONG i = 0; i < n; ++i) pages = pages || specs[i].propid == WIA_DPS_PAGES;
  if (!pages) return S_OK;
  LONG count = 0;
  // This sees the new page count before its range of 0 to 10 is checked, since the caller runs
  // wiasValidateItemProperties only after this method succeeds.
  HRESULT hr = wiasReadPropLong(ctx, WIA_DPS_PAGES, &count, nullptr, TRUE);
  BSTR rootName = nullptr;
  if (SUCCEEDED(hr)) hr = root_->GetFullItemName(&rootName);
  BYTE* top = nullptr;
  if (SUCCEEDED(hr)) {
    std::u16string full(rootName, SysStringLen(rootName));
    BSTR topName = SysAllocString((full + u"\\Top").c_str());
    hr = wiasGetContextFromName(ctx, 0, topName, &top);
    SysFreeString(topName);
  }
  SysFreeString(rootName);
  if (SUCCEEDED(hr)) hr = wiasWritePropLong(top, WIA_IPS_YEXTENT, count);
  // A count of 4 leaves the extent at 4 and succeeds; a count of 3 also writes the extent, then
  // fails.
  return SUCCEEDED(hr) && (count & 1) ? E_INVALIDARG : hr;
}

HRESULT TestMiniDriver::drvValidateItemProperties(BYTE* ctx, LONG, ULONG n, const PROPSPEC* specs, LONG* devErr) {
  *devErr = 0;
  LONG flags = 0;
  HRESULT hr = wiasGetItemType(ctx, &flags);
  if (FAILED(hr)) return hr;
  if (flags & WiaItemTypeRoot) {
    hr = ValidateRoot(ctx, n, specs);
    return SUCCEEDED(hr) ? wiasValidateItemProperties(ctx, n, specs) : hr;
  }
  // The derived values depend on these two properties, so they are added to the context even when
  // the client wrote something else.
  PROPID extras[] = {WIA_IPA_DATATYPE, WIA_IPS_XEXTENT};
  WIA_PROPERTY_CONTEXT pc;
  hr = wiasCreatePropContext(n, const_cast<PROPSPEC*>(specs), 2, extras, &pc);
  if (FAILED(hr)) return hr;
  WIAS_CHANGED_VALUE_INFO info;
  hr = wiasGetChangedValueLong(ctx, &pc, FALSE, WIA_IPA_DATATYPE, &info);
  if (SUCCEEDED(hr) && info.bChanged) {
    seenOldDataType = info.Old.lVal, seenCurrentDataType = info.Current.lVal;
    // Type 3 gives 24 bits, 2 gives 8, and anything else gives 1. A value outside the list 0, 2, 3
    // is left for the final validation to refuse.
    hr = wiasWritePropLong(ctx, WIA_IPA_DEPTH, info.Current.lVal == 3 ? 24 : info.Current.lVal == 2 ? 8 : 1);
  }
  if (SUCCEEDED(hr)) hr = wiasGetChangedValueLong(ctx, &pc, FALSE, WIA_IPS_XEXTENT, &info);
  if (SUCCEEDED(hr) && info.bChanged) {
    // The line width follows the extent before the extent is refused, so a
    // refused write shows whether the service undoes the driver's writes too.
    hr = wiasWritePropLong(ctx, WIA_IPA_PIXELS_PER_LINE, info.Current.lVal);
    if (SUCCEEDED(hr) && (info.Current.lVal & 1)) hr = E_INVALIDARG;
  }
  // Passing the driver lets the helper fetch the format and media type pairs through
  // drvGetWiaFormatInfo.
  if (SUCCEEDED(hr)) hr = wiasUpdateValidFormat(ctx, &pc, this);
  // From the creation of the context on, errors travel in hr instead of returning early, so this
  // line is reached on every path.
  wiasFreePropContext(&pc);
  return SUCCEEDED(hr) ? wiasValidateItemProperties(ctx, n, specs) : hr;
}

HRESULT TestMiniDriver::drvWriteItemProperties(BYTE*, LONG, PMINIDRV_TRANSFER_CONTEXT, LONG* devErr) {
  *devErr = 0;
  Log("drvWriteItemProperties");
  return S_OK;
}

HRESULT TestMiniDriver::drvReadItemProperties(BYTE*, LONG, ULONG, const PROPSPEC*, LONG* devErr) {
  *devErr = 0;
  return S_OK;
}

// Returns a pointer to the member array, which the driver keeps owning; the count must match the
// size of formats_.
HRESULT TestMiniDriver::drvGetWiaFormatInfo(BYTE*, LONG, LONG* pcelt, WIA_FORMAT_INFO** ppwfi, LONG* devErr) {
  *devErr = 0;
  *pcelt = 2;
  *ppwfi = formats_;
  return S_OK;
}

HRESULT TestMiniDriver::drvNotifyPnpEvent(const GUID* event, BSTR, ULONG) {
  if (IsEqualGUID(*event, WIA_EVENT_CANCEL_IO)) SetEvent(cancel_);
  Log(IsEqualGUID(*event, WIA_EVENT_CANCEL_IO) ? "drvNotifyPnpEvent cancel" : "drvNotifyPnpEvent");
  return S_OK;
}

HRESULT TestMiniDriver::drvAcquireItemData(BYTE* ctx, LONG, PMINIDRV_TRANSFER_CONTEXT pmdtc, LONG* devErr) {
  *devErr = 0;
  Log("drvAcquireItemData");
  if (!pmdtc || pmdtc->lSize != sizeof(MINIDRV_TRANSFER_CONTEXT)) return E_INVALIDARG;
  // Clears a cancel left over from an earlier transfer, which would otherwise end this one after
  // its first chunk.
  ResetEvent(cancel_);
  // Flags of 0 fill in the geometry but keep the media type, buffer and file handle that the
  // service has already set.
  HRESULT hr = wiasGetImageInformation(ctx, 0, pmdtc);
  if (FAILED(hr)) return hr;
  BYTE* root = nullptr;
  LONG select = 0;
  wiasGetRootItem(ctx, &root);
  wiasReadPropLong(root, WIA_DPS_DOCUMENT_HANDLING_SELECT, &select, nullptr, TRUE);
  // Several pages are sent only by callback; a file transfer delivers one page even with the
  // feeder selected.
  const bool feeder = (select & FEEDER) && pmdtc->tymed == TYMED_CALLBACK;
  for (int page = 0; page < (feeder ? pagesInFeeder : 1); ++page) {
    hr = ScanPage(ctx, pmdtc);
    // S_FALSE, the result of a cancel, stops the pages just as an error does and is passed on to
    // the service.
    if (hr != S_OK) break;
    if (feeder) hr = wiasSendEndOfPage(ctx, page + 1, pmdtc);
  }
  return hr;
}

HRESULT TestMiniDriver::ScanPage(BYTE*, PMINIDRV_TRANSFER_CONTEXT pmdtc) {
  const bool file = pmdtc->tymed == TYMED_FILE;
  const LONG stride = pmdtc->cbWidthInBytes, lines = pmdtc->lLines;
  // Bytes of a row that hold pixels, rounded up: 10 pixels at 24 bits need 30, while the stride is
  // 32, so two padding bytes follow.
  const LONG used = (pmdtc->lWidthInPixels * pmdtc->lDepth + 7) / 8;
  // A file starts with the 14-byte BMP file header before the 40-byte info header; a memory bitmap
  // has the info header alone.
  std::vector<BYTE> header(file ? 54 : 40, 0);
  const std::size_t info = file ? 14 : 0;
  if (file) {
    header[0] = 'B', header[1] = 'M';
    PutU32(header, 2, static_cast<DWORD>(54 + stride * lines));
    PutU32(header, 10, 54);
  }
  PutU32(header, info, 40);
  PutU32(header, info + 4, static_cast<DWORD>(pmdtc->lWidthInPixels));
  // A negative height marks the rows as top-down, matching the order used for callbacks; a
  // positive one means bottom-up, as in the file.
  PutU32(header, info + 8, static_cast<DWORD>(file ? lines : -lines));
  // Planes and depth are 16-bit fields, but their values fit the low byte and the vector is
  // already zeroed.
  header[info + 12] = 1;
  header[info + 14] = static_cast<BYTE>(pmdtc->lDepth);
  PutU32(header, info + 20, static_cast<DWORD>(stride * lines));

  auto send = [&](const std::vector<BYTE>& bytes) -> HRESULT {
    if (file) {
      // wiasWriteBufToFile takes its data from the context, so the pointer is lent to our vector
      // and put back before that vector goes away.
      BYTE* keep = pmdtc->pTransferBuffer;
      pmdtc->pTransferBuffer = const_cast<BYTE*>(bytes.data());
      pmdtc->lItemSize = static_cast<LONG>(bytes.size());
      HRESULT hr = wiasWriteBufToFile(0, pmdtc);
      pmdtc->pTransferBuffer = keep;
      return hr;
    }
    // The client may hand over another buffer with every callback.
    if (static_cast<LONG>(bytes.size()) > pmdtc->lBufferSize) return E_INVALIDARG;
    std::memcpy(pmdtc->pTransferBuffer, bytes.data(), bytes.size());
    HRESULT hr = pmdtc->pIWiaMiniDrvCallBack->MiniDrvCallback(
        IT_MSG_DATA, IT_STATUS_TRANSFER_TO_CLIENT, 0, pmdtc->cbOffset, static_cast<LONG>(bytes.size()), pmdtc, 0);
    // Advanced after the callback, so a message carries the offset where its own data starts: the
    // header at 0, the first chunk at 40, and the next at 136 with three rows of 32 bytes.
    pmdtc->cbOffset += static_cast<LONG>(bytes.size());
    return hr;
  };
  // Pages share one context, so the offset has to start again for each of them.
  pmdtc->cbOffset = 0;
  HRESULT hr = send(header);
  // chunkRows must be positive or row never advances. Eight lines in chunks of three go out as 3,
  // 3 and 2 rows.
  for (LONG row = 0; hr == S_OK && row < lines; row += chunkRows) {
    std::vector<BYTE> chunk;
    for (LONG r = row; r < row + chunkRows && r < lines; ++r) {
      const LONG source = file ? lines - 1 - r : r;  // a BMP file holds its rows bottom-up
      for (LONG c = 0; c < stride; ++c) chunk.push_back(c < used ? Pixel(source, c) : 0);
    }
    hr = send(chunk);
    // Signalled even when the send failed, so a test waiting for the first chunk is not left
    // hanging.
    if (row == 0 && firstChunkSent) SetEvent(firstChunkSent);
    // Waits up to ten seconds for the cancel and turns a timeout into E_FAIL. The wait does not
    // consume the event, so the next line still sees it.
    if (hr == S_OK && row == 0 && waitForCancel && WaitForSingleObject(cancel_, 10000) != WAIT_OBJECT_0) hr = E_FAIL;
    // A zero timeout only polls, which lets a cancel take effect between chunks and end the scan
    // with S_FALSE.
    if (hr == S_OK && WaitForSingleObject(cancel_, 0) == WAIT_OBJECT_0) hr = S_FALSE;
  }
  return hr;
}

}  // namespace lumora::test
