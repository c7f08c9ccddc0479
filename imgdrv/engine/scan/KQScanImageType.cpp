// The image type of the coming scan, reduced to what the scanner delivers
// in hardware from the chosen source.
#include <algorithm>

#include "scan/KQScan.h"
#include "scan/ScanDumps.h"

namespace {

// Adjusts a requested image type in place until the source can deliver it, then stores it for the
// scan setup. The adapter delivers colour only; flatbed and feeder requests pass through checks of
// mode, grey channel and depth, in that order, since losing grey changes which depth list applies.
// The grey check reads the resolution in m_geom, so initGeom has to come first.
constexpr DWORD kDeepestAdapterDepth = 16;
constexpr size_t kPrepareScratchBytes = 96;

BYTE Largest(const BYTE (&list)[8]) { return *std::max_element(list, list + 8); }

// The first entry not below the depth (the depth itself when none is).
DWORD FirstNotBelow(const BYTE (&list)[8], DWORD bits) {
  // List order decides: from 8, 16 a depth of 12 gives 16.
  for (BYTE d : list) {
    if (d >= bits) return d;
  }
  return bits;
}

}  // namespace

HRESULT CKQScan::initImtyp(IMAGE_INFO* info) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::initImtyp", &hrOp);
  if (!info) return hrOp = E_POINTER;
  CLog& log = *m_pLog;
  log.PrintfAt(0x40, "IMAGE_TYPE initial request from Quenby");
  DumpImageInfo(log, *info);
  const SCAN_PROPS& props = m_scanProps;
  DWORD d = 0;
  HRESULT hr = maxPixelDepth(props.useXPA, props.useADF, &d);
  if (FAILED(hr)) return hrOp = hr;
  log.PrintfAt(0x40, "initImtype: ScanMethod = %s, maxPixDepth=%d",
               props.useXPA ? "XPA" : props.useADF ? "ADF" : "Flatbed", d);

  if (props.useXPA) {
    if (d == kDeepestAdapterDepth) {
      info->bitsPerChannel = kDeepestAdapterDepth;
      // The call's result and the scratch bytes are not looked at, so a failure here does not stop
      // the setup.
      if (!props.lowResPreview && props.useHW_DS && !m_bInfrared[2] && m_pXPA3) {
        BYTE scratch[kPrepareScratchBytes] = {};
        m_pXPA3->PrepareXPAScan(m_hSession, props.photoNegative ? T_SCAN_XPA_NEGATIVE : T_SCAN_XPA_POSITIVE, scratch,
                                &m_dwErrorCode);
      }
    }
    info->colorChannel = 0;
  } else {
    const SCANNER_CAPABILITIES& caps = m_scannerCaps;
    const BYTE(&C)[8] = props.useADF ? m_adf2Caps.byColorBitsPerChannel : caps.byColorBitsPerChannel;
    const BYTE(&G)[8] = props.useADF ? m_adf2Caps.byGreyBitsPerChannel : caps.byGreyBitsPerChannel;
    const DWORD modes = caps.dwScanModesSupported;
    DWORD& bits = info->bitsPerChannel;
    LONG& channel = info->colorChannel;
    // One bit needs T_BW, and a nonzero threshold needs hardware dithering too; otherwise the
    // first grey depth is used.
    if (bits == 1 && (!(modes & T_BW) || (info->ditherThreshold && !(caps.dwScanOptionsSupported & T_OPTION_BW_DITHER)))) {
      bits = G[0];
    }
    if (bits > 1 && channel != 0 && !(modes & T_GREYSCALE)) {
      channel = 0;
      bits = C[0];
    }
    if (channel != 0) {
      // Grey survives only on the feeder. On the flatbed bKeep stays false and the channel becomes
      // 0.
      const WORD grey = caps.wGreyChannelsSupported;
      bool bKeep = false;
      if (props.useADF) {
        log.PrintfAt(0x40, "initImtyp: Document mode, greyscale requested, allowing greyscale HW processing");
        if (channel >= 2 && channel <= 4) {
          // Channels 2, 3 and 4 test bits 0, 1 and 2 of the mask.
          bKeep = (grey & (1u << (channel - 2))) != 0;
        } else if (channel == 5) {
          const LONG ccdRes = caps.wMaxGreyCCDResolution;
          if (grey & T_GREY_NTSC) {
            bKeep = true;
          } else if ((grey & T_GREY_CCD) && ccdRes != 0) {
            // CCD grey must cover both axes: with a limit of 600, a 600 by 1200 scan falls back to
            // colour.
            bKeep = ccdRes >= m_geom.scanResX && ccdRes >= m_geom.scanResY;
            if (!bKeep) {
              log.PrintfAt(0x40, "InitImtyp: requested res %d exceeds GreyCCD res of %d, reverting to RGB",
                           m_geom.scanResX, ccdRes);
            }
          } else {
            log.PrintfAt(0x40, "InitImtyp: NTSC grey and GreyCCD not supported, revert to RGB");
          }
        }
      }
      if (!bKeep) channel = 0;
    }
    if (channel == 0 && bits < C[0]) {
      bits = C[0];
    } else if (bits > 1 && bits < G[0]) {
      bits = G[0];
    }
    const BYTE cMax = Largest(C), gMax = Largest(G);
    if (channel != 0 && bits > 1) {
      // With grey up to 8 and colour up to 16, a 16-bit grey request becomes 16-bit colour.
      if (!props.deepPixel && bits <= gMax) {
        bits = FirstNotBelow(G, bits);
      } else if (cMax > gMax) {
        bits = cMax;
        channel = 0;
      } else {
        bits = gMax;
      }
    } else if (channel == 0) {
      // deepPixel, or a depth beyond the list, takes the deepest colour entry.
      bits = !props.deepPixel && bits <= cMax ? FirstNotBelow(C, bits) : cMax;
    }
  }
  if (info->bitsPerChannel != 1) info->ditherThreshold = 0;
  m_bitsPerChannel = info->bitsPerChannel;
  m_colorChannel = info->colorChannel;
  m_ditherThreshold = info->ditherThreshold;
  log.PrintfAt(0x40, "IMAGE_TYPE supported by HW:");
  DumpImageInfo(log, *info);
  // Takes no arguments, so the members above must be stored first.
  setupScanParam();
  return hrOp = trace.GetResult();
}
