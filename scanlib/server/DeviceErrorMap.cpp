/*
 * Translates the device layer's host error codes into TERR_ codes through a fixed table that is
 * searched from the top.
 */
#include "NuvaroError.h"
#include "ScanHelpers.h"

namespace {

struct HOST_ERROR_ROW {
  DWORD dwHostError;
  DWORD dwNuvaroError;
};

constexpr HOST_ERROR_ROW kHostErrorMap[] = {
    {0x1001, TERR_NOT_IMPLEMENTED},
    {0x1002, TERR_INVALID_SESSION},
    {0x1003, TERR_INVALID_PARAMETER},
    {0x1004, TERR_INVALID_PARAMETER},
    {0x1005, TERR_ADF_END_OF_PAGE},
    {0x1006, TERR_ADF_END_OF_PAGE},
    {0x1007, TERR_SCANNER_COMMUNICATION_FAILED},
    {0x1008, TERR_SCANNER_COMMUNICATION_FAILED},
    {0x1009, TERR_INVALID_PARAMETER},
    {0x100A, TERR_SCANNER_NOT_FOUND},
    {0x100B, TERR_CALIBRATION_FAILED},
    {0x100C, TERR_OUT_OF_MEMORY},
    {0x100D, TERR_OUT_OF_MEMORY},
    {0x100E, TERR_UNKNOWN},
    {0x100F, TERR_NOT_IMPLEMENTED},
    {0x1010, TERR_SCANNER_COMMUNICATION_FAILED},
    {0x1011, TERR_CANCEL_PRESSED},
    {0x1012, TERR_ADF_HATCH_OPEN},
    {0x1013, TERR_ADF_JAMMED},
    {0x1014, TERR_ADF_PICK_FAILED},
    {0x1015, TERR_ADF_PICK_FAILED},
    {0x1016, DTERR_ADF_DUPLEX_PAGE_TOO_LONG},
    {0x1017, DTERR_ADF_DUPLEX_PAGE_TOO_SHORT},
    {0x1018, TERR_ADF_EMPTY},
    {0x1019, TERR_UNKNOWN},
    {0x101A, TERR_ADF_END_OF_PAGE},
};

}  // namespace

// The flag is written on both paths, so pbKnown must point to a bool. The return value alone can't
// tell a miss from a hit: 0x100E and 0x1019 are listed as TERR_UNKNOWN and set the flag to true,
// while an unlisted code returns the same TERR_UNKNOWN with false.
DWORD MapHostError(DWORD dwHostError, bool* pbKnown) {
  for (const HOST_ERROR_ROW& row : kHostErrorMap) {
    if (row.dwHostError != dwHostError) continue;
    *pbKnown = true;
    return row.dwNuvaroError;
  }
  *pbKnown = false;
  return TERR_UNKNOWN;
}
