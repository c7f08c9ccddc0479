// Scan-control records: what a stage could hand over for the scanner to do.
// The scan engine holds them; a reset record behaves as the plain base.
#pragma once

#include "pipeline/stages/tonemap.h"
#include "win/types.h"

class TscanControl {
 public:
  enum class Kind { Base, Lut, Half, Compression };

  TscanControl() = default;
  virtual ~TscanControl() = default;
  TscanControl(const TscanControl&) = delete;
  TscanControl& operator=(const TscanControl&) = delete;

  // Sets the record back to the base kind: it then offers nothing.
  void Reset() {
    m_eKind = Kind::Base;
    m_nFormat = 0;
  }
  Kind GetKind() const { return m_eKind; }
  // The data format the scanner is asked to deliver (0: none asked).
  LONG Format() const { return m_nFormat; }
  void SetFormat(LONG nFormat) { m_nFormat = nFormat; }
  // The tone map the record carries for a sample (0 red, 1 green, 2 blue),
  // or none.
  Ttonemap* ToneMap(int nSample) const { return m_eKind == Kind::Base ? nullptr : OwnToneMap(nSample); }

 protected:
  explicit TscanControl(Kind eKind) : m_eKind(eKind) {}
  virtual Ttonemap* OwnToneMap(int) const { return nullptr; }

 private:
  Kind m_eKind = Kind::Base;
  LONG m_nFormat = 0;
};

// The scanner's hardware tone maps, one per sample; none until the scan
// engine makes them.
class TlutControl : public TscanControl {
 public:
  TlutControl() : TscanControl(Kind::Lut) {}
  ~TlutControl() override;

  Ttonemap* m_pToneMapRed = nullptr;
  Ttonemap* m_pToneMapGreen = nullptr;
  Ttonemap* m_pToneMapBlue = nullptr;

 protected:
  Ttonemap* OwnToneMap(int nSample) const override;
};

class ThalfControl : public TscanControl {
 public:
  ThalfControl() : TscanControl(Kind::Half) {}

  BYTE m_bThresholdMode = 0;  // the device tone tables are built for a threshold scan
};

// The tone curve the scan was encoded with, for the widening at the head of
// the chain.
class TcompressionControl : public TscanControl {
 public:
  TcompressionControl();
  ~TcompressionControl() override;

  Ttonemap* m_pToneMap;  // 65,536 entries, type 1; none when no memory
  DWORD m_dwFlag = 0;

 protected:
  Ttonemap* OwnToneMap(int nSample) const override { return nSample == 0 ? m_pToneMap : nullptr; }
};
