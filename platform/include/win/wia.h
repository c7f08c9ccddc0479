// The imaging service as a minidriver sees it: driver items, the per-item
// property storage, the write transaction's property context, the transfer
// context and its callback, the minidriver's own interface, and the device
// manager's event registration.
#pragma once

#include <cstddef>

#include "win/com.h"
#include "win/oleauto.h"
#include "win/types.h"

struct IWiaMiniDrv;
struct IWiaMiniDrvCallBack;

// --- Identifiers ------------------------------------------------------------
inline constexpr IID IID_IWiaDrvItem{0x1F02B5C5, 0xB00C, 0x11D2, {0xA0, 0x94, 0x00, 0xC0, 0x4F, 0x72, 0xDC, 0x3C}};
inline constexpr IID IID_IWiaMiniDrv{0xD8CDEE14, 0x3C6C, 0x11D2, {0x9A, 0x35, 0x00, 0xC0, 0x4F, 0xA3, 0x61, 0x45}};
inline constexpr IID IID_IWiaMiniDrvCallBack{0x33A57D5A, 0x3DE8, 0x11D2, {0x9A, 0x36, 0x00, 0xC0, 0x4F, 0xA3, 0x61, 0x45}};
inline constexpr CLSID CLSID_WiaDevMgr{0xA1F4E726, 0x8CF1, 0x11D1, {0xBF, 0x92, 0x00, 0x60, 0x08, 0x1E, 0xD8, 0x11}};
inline constexpr IID IID_IWiaDevMgr{0x5EB2502A, 0x8CF1, 0x11D1, {0xBF, 0x92, 0x00, 0x60, 0x08, 0x1E, 0xD8, 0x11}};
inline constexpr CLSID CLSID_WiaDevMgr2{0xB6C292BC, 0x7C88, 0x41EE, {0x8B, 0x54, 0x8E, 0xC9, 0x26, 0x17, 0xE5, 0x99}};
inline constexpr IID IID_IWiaDevMgr2{0x79C07CF1, 0xCBDD, 0x41EE, {0x8E, 0xC3, 0xF0, 0x00, 0x80, 0xCA, 0xDA, 0x7A}};

inline constexpr GUID WiaImgFmt_MEMORYBMP{0xB96B3CAA, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
inline constexpr GUID WiaImgFmt_BMP{0xB96B3CAB, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};

inline constexpr GUID WIA_CMD_SYNCHRONIZE{0x9B26B7B2, 0xACAD, 0x11D2, {0xA0, 0x93, 0x00, 0xC0, 0x4F, 0x72, 0xDC, 0x3C}};
inline constexpr GUID WIA_CMD_BUILD_DEVICE_TREE{0x9CBA5CE0, 0xDBEA, 0x11D2, {0x84, 0x16, 0x00, 0xC0, 0x4F, 0xA3, 0x61, 0x45}};

inline constexpr GUID WIA_EVENT_DEVICE_CONNECTED{0xA28BBADE, 0x64B6, 0x11D2, {0xA2, 0x31, 0x00, 0xC0, 0x4F, 0xA3, 0x18, 0x09}};
inline constexpr GUID WIA_EVENT_DEVICE_DISCONNECTED{0x143E4E83, 0x6497, 0x11D2, {0xA2, 0x31, 0x00, 0xC0, 0x4F, 0xA3, 0x18, 0x09}};
inline constexpr GUID WIA_EVENT_CANCEL_IO{0xC860F7B8, 0x9CCD, 0x41EA, {0xBB, 0xBF, 0x4D, 0xD0, 0x9C, 0x5B, 0x17, 0x95}};
inline constexpr GUID WIA_EVENT_POWER_SUSPEND{0xA0922FF9, 0xC3B4, 0x411C, {0x9E, 0x29, 0x03, 0xA6, 0x69, 0x93, 0xD2, 0xBE}};
inline constexpr GUID WIA_EVENT_POWER_RESUME{0x618F153E, 0xF686, 0x4350, {0x96, 0x34, 0x41, 0x15, 0xA3, 0x04, 0x83, 0x0C}};
inline constexpr GUID WIA_EVENT_SCAN_IMAGE{0xA6C5A715, 0x8C6E, 0x11D2, {0x97, 0x7A, 0x00, 0x00, 0xF8, 0x7A, 0x92, 0x6F}};
inline constexpr GUID WIA_EVENT_SCAN_PRINT_IMAGE{0xB441F425, 0x8C6E, 0x11D2, {0x97, 0x7A, 0x00, 0x00, 0xF8, 0x7A, 0x92, 0x6F}};
inline constexpr GUID WIA_EVENT_HANDLER_NO_ACTION{0xE0372B7D, 0xE115, 0x4525, {0xBC, 0x55, 0xB6, 0x29, 0xE6, 0x8C, 0x74, 0x5A}};

// --- Item flags, property attributes, media and data types -------------------
constexpr LONG WiaItemTypeFree = 0x0;
constexpr LONG WiaItemTypeImage = 0x1;
constexpr LONG WiaItemTypeFile = 0x2;
constexpr LONG WiaItemTypeFolder = 0x4;
constexpr LONG WiaItemTypeRoot = 0x8;
constexpr LONG WiaItemTypeDevice = 0x40;
constexpr LONG WiaItemTypeDisconnected = 0x100;

constexpr ULONG WIA_PROP_READ = 0x1;
constexpr ULONG WIA_PROP_WRITE = 0x2;
constexpr ULONG WIA_PROP_RW = WIA_PROP_READ | WIA_PROP_WRITE;
constexpr ULONG WIA_PROP_SYNC_REQUIRED = 0x4;
constexpr ULONG WIA_PROP_NONE = 0x8;
constexpr ULONG WIA_PROP_RANGE = 0x10;
constexpr ULONG WIA_PROP_LIST = 0x20;
constexpr ULONG WIA_PROP_FLAG = 0x40;

constexpr LONG TYMED_FILE = 2;
constexpr LONG TYMED_CALLBACK = 128;

constexpr LONG WIA_DATA_THRESHOLD = 0;
constexpr LONG WIA_DATA_DITHER = 1;
constexpr LONG WIA_DATA_GRAYSCALE = 2;
constexpr LONG WIA_DATA_COLOR = 3;

constexpr LONG FEEDER = 0x001;
constexpr LONG FLATBED = 0x002;
constexpr LONG DUPLEX = 0x004;
constexpr LONG FEED = 0x01;
constexpr LONG FLAT = 0x02;
constexpr LONG DUP = 0x04;
constexpr LONG DETECT_FEED = 0x20;
constexpr LONG FEED_READY = 0x01;

constexpr LONG WIA_INTENT_NONE = 0x0;
constexpr LONG WIA_INTENT_IMAGE_TYPE_COLOR = 0x1;
constexpr LONG WIA_INTENT_IMAGE_TYPE_GRAYSCALE = 0x2;
constexpr LONG WIA_INTENT_IMAGE_TYPE_TEXT = 0x4;
constexpr LONG WIA_INTENT_MINIMIZE_SIZE = 0x10000;
constexpr LONG WIA_INTENT_MAXIMIZE_QUALITY = 0x20000;

// drvGetCapabilities flags and capability kinds.
constexpr LONG WIA_DEVICE_COMMANDS = 1;
constexpr LONG WIA_DEVICE_EVENTS = 2;
constexpr ULONG WIA_NOTIFICATION_EVENT = 1;
constexpr ULONG WIA_ACTION_EVENT = 2;

// Callback messages and statuses.
constexpr LONG IT_MSG_DATA_HEADER = 1;
constexpr LONG IT_MSG_DATA = 2;
constexpr LONG IT_MSG_STATUS = 3;
constexpr LONG IT_MSG_TERMINATION = 4;
constexpr LONG IT_MSG_NEW_PAGE = 5;
constexpr LONG IT_STATUS_TRANSFER_FROM_DEVICE = 1;
constexpr LONG IT_STATUS_PROCESSING_DATA = 2;
constexpr LONG IT_STATUS_TRANSFER_TO_CLIENT = 4;

// wiasGetImageInformation: also fill tymed and the buffer fields.
constexpr LONG WIAS_INIT_CONTEXT = 1;

// Event registration flags of the device manager.
constexpr LONG WIA_REGISTER_EVENT_CALLBACK = 1;
constexpr LONG WIA_UNREGISTER_EVENT_CALLBACK = 2;
constexpr LONG WIA_SET_DEFAULT_HANDLER = 4;
// A device id that names no installed device.
constexpr HRESULT WIA_S_NO_DEVICE_AVAILABLE = static_cast<HRESULT>(0x80210015);

// --- Property ids --------------------------------------------------------------
constexpr PROPID WIA_DIP_DEV_ID = 2;
constexpr PROPID WIA_DIP_VEND_DESC = 3;
constexpr PROPID WIA_DIP_DEV_DESC = 4;
constexpr PROPID WIA_DIP_DEV_TYPE = 5;
constexpr PROPID WIA_DIP_PORT_NAME = 6;
constexpr PROPID WIA_DIP_DEV_NAME = 7;
constexpr PROPID WIA_DIP_SERVER_NAME = 8;
constexpr PROPID WIA_DIP_REMOTE_DEV_ID = 9;
constexpr PROPID WIA_DIP_UI_CLSID = 10;
constexpr PROPID WIA_DIP_HW_CONFIG = 11;
constexpr PROPID WIA_DIP_BAUDRATE = 12;
constexpr PROPID WIA_DIP_STI_GEN_CAPABILITIES = 13;
constexpr PROPID WIA_DIP_WIA_VERSION = 14;
constexpr PROPID WIA_DIP_DRIVER_VERSION = 15;
constexpr PROPID WIA_DPA_FIRMWARE_VERSION = 1026;
constexpr PROPID WIA_DPA_CONNECT_STATUS = 1027;
constexpr PROPID WIA_DPA_DEVICE_TIME = 1028;
constexpr PROPID WIA_DPC_PICTURES_TAKEN = 2050;
constexpr PROPID WIA_DPC_PICTURES_REMAINING = 2051;
constexpr PROPID WIA_DPC_EXPOSURE_MODE = 2052;
constexpr PROPID WIA_DPC_EXPOSURE_COMP = 2053;
constexpr PROPID WIA_DPC_EXPOSURE_TIME = 2054;
constexpr PROPID WIA_DPC_FNUMBER = 2055;
constexpr PROPID WIA_DPC_FLASH_MODE = 2056;
constexpr PROPID WIA_DPC_FOCUS_MODE = 2057;
constexpr PROPID WIA_DPC_FOCUS_MANUAL_DIST = 2058;
constexpr PROPID WIA_DPC_ZOOM_POSITION = 2059;
constexpr PROPID WIA_DPC_PAN_POSITION = 2060;
constexpr PROPID WIA_DPC_TILT_POSITION = 2061;
constexpr PROPID WIA_DPC_TIMER_MODE = 2062;
constexpr PROPID WIA_DPC_TIMER_VALUE = 2063;
constexpr PROPID WIA_DPC_POWER_MODE = 2064;
constexpr PROPID WIA_DPC_BATTERY_STATUS = 2065;
constexpr PROPID WIA_DPC_DIMENSION = 2070;
constexpr PROPID WIA_DPS_HORIZONTAL_BED_SIZE = 3074;
constexpr PROPID WIA_DPS_VERTICAL_BED_SIZE = 3075;
constexpr PROPID WIA_DPS_HORIZONTAL_SHEET_FEED_SIZE = 3076;
constexpr PROPID WIA_DPS_VERTICAL_SHEET_FEED_SIZE = 3077;
constexpr PROPID WIA_DPS_SHEET_FEEDER_REGISTRATION = 3078;
constexpr PROPID WIA_DPS_HORIZONTAL_BED_REGISTRATION = 3079;
constexpr PROPID WIA_DPS_VERTICAL_BED_REGISTRATION = 3080;
constexpr PROPID WIA_DPS_PLATEN_COLOR = 3081;
constexpr PROPID WIA_DPS_PAD_COLOR = 3082;
constexpr PROPID WIA_DPS_FILTER_SELECT = 3083;
constexpr PROPID WIA_DPS_DITHER_SELECT = 3084;
constexpr PROPID WIA_DPS_DITHER_PATTERN_DATA = 3085;
constexpr PROPID WIA_DPS_DOCUMENT_HANDLING_CAPABILITIES = 3086;
constexpr PROPID WIA_DPS_DOCUMENT_HANDLING_STATUS = 3087;
constexpr PROPID WIA_DPS_DOCUMENT_HANDLING_SELECT = 3088;
constexpr PROPID WIA_DPS_DOCUMENT_HANDLING_CAPACITY = 3089;
constexpr PROPID WIA_DPS_OPTICAL_XRES = 3090;
constexpr PROPID WIA_DPS_OPTICAL_YRES = 3091;
constexpr PROPID WIA_DPS_ENDORSER_CHARACTERS = 3092;
constexpr PROPID WIA_DPS_ENDORSER_STRING = 3093;
constexpr PROPID WIA_DPS_SCAN_AHEAD_PAGES = 3094;
constexpr PROPID WIA_DPS_MAX_SCAN_TIME = 3095;
constexpr PROPID WIA_DPS_PAGES = 3096;
constexpr PROPID WIA_DPS_PAGE_SIZE = 3097;
constexpr PROPID WIA_DPS_PAGE_WIDTH = 3098;
constexpr PROPID WIA_DPS_PAGE_HEIGHT = 3099;
constexpr PROPID WIA_DPS_PREVIEW = 3100;
constexpr PROPID WIA_DPS_TRANSPARENCY = 3101;
constexpr PROPID WIA_DPS_TRANSPARENCY_SELECT = 3102;
constexpr PROPID WIA_DPS_SHOW_PREVIEW_CONTROL = 3103;
constexpr PROPID WIA_DPS_MIN_HORIZONTAL_SHEET_FEED_SIZE = 3104;
constexpr PROPID WIA_DPS_MIN_VERTICAL_SHEET_FEED_SIZE = 3105;
constexpr PROPID WIA_IPA_ITEM_NAME = 4098;
constexpr PROPID WIA_IPA_FULL_ITEM_NAME = 4099;
constexpr PROPID WIA_IPA_ITEM_TIME = 4100;
constexpr PROPID WIA_IPA_ITEM_FLAGS = 4101;
constexpr PROPID WIA_IPA_ACCESS_RIGHTS = 4102;
constexpr PROPID WIA_IPA_DATATYPE = 4103;
constexpr PROPID WIA_IPA_DEPTH = 4104;
constexpr PROPID WIA_IPA_PREFERRED_FORMAT = 4105;
constexpr PROPID WIA_IPA_FORMAT = 4106;
constexpr PROPID WIA_IPA_COMPRESSION = 4107;
constexpr PROPID WIA_IPA_TYMED = 4108;
constexpr PROPID WIA_IPA_CHANNELS_PER_PIXEL = 4109;
constexpr PROPID WIA_IPA_BITS_PER_CHANNEL = 4110;
constexpr PROPID WIA_IPA_PLANAR = 4111;
constexpr PROPID WIA_IPA_PIXELS_PER_LINE = 4112;
constexpr PROPID WIA_IPA_BYTES_PER_LINE = 4113;
constexpr PROPID WIA_IPA_NUMBER_OF_LINES = 4114;
constexpr PROPID WIA_IPA_GAMMA_CURVES = 4115;
constexpr PROPID WIA_IPA_ITEM_SIZE = 4116;
constexpr PROPID WIA_IPA_COLOR_PROFILE = 4117;
constexpr PROPID WIA_IPA_MIN_BUFFER_SIZE = 4118;
constexpr PROPID WIA_IPA_REGION_TYPE = 4119;
constexpr PROPID WIA_IPA_ICM_PROFILE_NAME = 4120;
constexpr PROPID WIA_IPA_APP_COLOR_MAPPING = 4121;
constexpr PROPID WIA_IPA_PROP_STREAM_COMPAT_ID = 4122;
constexpr PROPID WIA_IPA_FILENAME_EXTENSION = 4123;
constexpr PROPID WIA_IPA_SUPPRESS_PROPERTY_PAGE = 4124;
constexpr PROPID WIA_IPS_CUR_INTENT = 6146;
constexpr PROPID WIA_IPS_XRES = 6147;
constexpr PROPID WIA_IPS_YRES = 6148;
constexpr PROPID WIA_IPS_XPOS = 6149;
constexpr PROPID WIA_IPS_YPOS = 6150;
constexpr PROPID WIA_IPS_XEXTENT = 6151;
constexpr PROPID WIA_IPS_YEXTENT = 6152;
constexpr PROPID WIA_IPS_PHOTOMETRIC_INTERP = 6153;
constexpr PROPID WIA_IPS_BRIGHTNESS = 6154;
constexpr PROPID WIA_IPS_CONTRAST = 6155;
constexpr PROPID WIA_IPS_ORIENTATION = 6156;
constexpr PROPID WIA_IPS_ROTATION = 6157;
constexpr PROPID WIA_IPS_MIRROR = 6158;
constexpr PROPID WIA_IPS_THRESHOLD = 6159;
constexpr PROPID WIA_IPS_INVERT = 6160;
constexpr PROPID WIA_IPS_WARM_UP_TIME = 6161;

// --- Records ----------------------------------------------------------------
// Valid values of one property; which member of the union counts is told by
// lAccessFlags (RANGE, LIST, FLAG or NONE) and vt.
struct WIA_PROPERTY_INFO {
  ULONG lAccessFlags;
  VARTYPE vt;
  union {
    struct {
      LONG Min, Nom, Max, Inc;
    } Range;
    struct {
      LONG cNumList;
      LONG Nom;
      BYTE* pList;  // LONGs
    } List;
    struct {
      LONG cNumList;
      GUID Nom;
      GUID* pList;
    } ListGuid;
    struct {
      LONG cNumList;
      BSTR Nom;
      BSTR* pList;
    } ListBStr;
    struct {
      LONG Nom;
      LONG ValidBits;
    } Flag;
    struct {
      LONG Dummy;
    } None;
  } ValidVal;
};
using PWIA_PROPERTY_INFO = WIA_PROPERTY_INFO*;
static_assert(sizeof(WIA_PROPERTY_INFO) == 40);
static_assert(offsetof(WIA_PROPERTY_INFO, ValidVal) == 8);
static_assert(offsetof(WIA_PROPERTY_INFO, ValidVal.ListGuid.pList) == 32);

// The properties of one write: the ids (written and extra) and whether each changed.
struct WIA_PROPERTY_CONTEXT {
  ULONG cProps;
  PROPID* pProps;
  BOOL* pChanged;
};
using PWIA_PROPERTY_CONTEXT = WIA_PROPERTY_CONTEXT*;
static_assert(sizeof(WIA_PROPERTY_CONTEXT) == 24);

struct WIAS_CHANGED_VALUE_INFO {
  BOOL bChanged;
  LONG vt;
  union {
    LONG lVal;
    FLOAT fltVal;
    BSTR bstrVal;
    GUID guidVal;
  } Old;
  union {
    LONG lVal;
    FLOAT fltVal;
    BSTR bstrVal;
    GUID guidVal;
  } Current;
};
using PWIAS_CHANGED_VALUE_INFO = WIAS_CHANGED_VALUE_INFO*;
static_assert(sizeof(WIAS_CHANGED_VALUE_INFO) == 40);
static_assert(offsetof(WIAS_CHANGED_VALUE_INFO, Current) == 24);

struct WIA_DEV_CAP_DRV {
  GUID* guid;
  ULONG ulFlags;
  LPOLESTR wszName;
  LPOLESTR wszDescription;
  LPOLESTR wszIcon;
};
static_assert(sizeof(WIA_DEV_CAP_DRV) == 40);
static_assert(offsetof(WIA_DEV_CAP_DRV, wszName) == 16);

struct WIA_FORMAT_INFO {
  GUID guidFormatID;
  LONG lTymed;
};
static_assert(sizeof(WIA_FORMAT_INFO) == 20);

// One acquisition as the service hands it to the minidriver (the 64-bit layout).
struct MINIDRV_TRANSFER_CONTEXT {
  LONG lSize;
  LONG lWidthInPixels;
  LONG lLines;
  LONG lDepth;
  LONG lXRes;
  LONG lYRes;
  LONG lCompression;
  GUID guidFormatID;
  LONG tymed;
  LONG_PTR hFile;
  LONG cbOffset;
  LONG lBufferSize;
  LONG lActiveBuffer;
  LONG lNumBuffers;
  BYTE* pBaseBuffer;
  BYTE* pTransferBuffer;
  BOOL bTransferDataCB;
  BOOL bClassDrvAllocBuf;
  LONG_PTR lClientAddress;
  IWiaMiniDrvCallBack* pIWiaMiniDrvCallBack;
  LONG lImageSize;
  LONG lHeaderSize;
  LONG lItemSize;
  LONG cbWidthInBytes;
  LONG lPage;
  LONG lCurIfdOffset;
  LONG lPrevIfdOffset;
};
using PMINIDRV_TRANSFER_CONTEXT = MINIDRV_TRANSFER_CONTEXT*;
static_assert(sizeof(MINIDRV_TRANSFER_CONTEXT) == 144);
static_assert(offsetof(MINIDRV_TRANSFER_CONTEXT, guidFormatID) == 28);
static_assert(offsetof(MINIDRV_TRANSFER_CONTEXT, tymed) == 44);
static_assert(offsetof(MINIDRV_TRANSFER_CONTEXT, hFile) == 48);
static_assert(offsetof(MINIDRV_TRANSFER_CONTEXT, cbOffset) == 56);
static_assert(offsetof(MINIDRV_TRANSFER_CONTEXT, pBaseBuffer) == 72);
static_assert(offsetof(MINIDRV_TRANSFER_CONTEXT, pTransferBuffer) == 80);
static_assert(offsetof(MINIDRV_TRANSFER_CONTEXT, bTransferDataCB) == 88);
static_assert(offsetof(MINIDRV_TRANSFER_CONTEXT, lClientAddress) == 96);
static_assert(offsetof(MINIDRV_TRANSFER_CONTEXT, pIWiaMiniDrvCallBack) == 104);
static_assert(offsetof(MINIDRV_TRANSFER_CONTEXT, lImageSize) == 112);
static_assert(offsetof(MINIDRV_TRANSFER_CONTEXT, cbWidthInBytes) == 124);
static_assert(offsetof(MINIDRV_TRANSFER_CONTEXT, lPrevIfdOffset) == 136);

// --- Interfaces -------------------------------------------------------------
// A driver item: one node of the driver's item tree, made by wiasCreateDrvItem.
struct IWiaDrvItem : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetItemFlags(LONG* plFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeviceSpecContext(BYTE** ppSpecContext) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFullItemName(BSTR* pbstrFullItemName) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetItemName(BSTR* pbstrItemName) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddItemToFolder(IWiaDrvItem* pIParent) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnlinkItemTree(LONG lReason) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetParentItem(IWiaDrvItem** ppIParent) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFirstChildItem(IWiaDrvItem** ppIChild) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNextSiblingItem(IWiaDrvItem** ppISibling) = 0;
};

// The client's side of a transfer; S_FALSE asks the driver to stop.
struct IWiaMiniDrvCallBack : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE MiniDrvCallback(LONG lReason, LONG lStatus, LONG lPercentComplete, LONG lOffset,
                                                    LONG lLength, PMINIDRV_TRANSFER_CONTEXT pTranCtx,
                                                    LONG lReserved) = 0;
};

struct IWiaMiniDrv : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE drvInitializeWia(BYTE* pWiasContext, LONG lFlags, BSTR bstrDeviceID,
                                                     BSTR bstrRootFullItemName, IUnknown* pStiDevice,
                                                     IUnknown* pIUnknownOuter, IWiaDrvItem** ppIDrvItemRoot,
                                                     IUnknown** ppIUnknownInner, LONG* plDevErrVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE drvAcquireItemData(BYTE* pWiasContext, LONG lFlags,
                                                       PMINIDRV_TRANSFER_CONTEXT pmdtc, LONG* plDevErrVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE drvInitItemProperties(BYTE* pWiasContext, LONG lFlags, LONG* plDevErrVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE drvValidateItemProperties(BYTE* pWiasContext, LONG lFlags, ULONG nPropSpec,
                                                              const PROPSPEC* pPropSpec, LONG* plDevErrVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE drvWriteItemProperties(BYTE* pWiasContext, LONG lFlags,
                                                           PMINIDRV_TRANSFER_CONTEXT pmdtc, LONG* plDevErrVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE drvReadItemProperties(BYTE* pWiasContext, LONG lFlags, ULONG nPropSpec,
                                                          const PROPSPEC* pPropSpec, LONG* plDevErrVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE drvLockWiaDevice(BYTE* pWiasContext, LONG lFlags, LONG* plDevErrVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE drvUnLockWiaDevice(BYTE* pWiasContext, LONG lFlags, LONG* plDevErrVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE drvAnalyzeItem(BYTE* pWiasContext, LONG lFlags, LONG* plDevErrVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE drvGetDeviceErrorStr(LONG lFlags, LONG lDevErrVal, LPOLESTR* ppszDevErrStr,
                                                         LONG* plDevErr) = 0;
  virtual HRESULT STDMETHODCALLTYPE drvDeviceCommand(BYTE* pWiasContext, LONG lFlags, const GUID* plCommand,
                                                     IWiaDrvItem** ppWiaDrvItem, LONG* plDevErrVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE drvGetCapabilities(BYTE* pWiasContext, LONG ulFlags, LONG* pcelt,
                                                       WIA_DEV_CAP_DRV** ppCapabilities, LONG* plDevErrVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE drvDeleteItem(BYTE* pWiasContext, LONG lFlags, LONG* plDevErrVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE drvFreeDrvItemContext(LONG lFlags, BYTE* pSpecContext, LONG* plDevErrVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE drvGetWiaFormatInfo(BYTE* pWiasContext, LONG lFlags, LONG* pcelt,
                                                        WIA_FORMAT_INFO** ppwfi, LONG* plDevErrVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE drvNotifyPnpEvent(const GUID* pEventGUID, BSTR bstrDeviceID,
                                                      ULONG ulReserved) = 0;
  virtual HRESULT STDMETHODCALLTYPE drvUnInitializeWia(BYTE* pWiasContext) = 0;
};

// The device manager's event registration (the rest of it nothing here calls).
// WIA_REGISTER_EVENT_CALLBACK registers the class as a handler of the event:
// with a null or empty device id for every device, under the global Still
// Image event key whose GUID is the event's; with a device id
// ("{6BDD1FC6-...}\0000") under that device's event keys of the event. The
// handler key is the braced CLSID with Name, Desc, Icon and CmdLine (a
// handler's existing CmdLine is kept). WIA_SET_DEFAULT_HANDLER, for a device
// only, registers it there and names it the event's DefaultHandler.
// E_INVALIDARG for other flags, a malformed id or an event the device does not
// declare; WIA_S_NO_DEVICE_AVAILABLE for an id of no installed device.
struct IWiaDevMgr : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE RegisterEventCallbackCLSID(LONG lFlags, BSTR bstrDeviceID, const GUID* pEventGUID,
                                                               const GUID* pClsID, BSTR bstrName,
                                                               BSTR bstrDescription, BSTR bstrIcon) = 0;
};
struct IWiaDevMgr2 : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE RegisterEventCallbackCLSID(LONG lFlags, BSTR bstrDeviceID, const GUID* pEventGUID,
                                                               const GUID* pClsID, BSTR bstrName,
                                                               BSTR bstrDescription, BSTR bstrIcon) = 0;
};

// --- The service's helpers --------------------------------------------------
// A new driver item (reference count 1) of the given flags and names; its
// device context, when cbDevSpecContext > 0, is that many zeroed bytes.
HRESULT wiasCreateDrvItem(LONG lObjectFlags, BSTR bstrItemName, BSTR bstrFullItemName, IWiaMiniDrv* pIMiniDrv,
                          LONG cbDevSpecContext, BYTE** ppDevSpecContext, IWiaDrvItem** ppIWiaDrvItem);
// The driver item of an application item context (no reference added).
HRESULT wiasGetDrvItem(BYTE* pWiasContext, IWiaDrvItem** ppIWiaDrvItem);
// The root item's context of the tree the context belongs to.
HRESULT wiasGetRootItem(BYTE* pWiasContext, BYTE** ppWiasContext);
// The context, in the same tree, of the item with that full name; E_INVALIDARG when none.
HRESULT wiasGetContextFromName(BYTE* pWiasContext, LONG lFlags, BSTR bstrName, BYTE** ppWiasContext);
// The item's flags.
HRESULT wiasGetItemType(BYTE* pWiasContext, LONG* plType);

// Creates (or renames) properties: each id gets its name.
HRESULT wiasSetItemPropNames(BYTE* pWiasContext, LONG cPropSpec, PROPID* ppropid, LPOLESTR* ppszNames);
// Stores the values as they are (no validation, not marked changed); the
// property must have been named.
HRESULT wiasWriteMultiple(BYTE* pWiasContext, ULONG ulCount, PROPSPEC* ps, PROPVARIANT* pVar);
// Sets access flags and valid values (lists are copied).
HRESULT wiasSetItemPropAttribs(BYTE* pWiasContext, LONG cPropSpec, PROPSPEC* pPropSpec,
                               PWIA_PROPERTY_INFO pwpi);
// Reads one value; S_FALSE and a zero value when the property is missing and
// bMustExist is FALSE, E_INVALIDARG when it must exist. The old value is the
// one before the running write (the current one outside a write).
HRESULT wiasReadPropLong(BYTE* pWiasContext, PROPID propid, LONG* plVal, LONG* plValOld, BOOL bMustExist);
// As wiasReadPropLong; the strings are new BSTRs the caller frees.
HRESULT wiasReadPropStr(BYTE* pWiasContext, PROPID propid, BSTR* pbstr, BSTR* pbstrOld, BOOL bMustExist);
HRESULT wiasReadPropGuid(BYTE* pWiasContext, PROPID propid, GUID* pguidVal, GUID* pguidValOld, BOOL bMustExist);
// The bytes of a VT_VECTOR | VT_UI1 value in task memory (CoTaskMemFree).
HRESULT wiasReadPropBin(BYTE* pWiasContext, PROPID propid, BYTE** ppbVal, BYTE** ppbValOld, BOOL bMustExist);
// Copies of the values (PropVariantClear frees them); every property must exist.
HRESULT wiasReadMultiple(BYTE* pWiasContext, ULONG ulPropSpec, const PROPSPEC* pPropSpec, PROPVARIANT* pPropVar,
                         PROPVARIANT* pPropVarOld);
// Store a value with no validation, not marked changed; the property must exist.
HRESULT wiasWritePropLong(BYTE* pWiasContext, PROPID propid, LONG lVal);
HRESULT wiasWritePropStr(BYTE* pWiasContext, PROPID propid, BSTR bstr);
HRESULT wiasWritePropGuid(BYTE* pWiasContext, PROPID propid, GUID guidVal);
// Replaces a range property's valid range.
HRESULT wiasSetValidRangeLong(BYTE* pWiasContext, PROPID propid, LONG lMin, LONG lNom, LONG lMax, LONG lStep);

// The context of a write: the written ids (changed) and the extra ids (not).
HRESULT wiasCreatePropContext(ULONG cPropSpec, PROPSPEC* pPropSpec, ULONG cProps, PROPID* pProps,
                              WIA_PROPERTY_CONTEXT* pPropContext);
// Old and current value of a long property and whether it changed in the
// write; with validation on, a changed current value must be valid. An id the
// context does not hold reads as unchanged.
HRESULT wiasGetChangedValueLong(BYTE* pWiasContext, WIA_PROPERTY_CONTEXT* pPropContext, BOOL bNoValidation,
                                PROPID propID, WIAS_CHANGED_VALUE_INFO* pInfo);
// Marks an id changed (or not); an id the context does not hold is added.
HRESULT wiasSetPropChanged(PROPID propid, WIA_PROPERTY_CONTEXT* pPropContext, BOOL bChanged);
HRESULT wiasFreePropContext(WIA_PROPERTY_CONTEXT* pPropContext);
// Limits the item's format list to the driver's formats of the current media type.
HRESULT wiasUpdateValidFormat(BYTE* pWiasContext, WIA_PROPERTY_CONTEXT* pPropContext, IWiaMiniDrv* pIMiniDrv);
// The service's own check of written values: writable, in range on its step,
// in the list, within the valid bits.
HRESULT wiasValidateItemProperties(BYTE* pWiasContext, ULONG nPropSpec, const PROPSPEC* pPropSpec);

// Fills the transfer context's geometry, format and sizes from the item's
// properties; with WIAS_INIT_CONTEXT also tymed and the buffer fields.
HRESULT wiasGetImageInformation(BYTE* pWiasContext, LONG lFlags, PMINIDRV_TRANSFER_CONTEXT pmdtc);
// Writes lItemSize bytes of pTransferBuffer to hFile at its current position.
HRESULT wiasWriteBufToFile(LONG lFlags, PMINIDRV_TRANSFER_CONTEXT pmdtc);
// Tells the client that a page ended (IT_MSG_NEW_PAGE, the page count as lOffset).
HRESULT wiasSendEndOfPage(BYTE* pWiasContext, LONG lPageCount, PMINIDRV_TRANSFER_CONTEXT pmdtc);
