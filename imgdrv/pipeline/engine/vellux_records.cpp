/*
 * Keeps the profile records as raw bytes and answers numbered keys from them through a table.
 * ReadBinaries fills the records by PROPID, and Value later finds a key's row, adds record and
 * field offsets to the object's own address and converts the bytes there. With the feeder
 * selected, the same row is redirected to another record or offset. PutMatrix goes the other way
 * and overwrites a matrix record, so later Value calls see the new numbers. Both tables rest on
 * the layout of PROFILE_RECORDS.
 */
#include "pipeline/engine/vellux_records.h"

#include <cstring>
#include <iterator>

#include "pipeline/engine/fixed_point.h"
#include "pipeline/engine/keys.h"

namespace {

using PR = CVellux::PROFILE_RECORDS;

// How the bytes at a field become the answer. kDouble goes through DoubleToFixed, kInt and kByte
// are widened unchanged, kByteFixed is shifted left by 16 (1 becomes 65536), and kAddress answers
// with the field's location instead of its content.
enum class FIELD : BYTE { kDouble, kInt, kByte, kByteFixed, kAddress };

// One row ties a key to a field. The two offsets are kept apart so that Value can swap the record
// for the feeder's while the offset within it stays the same.
struct PROFILE_KEY {
  LONG nKey;
  size_t nRecord;  // offset of the record in PROFILE_RECORDS
  size_t nOffset;  // offset in the record
  FIELD eField;
};

#define REC(m) offsetof(PR, m)
// The keys of the profile records. The flatbed's records stand here; with
// the feeder selected the print matrix, the print linearisation and the
// integer at 32 of the defaults are taken from the feeder's.
constexpr PROFILE_KEY kTable[] = {
    {kThresholdParam, REC(defaults), 16, FIELD::kInt},
    {kLinearOutput, REC(defaults), 28, FIELD::kByte},
    {kEngineFlag20029, REC(defaults), 29, FIELD::kByte},
    {kEngineInt20258, REC(defaults), 32, FIELD::kInt},
    {kPrintMatrix, REC(printMatrix), 0, FIELD::kAddress},
    {kSlideMatrix, REC(slideMatrix), 0, FIELD::kAddress},
    {kNegMatrix6x3, REC(negMatrix6x3), 0, FIELD::kAddress},
    {kNegMatrix3x3, REC(negMatrix3x3), 0, FIELD::kAddress},
    {20241, REC(printLin), 8, FIELD::kDouble},  {20242, REC(printLin), 16, FIELD::kDouble},
    {20243, REC(printLin), 24, FIELD::kDouble}, {20238, REC(printLin), 32, FIELD::kDouble},
    {20239, REC(printLin), 40, FIELD::kDouble}, {20240, REC(printLin), 48, FIELD::kDouble},
    {20235, REC(printLin), 56, FIELD::kDouble}, {20236, REC(printLin), 64, FIELD::kDouble},
    {20237, REC(printLin), 72, FIELD::kDouble},
    {20269, REC(slideLin), 8, FIELD::kDouble},  {20270, REC(slideLin), 16, FIELD::kDouble},
    {20271, REC(slideLin), 24, FIELD::kDouble}, {20272, REC(slideLin), 32, FIELD::kDouble},
    {20273, REC(slideLin), 40, FIELD::kDouble}, {20274, REC(slideLin), 48, FIELD::kDouble},
    {20275, REC(slideLin), 56, FIELD::kDouble}, {20276, REC(slideLin), 64, FIELD::kDouble},
    {20277, REC(slideLin), 72, FIELD::kDouble},
    {20278, REC(slideLinB), 8, FIELD::kDouble},  {20279, REC(slideLinB), 16, FIELD::kDouble},
    {20280, REC(slideLinB), 24, FIELD::kDouble}, {20281, REC(slideLinB), 32, FIELD::kDouble},
    {20282, REC(slideLinB), 40, FIELD::kDouble}, {20283, REC(slideLinB), 48, FIELD::kDouble},
    {20284, REC(slideLinB), 56, FIELD::kDouble}, {20285, REC(slideLinB), 64, FIELD::kDouble},
    {20286, REC(slideLinB), 72, FIELD::kDouble},
    {20260, REC(negLin), 8, FIELD::kDouble},  {20261, REC(negLin), 16, FIELD::kDouble},
    {20262, REC(negLin), 24, FIELD::kDouble}, {20263, REC(negLin), 32, FIELD::kDouble},
    {20264, REC(negLin), 40, FIELD::kDouble}, {20265, REC(negLin), 48, FIELD::kDouble},
    {20266, REC(negLin), 56, FIELD::kDouble}, {20267, REC(negLin), 64, FIELD::kDouble},
    {20268, REC(negLin), 72, FIELD::kDouble},
    {kNegScanValue, REC(negLin), 80, FIELD::kDouble},
    {kPrintMatrixB, REC(greyMatrix), 8, FIELD::kAddress},
    {20372, REC(greyMatrix), 32, FIELD::kDouble},
    {20373, REC(greyMatrix), 40, FIELD::kDouble},
    {20374, REC(greyMatrix), 48, FIELD::kDouble},
    {20325, REC(sharpSmooth), 4, FIELD::kInt},  {20326, REC(sharpSmooth), 8, FIELD::kInt},
    {20327, REC(sharpSmooth), 12, FIELD::kInt}, {20328, REC(sharpSmooth), 16, FIELD::kInt},
    {20329, REC(sharpSmooth), 20, FIELD::kInt},
    {kSmoothParam1, REC(sharpSmooth), 24, FIELD::kInt},
    {kSmoothParam2, REC(sharpSmooth), 28, FIELD::kInt},
    {kSharpMapMode, REC(sharpSmooth), 32, FIELD::kByte},
    // Bytes answered as 16.16: every reader only asks whether it is on.
    {kBiselSmooth, REC(alternative), 1, FIELD::kByteFixed},
    {kBiselSharpen, REC(alternative), 2, FIELD::kByteFixed},
    {20132, REC(alternative), 8, FIELD::kDouble},  {20133, REC(alternative), 16, FIELD::kDouble},
    {20134, REC(alternative), 24, FIELD::kDouble}, {20135, REC(alternative), 32, FIELD::kDouble},
    {20136, REC(alternative), 40, FIELD::kDouble}, {20137, REC(alternative), 48, FIELD::kDouble},
    {20138, REC(alternative), 56, FIELD::kDouble}, {20139, REC(alternative), 64, FIELD::kDouble},
    {20140, REC(alternative), 72, FIELD::kDouble}, {20141, REC(alternative), 80, FIELD::kDouble},
    {kBiselSmoothParam2, REC(alternative), 88, FIELD::kDouble},
    {kBiselSmoothParam1, REC(alternative), 96, FIELD::kDouble},
    {kBiselSharpParam1, REC(alternative), 104, FIELD::kDouble},
    {kBiselSharpParam2, REC(alternative), 112, FIELD::kDouble},
};

// One binary property and the place it is copied to. cb is the number of bytes asked for and
// matches the size of the record's array, so changing an array in PROFILE_RECORDS means changing
// its row too.
struct PROFILE_PROPERTY {
  PROPID propId;
  size_t nRecord;
  ULONG cb;
};

// The defaults record is not listed here, since it is read separately before these.
constexpr PROFILE_PROPERTY kBinaries[] = {
    {71702, REC(printMatrix), 72}, {71703, REC(slideMatrix), 72}, {71704, REC(feederMatrix), 72},
    {71711, REC(negMatrix6x3), 144}, {71712, REC(negMatrix3x3), 72}, {71705, REC(printLin), 88},
    {71706, REC(feederLin), 88}, {71707, REC(slideLin), 88}, {71708, REC(slideLinB), 88},
    {71709, REC(negLin), 88}, {71710, REC(greyMatrix), 56}, {71713, REC(sharpSmooth), 36},
    {71716, REC(alternative), 128},
};
#undef REC

// The keys with the feeder's own record or offset.
size_t FeederRecord(size_t nRecord) {
  // Works because the feeder records share the flatbed's layout. Key 20241 reads byte 8 of
  // printLin, at 472 + 8 = 480 in the structure, and with the feeder byte 8 of feederLin, at 560 +
  // 8 = 568.
  if (nRecord == offsetof(PR, printMatrix)) return offsetof(PR, feederMatrix);
  if (nRecord == offsetof(PR, printLin)) return offsetof(PR, feederLin);
  return nRecord;
}

}  // namespace

size_t ProfileKeyCount() { return std::size(kTable); }
// i must be below ProfileKeyCount(), as the index is not checked.
LONG ProfileKeyAt(size_t i) { return kTable[i].nKey; }

// Zeroing the whole object is allowed because it holds only byte arrays. Afterwards HasProfile()
// is false, since byte 0 of the defaults is no longer 1.
void CVellux::PROFILE_RECORDS::Clear() { std::memset(this, 0, sizeof(*this)); }

// Each row's record offset is added to the start of this object, so the property lands directly in
// its array without a temporary copy.
void CVellux::PROFILE_RECORDS::ReadBinaries(CBaseProperty* pProperties) {
  auto* pBase = reinterpret_cast<BYTE*>(this);
  for (const PROFILE_PROPERTY& p : kBinaries) pProperties->ReadBinary(p.propId, p.cb, pBase + p.nRecord);
}

// The special case for kSharpMapMode comes first, then the first table row with the key decides.
// When no row matches, false is returned and *pValue is left as it was.
bool CVellux::PROFILE_RECORDS::Value(LONG nKey, bool bFeeder, LONGLONG* pValue) const {
  const auto* pBase = reinterpret_cast<const BYTE*>(this);
  // Bytes 1 and 2 are the ones kBiselSmooth and kBiselSharpen answer from. If either is on, the
  // mode comes from this record and the table's row for kSharpMapMode, byte 32 of sharpSmooth, is
  // not reached.
  if (nKey == kSharpMapMode && (alternative[1] || alternative[2])) {
    *pValue = alternative[120];
    return true;
  }
  for (const PROFILE_KEY& k : kTable) {
    if (k.nKey != nKey) continue;
    size_t nOffset = k.nOffset;
    size_t nRecord = k.nRecord;
    if (bFeeder) {
      nRecord = FeederRecord(nRecord);
      // This key keeps its record but not its offset: the flatbed's integer is at 32 of the
      // defaults, the feeder's at 36.
      if (nKey == kEngineInt20258) nOffset = 36;
    }
    const BYTE* p = pBase + nRecord + nOffset;
    switch (k.eField) {
      case FIELD::kDouble: {
        double d;
        // The records are byte arrays with no alignment for larger types. The double of key 20132
        // starts at 1004 + 8 = 1012, which is not a multiple of 8, so it is copied out rather than
        // read through a double pointer.
        std::memcpy(&d, p, sizeof(d));
        *pValue = DoubleToFixed(d);
        return true;
      }
      case FIELD::kInt: {
        LONG n;
        std::memcpy(&n, p, sizeof(n));
        *pValue = n;
        return true;
      }
      case FIELD::kByte: *pValue = *p; return true;
      case FIELD::kByteFixed: *pValue = static_cast<LONGLONG>(*p) << 16; return true;
      // The address points into this object, so it holds only while the object lives, and its
      // content follows later ReadBinaries, PutMatrix and Clear calls.
      case FIELD::kAddress: *pValue = static_cast<LONGLONG>(reinterpret_cast<LONG_PTR>(p)); return true;
    }
  }
  return false;
}

// pFrom must hold 144 bytes for kNegMatrix6x3 and 72 for the other three matrices. Other keys are
// ignored.
void CVellux::PROFILE_RECORDS::PutMatrix(LONG nKey, bool bFeeder, const void* pFrom) {
  switch (nKey) {
    case kNegMatrix6x3: std::memcpy(negMatrix6x3, pFrom, sizeof(negMatrix6x3)); return;
    case kNegMatrix3x3: std::memcpy(negMatrix3x3, pFrom, sizeof(negMatrix3x3)); return;
    case kSlideMatrix: std::memcpy(slideMatrix, pFrom, sizeof(slideMatrix)); return;
    // The size of printMatrix serves both targets because feederMatrix is just as large.
    case kPrintMatrix: std::memcpy(bFeeder ? feederMatrix : printMatrix, pFrom, sizeof(printMatrix)); return;
    default: return;
  }
}
