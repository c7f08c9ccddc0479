// The scanner-profile records the facade keeps verbatim from the item's
// read-only binary properties, and the keys answered from them.
#pragma once

#include <cstddef>

#include "pipeline/engine/base_property.h"
#include "pipeline/engine/vellux.h"
#include "win/types.h"

struct CVellux::PROFILE_RECORDS {
  BYTE defaults[40];       // 71701; byte 0 is 1 when the device has a profile
  BYTE printMatrix[72];    // 71702, 3 x 3 doubles, the flatbed's
  BYTE slideMatrix[72];    // 71703
  BYTE feederMatrix[72];   // 71704
  BYTE negMatrix6x3[144];  // 71711
  BYTE negMatrix3x3[72];   // 71712
  BYTE printLin[88];       // 71705, the flatbed's
  BYTE feederLin[88];      // 71706
  BYTE slideLin[88];       // 71707
  BYTE slideLinB[88];      // 71708
  BYTE negLin[88];         // 71709
  BYTE greyMatrix[56];     // 71710
  BYTE sharpSmooth[36];    // 71713
  BYTE alternative[128];   // 71716

  PROFILE_RECORDS() : defaults{} { Clear(); }
  void Clear();
  bool HasProfile() const { return defaults[0] == 1; }
  // Reads the binary records after the defaults, in the device's order.
  void ReadBinaries(CBaseProperty* pProperties);
  // A profile key's value (doubles as 16.16, records as addresses); false
  // for any other key.
  bool Value(LONG nKey, bool bFeeder, LONGLONG* pValue) const;
  // Copies a matrix the blackboard puts into its record.
  void PutMatrix(LONG nKey, bool bFeeder, const void* pFrom);
};
static_assert(sizeof(CVellux::PROFILE_RECORDS) == 40 + 72 * 4 + 144 + 88 * 5 + 56 + 36 + 128);

// The keys answered from the profile records.
size_t ProfileKeyCount();
LONG ProfileKeyAt(size_t i);
