// The set-up records that the WIA minidriver hands the scan engine for a
// page: scan properties, geometry, image type, and the resolution answer.
#pragma once

#include <cstddef>

#include "win/types.h"

// States of a network scanner's reservation (getNetworkState).
constexpr DWORD NETWORK_SCAN_READY = 1;
constexpr DWORD NETWORK_SCAN_WAITING = 2;
constexpr DWORD NETWORK_SCAN_RELEASED = 3;
constexpr DWORD NETWORK_SCAN_FAILED = 4;

struct SCAN_PROPS {
  BYTE lowResPreview;
  BYTE useXPA;
  BYTE useADF;
  BYTE photoNegative;
  BYTE deepPixel;
  BYTE duplex;
  BYTE XPATemplate;  // 0 becomes 1 when the adapter has templates
  BYTE XPATemplateType;
  BYTE useHW_DS;
  BYTE use6Color;
  BYTE useGreySensor;  // not used by the engine
};
static_assert(sizeof(SCAN_PROPS) == 11);
static_assert(offsetof(SCAN_PROPS, XPATemplate) == 6);
static_assert(offsetof(SCAN_PROPS, useGreySensor) == 10);

constexpr int kGeomResolutions = 25;

// Requested values in pixels of the requested resolution; scan values in
// 1/300 inch and dpi.
struct GEOM_CONTROL {
  LONG reqOriginX, reqOriginY;
  LONG reqExtentX, reqExtentY;
  LONG reqWidth, reqHeight;
  LONG reqResX, reqResY;
  LONG scanOriginX, scanOriginY;
  LONG scanExtentX, scanExtentY;
  LONG scanWidth, scanHeight;
  LONG scanResX, scanResY;
  LONG maxExtentX, maxExtentY;
  LONG minResX, maxResX, minResY, maxResY;
  BYTE mirrorX;
  LONG xResCount;
  LONG xRes[kGeomResolutions];
  LONG yResCount;
  LONG yRes[kGeomResolutions];
  BYTE canScaleAboveOptical;
};
static_assert(offsetof(GEOM_CONTROL, scanOriginX) == 32);
static_assert(offsetof(GEOM_CONTROL, maxExtentX) == 64);
static_assert(offsetof(GEOM_CONTROL, mirrorX) == 88);
static_assert(offsetof(GEOM_CONTROL, xResCount) == 92);
static_assert(offsetof(GEOM_CONTROL, yResCount) == 196);
static_assert(offsetof(GEOM_CONTROL, canScaleAboveOptical) == 300);
static_assert(sizeof(GEOM_CONTROL) == 304);

struct IMAGE_INFO {
  LONG colorChannel;  // 0 RGB; 2, 3, 4 grey from red, green, blue; 5 the scanner's grey
  DWORD bitsPerChannel;
  LONG ditherThreshold;  // not 0: dither a black-and-white scan
};
static_assert(sizeof(IMAGE_INFO) == 12);

struct RES_INFO {
  WORD wXRes;
  WORD wYRes;
  BYTE byNumCCD;
};
static_assert(sizeof(RES_INFO) == 6);
static_assert(offsetof(RES_INFO, byNumCCD) == 4);
