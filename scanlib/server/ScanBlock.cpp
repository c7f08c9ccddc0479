/*
 * Fills the scan parameter block, either with fixed defaults or from a caller's parameters. Both
 * ways share the helpers for the device and processing words, but the derived way can leave those
 * words alone; it works out pixels, line bytes and window from lengths in 1/300 inch. Here only
 * the defaults write the ADF word.
 */
#include "ScanHelpers.h"

namespace {

// The device-independent words, TPA through SupportedDataTypes.
void FillDeviceWords(ScanParameterWIA& b) {
  b.TPA = 0;
  b.Endorser = 0;
  b.OpticalXResolution = 1200;
  b.OpticalYResolution = 1200;
  b.BedWidth = 8500;
  b.BedHeight = 14000;
  b.IntensityRange_lMin = 0;
  b.IntensityRange_lMax = 6;
  b.IntensityRange_lStep = 1;
  b.ContrastRange_lMin = 0;
  b.ContrastRange_lMax = 6;
  b.ContrastRange_lStep = 1;
  b.SupportedCompressionType = 0;
  b.SupportedDataTypes = 7;
}

// DitherPattern through DelayBetweenRead.
void ClearProcessingWords(ScanParameterWIA& b) {
  b.DitherPattern = b.Negative = b.Mirror = b.AutoBack = b.ColorDitherPattern = 0;
  b.ToneMap = b.Compression = b.RawDataFormat = b.RawPixelOrder = 0;
  b.bNeedDataAlignment = b.DelayBetweenRead = 0;
}

}  // namespace

// Goes through double so that a large width times the resolution cannot overflow 32 bits. Width 1
// at 150 gives 0.5 + 0.5 = 1; at 100 it gives 0.
DWORD PixelsAcross(DWORD dwWidth, WORD wXResolution) {
  return static_cast<DWORD>(static_cast<double>(dwWidth) * wXResolution / 300.0 + 0.5);
}

void FillDefaultScanBlock(ScanParameterWIA& b) {
  b.ADF = 7;
  FillDeviceWords(b);
  b.WidthPixels = 2550;
  b.WidthBytes = 7650;
  b.Lines = 4200;
  b.DataType = 3;
  b.PixelBits = 24;
  b.Intensity = 3;
  b.Contrast = 3;
  b.Xresolution = 300;
  b.Yresolution = 300;
  b.Window = {0, 0, 2550, 4200};
  ClearProcessingWords(b);
  b.MaxBufferSize = 7650;
}

BOOL DeriveScanBlock(BOOL bFull, const SCANNER_PARAMETERS& p, ScanParameterWIA& b) {
  const DWORD w = PixelsAcross(p.dwWidth, p.wXResolution);
  // Leaves before the first write, so a refused request keeps the old block.
  if (w == 0) return FALSE;
  if (bFull) FillDeviceWords(b);
  b.WidthPixels = w;
  const DWORD bits = p.byBitsPerChannel;
  const bool ntsc = p.wGreyChannel == T_GREY_NTSC;
  switch (p.dwScanMode) {
    case T_COLOR:
      b.DataType = 3;
      b.WidthBytes = ((w * bits) / 8) * 3;
      b.PixelBits = bits * 3;
      break;
    case T_GREYSCALE:
      // Any grey channel but T_GREY_NTSC is scanned in colour, three samples a pixel.
      b.DataType = ntsc ? 2 : 3;
      b.WidthBytes = ntsc ? (w * bits) / 8 : ((w * bits) / 8) * 3;
      b.PixelBits = ntsc ? bits : bits * 3;
      break;
    case T_BW:
      if (ntsc) {
        b.DataType = 2;
        // Rounds up to whole bytes: 2550 pixels take 319.
        b.WidthBytes = (w + 7) / 8;
        b.PixelBits = bits;
      } else {
        // The scanner delivers 8-bit colour that ReadScanEx packs to bits.
        b.WidthPixels = (w + 7) / 8 * 8;
        b.DataType = 3;
        // Eight pixels of three bytes make a 24-byte group: 2550 is padded to 2552, giving 319 *
        // 24 = 7656.
        b.WidthBytes = (b.WidthPixels / 8) * 24;
        b.PixelBits = bits * 24;
      }
      break;
    default:
      break;
  }
  b.Lines = (p.dwLength * p.wYResolution) / 300;
  b.Intensity = 3;
  b.Contrast = 3;
  b.Xresolution = p.wXResolution;
  b.Yresolution = p.wYResolution;
  b.Window.xPos = (p.wXResolution * p.dwLeft) / 300;
  b.Window.yPos = (p.wYResolution * p.dwTop) / 300;
  // The extents are far edges, not sizes: left 300 and width 2250 at 150 give xPos 150 and xExtent
  // 1275.
  b.Window.xExtent = ((p.dwWidth + p.dwLeft) * p.wXResolution) / 300;
  b.Window.yExtent = ((p.dwLength + p.dwTop) * p.wYResolution) / 300;
  b.MaxBufferSize = b.WidthBytes;
  if (bFull) ClearProcessingWords(b);
  return TRUE;
}
