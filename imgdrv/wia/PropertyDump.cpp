// The property dump of the trace: one line per requested property with its
// position in the request, its id, its value and the id's constant name.
#include <iterator>
#include <memory>
#include <new>

#include "MiniDrv.h"

namespace {

// The constant names of the WIA property ids, by contiguous range.
constexpr const char* kDeviceInfoNames[] = {
    "WIA_DIP_DEV_ID",      "WIA_DIP_VEND_DESC",     "WIA_DIP_DEV_DESC",    "WIA_DIP_DEV_TYPE",
    "WIA_DIP_PORT_NAME",   "WIA_DIP_DEV_NAME",      "WIA_DIP_SERVER_NAME", "WIA_DIP_REMOTE_DEV_ID",
    "WIA_DIP_UI_CLSID",    "WIA_DIP_HW_CONFIG",     "WIA_DIP_BAUDRATE",    "WIA_DIP_STI_GEN_CAPABILITIES",
    "WIA_DIP_WIA_VERSION", "WIA_DIP_DRIVER_VERSION"};
// A name's place in its array is its id's distance from the first id of the range, so entry 1 here
// belongs to WIA_DPA_FIRMWARE_VERSION + 1. Names are added at the end or where the id falls, never
// sorted.
constexpr const char* kDeviceNames[] = {"WIA_DPA_FIRMWARE_VERSION", "WIA_DPA_CONNECT_STATUS", "WIA_DPA_DEVICE_TIME"};
constexpr const char* kCameraNames[] = {
    "WIA_DPC_PICTURES_TAKEN", "WIA_DPC_PICTURES_REMAINING", "WIA_DPC_EXPOSURE_MODE",
    "WIA_DPC_EXPOSURE_COMP",  "WIA_DPC_EXPOSURE_TIME",      "WIA_DPC_FNUMBER",
    "WIA_DPC_FLASH_MODE",     "WIA_DPC_FOCUS_MODE",         "WIA_DPC_FOCUS_MANUAL_DIST",
    "WIA_DPC_ZOOM_POSITION",  "WIA_DPC_PAN_POSITION",       "WIA_DPC_TILT_POSITION",
    "WIA_DPC_TIMER_MODE",     "WIA_DPC_TIMER_VALUE",        "WIA_DPC_POWER_MODE",
    "WIA_DPC_BATTERY_STATUS"};
// The range has no holes: ids that a driver seldom uses keep their entry, because leaving one out
// would shift the name of every id after it. WIA_DPS_DOCUMENT_HANDLING_SELECT, for example, is
// entry 14 and so answers for the first id plus 14.
constexpr const char* kScannerNames[] = {"WIA_DPS_HORIZONTAL_BED_SIZE",
                                         "WIA_DPS_VERTICAL_BED_SIZE",
                                         "WIA_DPS_HORIZONTAL_SHEET_FEED_SIZE",
                                         "WIA_DPS_VERTICAL_SHEET_FEED_SIZE",
                                         "WIA_DPS_SHEET_FEEDER_REGISTRATION",
                                         "WIA_DPS_HORIZONTAL_BED_REGISTRATION",
                                         "WIA_DPS_VERTICAL_BED_REGISTRATION",
                                         "WIA_DPS_PLATEN_COLOR",
                                         "WIA_DPS_PAD_COLOR",
                                         "WIA_DPS_FILTER_SELECT",
                                         "WIA_DPS_DITHER_SELECT",
                                         "WIA_DPS_DITHER_PATTERN_DATA",
                                         "WIA_DPS_DOCUMENT_HANDLING_CAPABILITIES",
                                         "WIA_DPS_DOCUMENT_HANDLING_STATUS",
                                         "WIA_DPS_DOCUMENT_HANDLING_SELECT",
                                         "WIA_DPS_DOCUMENT_HANDLING_CAPACITY",
                                         "WIA_DPS_OPTICAL_XRES",
                                         "WIA_DPS_OPTICAL_YRES",
                                         "WIA_DPS_ENDORSER_CHARACTERS",
                                         "WIA_DPS_ENDORSER_STRING",
                                         "WIA_DPS_SCAN_AHEAD_PAGES",
                                         "WIA_DPS_MAX_SCAN_TIME",
                                         "WIA_DPS_PAGES",
                                         "WIA_DPS_PAGE_SIZE",
                                         "WIA_DPS_PAGE_WIDTH",
                                         "WIA_DPS_PAGE_HEIGHT",
                                         "WIA_DPS_PREVIEW",
                                         "WIA_DPS_TRANSPARENCY",
                                         "WIA_DPS_TRANSPARENCY_SELECT",
                                         "WIA_DPS_SHOW_PREVIEW_CONTROL",
                                         "WIA_DPS_MIN_HORIZONTAL_SHEET_FEED_SIZE",
                                         "WIA_DPS_MIN_VERTICAL_SHEET_FEED_SIZE"};
constexpr const char* kItemNames[] = {"WIA_IPA_ITEM_NAME",
                                      "WIA_IPA_FULL_ITEM_NAME",
                                      "WIA_IPA_ITEM_TIME",
                                      "WIA_IPA_ITEM_FLAGS",
                                      "WIA_IPA_ACCESS_RIGHTS",
                                      "WIA_IPA_DATATYPE",
                                      "WIA_IPA_DEPTH",
                                      "WIA_IPA_PREFERRED_FORMAT",
                                      "WIA_IPA_FORMAT",
                                      "WIA_IPA_COMPRESSION",
                                      "WIA_IPA_TYMED",
                                      "WIA_IPA_CHANNELS_PER_PIXEL",
                                      "WIA_IPA_BITS_PER_CHANNEL",
                                      "WIA_IPA_PLANAR",
                                      "WIA_IPA_PIXELS_PER_LINE",
                                      "WIA_IPA_BYTES_PER_LINE",
                                      "WIA_IPA_NUMBER_OF_LINES",
                                      "WIA_IPA_GAMMA_CURVES",
                                      "WIA_IPA_ITEM_SIZE",
                                      "WIA_IPA_COLOR_PROFILE",
                                      "WIA_IPA_MIN_BUFFER_SIZE",
                                      "WIA_IPA_REGION_TYPE",
                                      "WIA_IPA_ICM_PROFILE_NAME",
                                      "WIA_IPA_APP_COLOR_MAPPING",
                                      "WIA_IPA_PROP_STREAM_COMPAT_ID",
                                      "WIA_IPA_FILENAME_EXTENSION",
                                      "WIA_IPA_SUPPRESS_PROPERTY_PAGE"};
constexpr const char* kScanItemNames[] = {
    "WIA_IPS_CUR_INTENT", "WIA_IPS_XRES",      "WIA_IPS_YRES",        "WIA_IPS_XPOS",
    "WIA_IPS_YPOS",       "WIA_IPS_XEXTENT",   "WIA_IPS_YEXTENT",     "WIA_IPS_PHOTOMETRIC_INTERP",
    "WIA_IPS_BRIGHTNESS", "WIA_IPS_CONTRAST",  "WIA_IPS_ORIENTATION", "WIA_IPS_ROTATION",
    "WIA_IPS_MIRROR",     "WIA_IPS_THRESHOLD", "WIA_IPS_INVERT",      "WIA_IPS_WARM_UP_TIME"};

// One unbroken run of ids: the name of id is ppszNames[id - idFirst], valid while that difference
// is below cNames. The struct only points at the static arrays above and owns nothing.
struct NAME_RANGE {
  PROPID idFirst;
  const char* const* ppszNames;
  size_t cNames;
};

// Takes the count from the array's own type, so a range's length cannot drift from its list of
// names.
template <size_t N>
constexpr NAME_RANGE Range(PROPID idFirst, const char* const (&names)[N]) {
  return {idFirst, names, N};
}

// The search takes the first range that matches. The order of the rows does not matter as long as
// no two ranges share an id.
constexpr NAME_RANGE kNameRanges[] = {
    Range(WIA_DIP_DEV_ID, kDeviceInfoNames),     Range(WIA_DPA_FIRMWARE_VERSION, kDeviceNames),
    Range(WIA_DPC_PICTURES_TAKEN, kCameraNames), Range(WIA_DPS_HORIZONTAL_BED_SIZE, kScannerNames),
    Range(WIA_IPA_ITEM_NAME, kItemNames),        Range(WIA_IPS_CUR_INTENT, kScanItemNames),
};
// These checks tie each length to the last id minus the first plus one: the 14 device names need a
// distance of 13. They catch a missing or surplus name at compile time, but not two names that
// changed places, so the order has to be checked by eye.
static_assert(std::size(kDeviceInfoNames) == WIA_DIP_DRIVER_VERSION - WIA_DIP_DEV_ID + 1);
static_assert(std::size(kCameraNames) == WIA_DPC_BATTERY_STATUS - WIA_DPC_PICTURES_TAKEN + 1);
static_assert(std::size(kScannerNames) == WIA_DPS_MIN_VERTICAL_SHEET_FEED_SIZE - WIA_DPS_HORIZONTAL_BED_SIZE + 1);
static_assert(std::size(kItemNames) == WIA_IPA_SUPPRESS_PROPERTY_PAGE - WIA_IPA_ITEM_NAME + 1);
static_assert(std::size(kScanItemNames) == WIA_IPS_WARM_UP_TIME - WIA_IPS_CUR_INTENT + 1);

// Returns a string literal in every case, so the result can go straight to a %s and is never
// freed. WIA_DPC_DIMENSION is matched on its own because its id lies outside the unbroken camera
// run.
const char* PropertyName(PROPID id) {
  if (id == WIA_DPC_DIMENSION) return "WIA_DPC_DIMENSION";
  // PROPID is unsigned, so the lower bound is tested before the subtraction; a smaller id would
  // otherwise wrap to a huge index. WIA_DIP_DEV_ID + 3 gives index 3 of the first range,
  // WIA_DIP_DEV_TYPE.
  for (const NAME_RANGE& r : kNameRanges)
    if (id >= r.idFirst && id - r.idFirst < r.cNames) return r.ppszNames[id - r.idFirst];
  // Ids outside the tables still get a line in the dump; the number printed beside this text
  // identifies them.
  return "UNDEFINED DEFAULT:";
}

// The value as a 32-bit integer; values that are not integers show as 0
// rather than as the bits of a pointer.
LONG IntegerValue(const PROPVARIANT& v) {
  // The type tag decides which union member may be read. The unsigned 32-bit types share their
  // bits with lVal, so 0x80000000 shows as -2147483648.
  switch (v.vt) {
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
      return v.lVal;
    // The narrow types are read through their own member to get the right sign: the bits 0xFFFF
    // show as -1 for VT_I2 and as 65535 for VT_UI2.
    case VT_I2:
      return v.iVal;
    case VT_UI2:
      return v.uiVal;
    case VT_UI1:
      return v.bVal;
    // A true VARIANT_BOOL is -1, so a set flag appears in the trace as -1 and not as 1.
    case VT_BOOL:
      return v.boolVal;
    // An empty variant ends here too, so a 0 in the dump can mean a stored zero, a value without
    // an integer form or no value at all.
    default:
      return 0;
  }
}

}  // namespace

// Reads the requested properties in one call and logs them in request order. It is a diagnostic
// only: when something is missing or fails it returns silently, and the caller learns nothing of
// it.
void CKQwiaMiniDrv::DumpProperties(BYTE* pWiasContext, ULONG nPropSpec, const PROPSPEC* pPropSpec) {
  // The log is tested first, so a disabled trace costs no allocation and no property read.
  if (!m_pLogSettings || !m_pLogSettings->IsLogging() || !m_pLog || !nPropSpec || !pPropSpec) return;
  // The trailing parentheses zero the array, which makes each entry VT_EMPTY, a state that
  // PropVariantClear accepts. The nothrow form turns a lack of memory into a skipped dump instead
  // of an exception in the driver.
  std::unique_ptr<PROPVARIANT[]> pValues(new (std::nothrow) PROPVARIANT[nPropSpec]());
  if (!pValues || FAILED(wiasReadMultiple(pWiasContext, nPropSpec, pPropSpec, pValues.get(), nullptr))) return;
  for (ULONG i = 0; i < nPropSpec; ++i) {
    // The specs must identify their properties by id. propid shares a union with the name pointer,
    // and ulKind is not looked at here.
    const PROPID id = pPropSpec[i].propid;
    // The two formats differ by one space before the tab, used for WIA_IPS_YEXTENT. The casts to
    // int match the %d fields, since the Windows types are long.
    m_pLog->PrintfAt(
        0x40, id == WIA_IPS_YEXTENT ? "PROPSPEC: %d:  %d  Val %7d  \t %s" : "PROPSPEC: %d:  %d  Val %7d \t %s",
        static_cast<int>(i), static_cast<int>(id), static_cast<int>(IntegerValue(pValues[i])), PropertyName(id));
    // Frees what the read allocated inside the value, such as a string. It has to follow the
    // print, and the unique_ptr later releases only the array itself.
    PropVariantClear(&pValues[i]);
  }
}
