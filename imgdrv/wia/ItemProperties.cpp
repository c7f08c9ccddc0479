// The item properties: the root and image item tables, the private rows and
// the profile records, and the service's read and write hooks.
#include <cstring>

#include "ContextProperty.h"
#include "MiniDrv.h"
#include "scan/KQScan.h"

namespace {

constexpr ULONG kRO = WIA_PROP_READ | WIA_PROP_NONE;                                           // 9
constexpr ULONG kRange = WIA_PROP_READ | WIA_PROP_WRITE | WIA_PROP_RANGE;                      // 0x13
constexpr ULONG kList = WIA_PROP_READ | WIA_PROP_WRITE | WIA_PROP_LIST;                        // 0x23
constexpr ULONG kFlag = WIA_PROP_READ | WIA_PROP_WRITE | WIA_PROP_FLAG;                        // 0x43
constexpr ULONG kStringList = WIA_PROP_READ | WIA_PROP_WRITE | WIA_PROP_NONE | WIA_PROP_LIST;  // 0x2B

constexpr LONG kMaxScanTimeMs = 500000;
constexpr LONG kAccessReadWrite = 3;
// 256 KB. It is both the value a new item starts with and the size from which SetItemSize doubles.
constexpr LONG kMinBufferSize = 262144;
constexpr LONG kOffOn[] = {0, 1};
constexpr LONG kDataTypes[] = {WIA_DATA_THRESHOLD, WIA_DATA_GRAYSCALE, WIA_DATA_COLOR};
constexpr LONG kMediaTypes[] = {TYMED_CALLBACK, TYMED_FILE};
constexpr GUID kFormats[] = {WiaImgFmt_MEMORYBMP, WiaImgFmt_BMP};
constexpr LONG kIntentBits = WIA_INTENT_IMAGE_TYPE_COLOR | WIA_INTENT_IMAGE_TYPE_GRAYSCALE |
                             WIA_INTENT_IMAGE_TYPE_TEXT | WIA_INTENT_MINIMIZE_SIZE | WIA_INTENT_MAXIMIZE_QUALITY;
constexpr char16_t kColorProfile[] = u"sRGB Color Space Profile";

// The private rows of the image item, in the order they are added.
constexpr struct {
  // The kind decides which of the other fields count. A range row uses the nominal value and both
  // limits; an on/off row takes its choices from kOffOn and a read-only row has a single value, so
  // for these two lMin and lMax are not read.
  PROPID id;
  const char16_t* pszName;
  enum { kOffOnList, kRangeRow, kReadOnlyRow } kind;
  LONG lNom, lMin, lMax;
} kPrivateRows[] = {
    // Written by the driver before each scan from the data type; a client's
    // value would be overwritten, so it is read-only.
    {kPropSourceDepth, u"Private Source Depth", kPrivateRows[0].kReadOnlyRow, 0, 0, 0},
    {kPropPreview, u"Private Preview", kPrivateRows[0].kOffOnList, 0, 0, 1},
    {71689, u"Private Exposure Method", kPrivateRows[0].kOffOnList, 0, 0, 1},
    {71692, u"Private Highlight Level", kPrivateRows[0].kRangeRow, 0, -100, 100},
    {71694, u"Private Midtone Level", kPrivateRows[0].kRangeRow, 0, -100, 100},
    {71693, u"Private Shadow Level", kPrivateRows[0].kRangeRow, 0, -100, 100},
    {71695, u"Private Gamma", kPrivateRows[0].kRangeRow, 2200, 0, 4000},
    {71696, u"Private Hue X", kPrivateRows[0].kRangeRow, 0, -100, 100},
    {71697, u"Private Hue Y", kPrivateRows[0].kRangeRow, 0, -100, 100},
    {71698, u"Private Sharpen Level", kPrivateRows[0].kRangeRow, 3, 0, 5},
    {71699, u"Private Saturation", kPrivateRows[0].kRangeRow, 1000, 0, 1500},
    {71722, u"Private Smoothing", kPrivateRows[0].kOffOnList, 1, 0, 1},
    {71723, u"Private Color Enhanced", kPrivateRows[0].kOffOnList, 0, 0, 1},
    {kPropTMAMethod, u"Private TMA Method", kPrivateRows[0].kOffOnList, 0, 0, 1},
};

// Turns a typed getter of the engine into a plain function that fills bytes, so getters for
// different record types fit in one table. The caller must pass a buffer aligned for T and large
// enough for what the getter writes.
template <class T, HRESULT (CKQScan::*getter)(T*)>
HRESULT Get(CKQScan* p, BYTE* pb) {
  return (p->*getter)(reinterpret_cast<T*>(pb));
}

// The profile records as read-only byte vectors, in the order they are added;
// 0 bytes marks the one long among them.
constexpr struct {
  // The size is stated per row because it does not follow from the record type: SPF_SHARP_SMOOTH
  // is published with 36 bytes in one row and 128 in two others. No size may exceed
  // kLargestRecord, since the bytes are taken from a buffer of that length. A row without a getter
  // becomes a long.
  PROPID id;
  ULONG cb;
  HRESULT (*pfnGet)(CKQScan*, BYTE*);
} kProfileRecords[] = {
    {71701, 40, Get<SPF_DEFAULTS, &CKQScan::getDefaults>},
    {71702, 72, Get<SPF_MATRIX, &CKQScan::getPrintMatrix>},
    {71703, 72, Get<SPF_MATRIX, &CKQScan::getSlideMatrix>},
    {71704, 72, Get<SPF_MATRIX, &CKQScan::getADFMatrix>},
    {71711, 144, Get<SPF_MATRIX6X3, &CKQScan::getNeg6x3Matrix>},
    {71712, 72, Get<SPF_MATRIX, &CKQScan::getNeg3x3Matrix>},
    {71705, 88, Get<SPF_COEFFS, &CKQScan::getFlatbedCoeffs>},
    {71706, 88, Get<SPF_COEFFS, &CKQScan::getADFCoeffs>},
    {71707, 88, Get<SPF_COEFFS, &CKQScan::getSlideCoeffs>},
    {71708, 88, Get<SPF_COEFFS, &CKQScan::getKchromeSlideCoeffs>},
    {71709, 88, Get<SPF_COEFFS, &CKQScan::getNegCoeffs>},
    {71710, 56, Get<SPF_GRAY, &CKQScan::getGrayMatrixCoeffs>},
    {kPropResInfo, 0, nullptr},
    {71713, 36, Get<SPF_SHARP_SMOOTH, &CKQScan::getSharpSmoothCoeffs>},
    {71714, 128, Get<SPF_SHARP_SMOOTH, &CKQScan::getNegSharpSmoothCoeffs>},
    {71715, 128, Get<SPF_SHARP_SMOOTH, &CKQScan::getSlideSharpSmoothCoeffs>},
    {71716, 128, Get<SPF_SHARP_SMOOTH2, &CKQScan::getSharpSmoothCoeffs2>},
    {71717, 128, Get<SPF_SHARP_SMOOTH2, &CKQScan::getNegSharpSmoothCoeffs2>},
    {71718, 128, Get<SPF_SHARP_SMOOTH2, &CKQScan::getSlideSharpSmoothCoeffs2>},
    {71719, 16, Get<SPF_SELECTION, &CKQScan::getSlideDefaultSelection>},
    {71720, 16, Get<SPF_SELECTION, &CKQScan::getNegDefaultSelection>},
};
// The engine fills 36 bytes of the slide and negative sets; the property keeps
// 128, the rest zero.
constexpr ULONG kLargestRecord = 144;

// Document handling by scanner type: the select value comes from the feeder's
// paper for a flatbed; software duplex adds the duplex bits.
struct DOC_HANDLING {
  // The select value is what the item starts with, the capabilities are what the device reports,
  // and the valid bits limit what a client may select. The first and last use the
  // FEEDER/FLATBED/DUPLEX flags, the capabilities the separate FEED/FLAT/DUP set.
  LONG lSelect, lCapabilities, lValidBits;
};

// The engine's values as a fresh item receives them: all but Brightness and
// Threshold, which keep the table's nominal 0 and 55. The engine's defaults
// for those two do not read back as they were set (its print analysis gives
// a brightness of 7, its threshold reads as 54), and a Brightness other than
// 0 would take the black-and-white threshold away from Threshold.
class CFreshItemProperty final : public CBaseProperty {
 public:
  // Keeps a reference only, so the wrapped item must outlive this object.
  explicit CFreshItemProperty(CBaseProperty& item) : m_item(item) {}
  HRESULT ReadLong(PROPID propId, LONG* plValue) override { return m_item.ReadLong(propId, plValue); }
  HRESULT ReadString(PROPID propId, BSTR* pbstrValue) override { return m_item.ReadString(propId, pbstrValue); }
  HRESULT ReadGuid(PROPID propId, GUID* pguidValue) override { return m_item.ReadGuid(propId, pguidValue); }
  HRESULT ReadBinary(PROPID propId, ULONG cb, BYTE* pBuffer) override { return m_item.ReadBinary(propId, cb, pBuffer); }
  // The two skipped properties report success, so the code that pushes the values sees no error
  // for them.
  HRESULT WriteLong(PROPID propId, LONG lValue) override {
    if (propId == WIA_IPS_BRIGHTNESS || propId == WIA_IPS_THRESHOLD) return S_OK;
    return m_item.WriteLong(propId, lValue);
  }
  HRESULT WriteString(PROPID propId, BSTR bstrValue) override { return m_item.WriteString(propId, bstrValue); }
  HRESULT WriteGuid(PROPID propId, const GUID& guidValue) override { return m_item.WriteGuid(propId, guidValue); }

 private:
  CBaseProperty& m_item;
};

}  // namespace

// Fills the shared list m_wiaProp from what the engine reports and commits it to the root item
// itself, unlike BuildTopItemProperties, which leaves the commit to its caller. A failed device
// query does not end the build: a missing answer is replaced by a fallback. Without an engine
// nothing is built and the result is E_FAIL.
HRESULT CKQwiaMiniDrv::BuildRootItemProperties(BYTE* pWiasContext) {
  CHRESULT trace("CKQwiaMiniDrv::BuildRootItemProperties", 0, nullptr, 0);
  CLog& log = trace.Log();
  m_wiaProp.Clear();
  m_wiaProp.ResetError();
  if (!m_pKQScan) {
    trace.SetResult(E_FAIL);
    return trace.GetResult();
  }
  BYTE bFeeder = 0, bAdapter = 0;
  // The comma joins the log call and the reset into one statement, so both depend on the failure.
  // A feeder or adapter that cannot be queried counts as absent, and its properties are left out.
  if (FAILED(m_pKQScan->adfAvailable(&bFeeder))) log.PrintfAt(0x80000000, "adfAvailable failed"), bFeeder = 0;
  if (FAILED(m_pKQScan->tmaAvailable(&bAdapter))) log.PrintfAt(0x80000000, "tmaAvailable failed"), bAdapter = 0;
  EXTENTS bed{};
  // WIA states bed and sheet sizes in thousandths of an inch. Asking for the extents at 1000 dpi
  // gives pixels of just that unit: a bed 8.5 inches wide comes out as 8500.
  GetExtents(0, 0, 1000, 1000, &bed);
  DWORD dwOptical = 0;
  if (FAILED(m_pKQScan->maxOpticalResolution(&dwOptical))) {
    log.PrintfAt(0x80000000, "maxOpticalResolution failed");
    dwOptical = 100;
  }
  LPWSTR pszFirmware = nullptr;
  if (FAILED(m_pKQScan->getFirmwareVersion(&pszFirmware))) log.PrintfAt(0x80000000, "getFirmwareVersion failed");

  WiaPropertyList& l = m_wiaProp;
  l.AddLong(WIA_DPS_HORIZONTAL_BED_SIZE, u"Horizontal Bed Size", kRO, bed.lMaxX);
  l.AddLong(WIA_DPS_VERTICAL_BED_SIZE, u"Vertical Bed Size", kRO, bed.lMaxY);
  l.AddLong(WIA_DPS_HORIZONTAL_BED_REGISTRATION, u"Horizontal Bed Registration", kRO, 0);
  l.AddLong(WIA_DPS_VERTICAL_BED_REGISTRATION, u"Vertical Bed Registration", kRO, 0);
  l.AddLong(WIA_IPA_ACCESS_RIGHTS, u"Access Rights", kRO, kAccessReadWrite);
  l.AddLong(WIA_DPS_OPTICAL_XRES, u"Horizontal Optical Resolution", kRO, static_cast<LONG>(dwOptical));
  l.AddLong(WIA_DPS_OPTICAL_YRES, u"Vertical Optical Resolution", kRO, static_cast<LONG>(dwOptical));
  l.AddString(WIA_DPA_FIRMWARE_VERSION, u"Firmware Version", kRO, pszFirmware);
  // The engine hands over this string and it is released here; it is still null if the engine set
  // none.
  if (pszFirmware) CoTaskMemFree(pszFirmware);
  l.AddLong(WIA_DPS_MAX_SCAN_TIME, u"Max Scan Time", kRO, kMaxScanTimeMs);

  if (bFeeder) {
    EXTENTS adf{};
    // Same 1000 dpi as for the bed, which also makes the two heights directly comparable in the
    // next line.
    GetExtents(0, 1, 1000, 1000, &adf);
    if (adf.lMaxY < bed.lMaxY) m_bFeederShorterThanBed = 1;
    l.AddLong(WIA_DPS_MIN_HORIZONTAL_SHEET_FEED_SIZE, u"Minimum Horizontal Sheet Feed Size", kRO, adf.lMinX);
    l.AddLong(WIA_DPS_MIN_VERTICAL_SHEET_FEED_SIZE, u"Minimum Vertical Sheet Feed Size", kRO, adf.lMinY);
    l.AddLong(WIA_DPS_HORIZONTAL_SHEET_FEED_SIZE, u"Horizontal Sheet Feed Size", kRO, adf.lMaxX);
    l.AddLong(WIA_DPS_VERTICAL_SHEET_FEED_SIZE, u"Vertical Sheet Feed Size", kRO, adf.lMaxY);
    l.AddLong(WIA_DPS_SHEET_FEEDER_REGISTRATION, u"Sheet Feeder Registration", kRO, 1);

    DWORD dwType = 0;
    BYTE bSoftwareDuplex = 0, bPaper = 0;
    // A type that cannot be read is treated as 0, the flatbed with a feeder.
    if (FAILED(m_pKQScan->getScannerType(&dwType))) dwType = 0;
    if (FAILED(m_pKQScan->getDuplexSWControlAvailable(&bSoftwareDuplex))) bSoftwareDuplex = 0;
    // Scanner types other than 0 and 1 keep these zeroes and so offer no document handling choice.
    DOC_HANDLING doc{0, 0, 0};
    if (dwType == 0) {
      // Paper in the feeder at this moment makes the feeder the starting source; a failed query
      // counts as no paper. BuildTopItemProperties applies the same test when it picks the
      // extents, so the two should be changed together.
      const bool bReady = SUCCEEDED(m_pKQScan->adfReady(&bPaper));
      doc = {bReady && bPaper ? FEEDER : FLATBED, FEED | FLAT | DETECT_FEED, FEEDER | FLATBED};
    } else if (dwType == 1) {
      doc = {FEEDER, FEED | DETECT_FEED, FEEDER};
    }
    // Duplex is offered but not preselected, as lSelect stays untouched. For type 1 the
    // capabilities go from FEED | DETECT_FEED (0x21) to 0x25 and the valid bits from FEEDER (1) to
    // FEEDER | DUPLEX (5).
    if (bSoftwareDuplex && (dwType == 0 || dwType == 1)) doc.lCapabilities |= DUP, doc.lValidBits |= DUPLEX;
    l.AddLong(WIA_DPS_DOCUMENT_HANDLING_CAPABILITIES, u"Document Handling Capabilities", kRO, doc.lCapabilities);
    l.AddFlag(WIA_DPS_DOCUMENT_HANDLING_SELECT, u"Document Handling Select", kFlag, doc.lSelect, doc.lValidBits);
    // Only a starting value: drvReadItemProperties refreshes it when the status is read.
    l.AddLong(WIA_DPS_DOCUMENT_HANDLING_STATUS, u"Document Handling Status", kRO, 0);
    // In WIA the value 1 asks the user interface not to show the preview control and 0 asks it to
    // show it. A scan that starts from the feeder therefore hides the preview.
    l.AddLong(WIA_DPS_SHOW_PREVIEW_CONTROL, u"Show preview control", kRO, doc.lSelect == FEEDER ? 1 : 0);
    DWORD dwPages = 0;
    m_pKQScan->adfMaxPages(&dwPages);
    m_lFeederMaxPages = static_cast<LONG>(dwPages);
    // The lower limit is 0 because WIA uses 0 pages (ALL_PAGES) for scanning until the feeder is
    // empty. The nominal value is one page.
    l.AddRange(WIA_DPS_PAGES, u"Pages", kRange, 1, 1, 0, m_lFeederMaxPages, 1);
  }
  if (bAdapter) l.AddList(kPropTMASelect, u"Private TMA Select", kList, 0, 0, kOffOn, 2);

  // The add calls above are not checked one by one; the list is asked once for its error, and a
  // list with an error is not committed.
  HRESULT hr = l.GetHResult();
  if (SUCCEEDED(hr)) {
    // Tells BuildTopItemProperties that it need not build the root again.
    m_bRootPropertiesBuilt = 1;
    hr = l.Commit(pWiasContext);
  }
  trace.SetResult(hr);
  return trace.GetResult();
}

// Collects the standard rows of the image item in m_wiaProp and stops there. drvInitItemProperties
// then appends the private rows to the same list and commits both together, so nothing may clear
// the list in between.
HRESULT CKQwiaMiniDrv::BuildTopItemProperties(BYTE* pWiasContext) {
  CHRESULT trace("CKQwiaMiniDrv::BuildTopItemProperties", 0, nullptr, 0);
  m_wiaProp.Clear();
  m_wiaProp.ResetError();
  if (!m_pKQScan) {
    trace.SetResult(E_FAIL);
    return trace.GetResult();
  }
  // If the root has not been built yet, it is fetched through the service and built first. Its
  // failure ends this build as well.
  if (!m_bRootPropertiesBuilt) {
    BYTE* pRoot = nullptr;
    HRESULT hr = wiasGetRootItem(pWiasContext, &pRoot);
    if (SUCCEEDED(hr)) hr = BuildRootItemProperties(pRoot);
    if (FAILED(hr)) {
      trace.SetResult(hr);
      return trace.GetResult();
    }
    // BuildRootItemProperties used the same list and leaves its rows there; without this they
    // would be committed to the image item too.
    m_wiaProp.Clear();
  }
  DWORD dwType = 0;
  if (FAILED(m_pKQScan->getScannerType(&dwType))) dwType = 0;
  LONG lDefault = 0, lQuality = 0;
  std::vector<LONG> xRes, yRes;
  HRESULT hr = GetResolutions(0, dwType == 1, &lDefault, &lQuality, &xRes, &yRes);
  // Type 1 always takes the feeder's extents. Type 0 takes them only if a feeder is present and
  // holds paper, and the short-circuit asks about paper only once the feeder is known to exist.
  BYTE bFeeder = dwType == 1;
  if (dwType == 0) {
    BYTE bHas = 0, bPaper = 0;
    bFeeder = SUCCEEDED(m_pKQScan->adfAvailable(&bHas)) && bHas && SUCCEEDED(m_pKQScan->adfReady(&bPaper)) && bPaper;
  }
  // Without extents the item would have no usable rectangle.
  EXTENTS ext{};
  // Both axes use the default resolution because XRES and YRES start with it below. The pixel
  // extents fit the item only as long as these agree. A failure of GetResolutions above also ends
  // up in the check that follows.
  if (SUCCEEDED(hr)) hr = GetExtents(0, bFeeder, lDefault, lDefault, &ext);
  if (FAILED(hr)) {
    trace.SetResult(hr);
    return trace.GetResult();
  }

  WiaPropertyList& l = m_wiaProp;
  l.AddList(WIA_IPS_XRES, u"Horizontal Resolution", kList, lDefault, lDefault, xRes.data(),
            static_cast<LONG>(xRes.size()));
  l.AddList(WIA_IPS_YRES, u"Vertical Resolution", kList, lDefault, lDefault, yRes.data(),
            static_cast<LONG>(yRes.size()));
  l.AddLong(kPropDefaultResolution, u"Private Default Resolution", kRO, lDefault);
  l.AddLong(kPropQualityResolution, u"Private Quality Resolution", kRO, lQuality);
  // An area no larger than the smallest scan still gets its (single) position.
  l.AddRange(WIA_IPS_XPOS, u"Horizontal Start Position", kRange, 0, 0, 0, ext.lMaxX - ext.lMinX, 1, true);
  // A start position ends where the smallest extent still fits. With a largest height of 1100 and
  // a smallest of 100, the last position is 1000.
  l.AddRange(WIA_IPS_YPOS, u"Vertical Start Position", kRange, 0, 0, 0, ext.lMaxY - ext.lMinY, 1, true);
  // The extents start at their maximum, which together with the start positions of 0 selects the
  // whole scan area.
  l.AddRange(WIA_IPS_XEXTENT, u"Horizontal Extent", kRange, ext.lMaxX, ext.lMaxX, ext.lMinX, ext.lMaxX, 1, true);
  l.AddRange(WIA_IPS_YEXTENT, u"Vertical Extent", kRange, ext.lMaxY, ext.lMaxY, ext.lMinY, ext.lMaxY, 1, true);
  l.AddLong(WIA_IPA_PIXELS_PER_LINE, u"Pixels Per Line", kRO, ext.lMaxX);
  // Line and item sizes depend on the settings a client chooses later, so they start at 0 and
  // SetItemSize computes them when they are read.
  l.AddLong(WIA_IPA_BYTES_PER_LINE, u"Bytes Per Line", kRO, 0);
  l.AddLong(WIA_IPA_NUMBER_OF_LINES, u"Number of Lines", kRO, ext.lMaxY);
  l.AddLong(WIA_IPA_ITEM_SIZE, u"Item Size", kRO, 0);
  l.AddLong(WIA_IPA_MIN_BUFFER_SIZE, u"Minimum Buffer Size", kRO, kMinBufferSize);
  l.AddFlag(WIA_IPS_CUR_INTENT, u"Current Intent", kFlag, WIA_INTENT_NONE, kIntentBits);
  // Color is the starting type, and the depth values below describe it: 3 channels of 8 bits make
  // 24 bits per pixel. A different starting type needs different values there.
  l.AddList(WIA_IPA_DATATYPE, u"Data Type", kList, WIA_DATA_COLOR, WIA_DATA_COLOR, kDataTypes, 3);
  l.AddLong(WIA_IPA_DEPTH, u"Bits Per Pixel", kRO, 24);
  l.AddLong(WIA_IPA_BITS_PER_CHANNEL, u"Bits Per Channel", kRO, 8);
  l.AddLong(WIA_IPA_CHANNELS_PER_PIXEL, u"Channels Per Pixel", kRO, 3);
  l.AddLong(WIA_IPA_PLANAR, u"Planar", kRO, 0);
  l.AddRange(WIA_IPS_BRIGHTNESS, u"Brightness", kRange, 0, 0, -1000, 1000, 1);
  l.AddRange(WIA_IPS_CONTRAST, u"Contrast", kRange, 0, 0, -1000, 1000, 1);
  l.AddRange(WIA_IPS_THRESHOLD, u"Threshold", kRange, 55, 55, 0, 128, 1);
  l.AddLong(WIA_IPA_COMPRESSION, u"Compression", kRO, 0);
  l.AddList(WIA_IPA_TYMED, u"Media Type", kList, TYMED_CALLBACK, TYMED_CALLBACK, kMediaTypes, 2);
  // The memory bitmap, a BMP without the file header, is the starting format and goes with the
  // callback transfer chosen as the starting media type above.
  l.AddGuidList(WIA_IPA_FORMAT, u"Format", kList, WiaImgFmt_MEMORYBMP, WiaImgFmt_MEMORYBMP, kFormats, 2);
  l.AddGuid(WIA_IPA_PREFERRED_FORMAT, u"Preferred Format", kRO, WiaImgFmt_MEMORYBMP);
  l.AddString(WIA_IPA_FILENAME_EXTENSION, u"Filename extension", kRO, u"BMP");
  l.AddStringList(WIA_IPA_ICM_PROFILE_NAME, u"Color Profile Name", kStringList, kColorProfile);
  l.AddLong(WIA_IPA_ACCESS_RIGHTS, u"Access Rights", kRO, kAccessReadWrite);
  l.AddLong(WIA_IPS_PHOTOMETRIC_INTERP, u"Photometric Interpretation", kRO, 0);
  // Reports errors from building the list; nothing has been written to the item yet.
  trace.SetResult(l.GetHResult());
  return trace.GetResult();
}

// Appends to the rows that BuildTopItemProperties left in m_wiaProp, so it must run after it. The
// context is not used, because the commit is made by the caller.
HRESULT CKQwiaMiniDrv::InitializePrivateProperties(BYTE*) {
  CHRESULT trace("CKQwiaMiniDrv::InitializePrivateProperties", 0, nullptr, 0);
  for (const auto& r : kPrivateRows) {
    switch (r.kind) {
      case r.kOffOnList:
        m_wiaProp.AddList(r.id, r.pszName, kList, r.lNom, r.lNom, kOffOn, 2);
        break;
      case r.kRangeRow:
        m_wiaProp.AddRange(r.id, r.pszName, kRange, r.lNom, r.lNom, r.lMin, r.lMax, 1);
        break;
      case r.kReadOnlyRow:
        m_wiaProp.AddLong(r.id, r.pszName, kRO, r.lNom);
        break;
    }
  }
  // Its result need not be kept: it reports the error state of the same list, which is read again
  // in the next line.
  SetScannerSPFParameters();
  trace.SetResult(m_wiaProp.GetHResult());
  return trace.GetResult();
}

// Appends the engine's profile records to m_wiaProp. A record that cannot be read is logged and
// published as zeroes, so it does not fail the item; the result reflects the list alone.
HRESULT CKQwiaMiniDrv::SetScannerSPFParameters() {
  CHRESULT trace("CKQwiaMiniDrv::SetScannerSPFParameters", 0, nullptr, 0);
  // Get casts this buffer to the record types, hence the alignment, and the largest record sets
  // its size.
  alignas(8) BYTE buffer[kLargestRecord];
  for (const auto& r : kProfileRecords) {
    if (!r.pfnGet) {
      m_wiaProp.AddLong(r.id, u"Private Property", kRO, 0);
      continue;
    }
    // A getter that fails leaves zeroes, never another record's bytes.
    std::memset(buffer, 0, sizeof(buffer));
    // Without an engine each getter counts as failed.
    HRESULT hr = m_pKQScan ? r.pfnGet(m_pKQScan, buffer) : E_FAIL;
    if (FAILED(hr)) trace.Log().PrintfAt(0x80000000, "Profile record %u: 0x%x", r.id, static_cast<unsigned>(hr));
    // Publishes the row's own size, not the whole buffer: record 71719 takes the first 16 of the
    // 144 bytes.
    m_wiaProp.AddBytes(r.id, r.id == 71701 ? u"Private Defaults" : u"Private Property", kRO, r.cb, buffer);
  }
  trace.SetResult(m_wiaProp.GetHResult());
  return trace.GetResult();
}

// The item's flags select the path. The root is built and committed in one call. An image item is
// put together in m_wiaProp by two calls in a fixed order, then committed once, and last receives
// the engine's current values. The first failure skips the steps that remain.
HRESULT CKQwiaMiniDrv::drvInitItemProperties(BYTE* pWiasContext, LONG, LONG* plDevErrVal) {
  CHRESULT trace("CKQwiaMiniDrv::drvInitItemProperties", 0, nullptr, 0);
  if (plDevErrVal) *plDevErrVal = 0;
  IWiaDrvItem* pItem = nullptr;
  LONG lFlags = 0;
  HRESULT hr = wiasGetDrvItem(pWiasContext, &pItem);
  // A successful call that yields no item is turned into E_INVALIDARG rather than used.
  if (SUCCEEDED(hr)) hr = pItem ? pItem->GetItemFlags(&lFlags) : E_INVALIDARG;
  if (SUCCEEDED(hr)) {
    if (lFlags & WiaItemTypeRoot) {
      hr = BuildRootItemProperties(pWiasContext);
    } else {
      hr = BuildTopItemProperties(pWiasContext);
      if (SUCCEEDED(hr)) hr = InitializePrivateProperties(pWiasContext);
      if (SUCCEEDED(hr)) hr = m_wiaProp.Commit(pWiasContext);
      // After the commit: the engine's values land on properties that exist.
      if (SUCCEEDED(hr) && m_pVellux) {
        CWiaContextProperty properties(pWiasContext);
        // The wrapper stands between the engine and the item, so a fresh item keeps the nominal
        // Brightness and Threshold while other values pass through.
        CFreshItemProperty fresh(properties);
        m_pVellux->PushValuesToWia(&fresh);
      }
    }
  }
  trace.SetResult(hr);
  return trace.GetResult();
}

// Brings properties that change over time up to date before the service reads them. Properties not
// named here need no work, as their stored values are returned as they are.
HRESULT CKQwiaMiniDrv::drvReadItemProperties(BYTE* pWiasContext, LONG, ULONG nPropSpec, const PROPSPEC* pPropSpec,
                                             LONG* plDevErrVal) {
  CHRESULT trace("CKQwiaMiniDrv::drvReadItemProperties", 0, nullptr, 0);
  if (plDevErrVal) *plDevErrVal = 0;
  // A null list is accepted as long as the count is 0.
  if (!pWiasContext || (nPropSpec && !pPropSpec)) {
    trace.SetResult(E_INVALIDARG);
    return trace.GetResult();
  }
  HRESULT hr = S_OK;
  bool bSized = false;
  for (ULONG i = 0; i < nPropSpec; ++i) {
    const PROPID id = pPropSpec[i].propid;
    if (id == WIA_DPA_CONNECT_STATUS) {
      // 1 is WIA's value for a connected device; it is written without asking the scanner.
      hr = wiasWritePropLong(pWiasContext, WIA_DPA_CONNECT_STATUS, 1);
    } else if (id == WIA_DPS_DOCUMENT_HANDLING_STATUS) {
      hr = UpdateDocumentHandlingStatus(pWiasContext);
    } else if ((id == WIA_IPA_BYTES_PER_LINE || id == WIA_IPA_ITEM_SIZE || id == WIA_IPA_MIN_BUFFER_SIZE) && !bSized) {
      // One call writes all three size properties. A request that names both the item size and the
      // bytes per line therefore computes them once, and bSized skips the second.
      hr = SetItemSize(pWiasContext);
      bSized = true;
    }
  }
  DumpProperties(pWiasContext, nPropSpec, pPropSpec);  // its read never changes the result
  trace.SetResult(hr);
  return trace.GetResult();
}

// Hands the image item's settings to m_pVellux. For the root item, or when m_pVellux is null,
// there is nothing to hand over and the result is that of the type query.
HRESULT CKQwiaMiniDrv::drvWriteItemProperties(BYTE* pWiasContext, LONG, PMINIDRV_TRANSFER_CONTEXT, LONG* plDevErrVal) {
  CHRESULT trace("CKQwiaMiniDrv::drvWriteItemProperties", 0, nullptr, 0);
  if (plDevErrVal) *plDevErrVal = 0;
  LONG lType = 0;
  HRESULT hr = wiasGetItemType(pWiasContext, &lType);
  if (SUCCEEDED(hr) && !(lType & WiaItemTypeRoot) && m_pVellux) {
    const bool bFeeder = IsFeederSelected(pWiasContext);
    // The feeder has priority: the transparency adapter is looked at only when the feeder is not
    // selected, so the two are never both true.
    const bool bTransparency = !bFeeder && IsTMASelected(pWiasContext);
    m_pVellux->SetTransparency(bFeeder, bTransparency);
    CWiaContextProperty properties(pWiasContext);
    m_pVellux->CopyItemPropertiesToKeys(&properties);
  }
  trace.SetResult(hr);
  return trace.GetResult();
}

// Lets the service work out the image layout from the item's current settings, then stores the
// results. The item size is given for callback transfers only; for other media it is 0. Each write
// depends on the one before, so the first error is the one returned.
HRESULT CKQwiaMiniDrv::SetItemSize(BYTE* pWiasContext) {
  CHRESULT trace("CKQwiaMiniDrv::SetItemSize", 0, nullptr, 0);
  MINIDRV_TRANSFER_CONTEXT ctx{};
  HRESULT hr = wiasGetImageInformation(pWiasContext, WIAS_INIT_CONTEXT, &ctx);
  if (SUCCEEDED(hr))
    hr = wiasWritePropLong(pWiasContext, WIA_IPA_ITEM_SIZE, ctx.tymed == TYMED_CALLBACK ? ctx.lItemSize : 0);
  if (SUCCEEDED(hr)) hr = wiasWritePropLong(pWiasContext, WIA_IPA_BYTES_PER_LINE, ctx.cbWidthInBytes);
  if (SUCCEEDED(hr)) {
    // Room for at least 16 lines; a line of no bytes needs no more.
    LONG lSize = kMinBufferSize;
    while (ctx.cbWidthInBytes > 0 && lSize / ctx.cbWidthInBytes < 16 && lSize <= (1 << 29)) lSize *= 2;
    // The loop above doubles the size until 16 lines fit. A color line of 10200 pixels has 30600
    // bytes: 262144 holds 8 of them, 524288 holds 17, so 524288 is written. Shorter lines, such as
    // 7652 bytes, keep the starting size. The 1 << 29 bound lets the last doubling reach 1 << 30
    // and no further, which keeps the value within a LONG.
    hr = wiasWritePropLong(pWiasContext, WIA_IPA_MIN_BUFFER_SIZE, lSize);
  }
  trace.SetResult(hr);
  return trace.GetResult();
}
