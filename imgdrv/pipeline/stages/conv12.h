// Widening at the head of the scanner-side chain: the scan's samples (8, 10,
// 12 or 16 bits, grey or colour, sometimes byte-swapped or gamma-encoded)
// become the chain's 16-bit working samples in red, green, blue order.
// TunCompress also undoes the curve the scanner encoded 8-bit data with.
#pragma once

#include <memory>
#include <string>

#include "pipeline/stages/scan_control.h"
#include "pipeline/stages/tonemap.h"
#include "pipeline/stages/transform.h"

class Tconv12 : public TransformSW {
 public:
  explicit Tconv12(RootSlot* pRoot);
  ~Tconv12() override;

  StageStatus Read(LONG& nLines, LineBuffer* pBuffer) override;
  StageStatus UpstreamChanged() override;
  StageStatus OnOpen() override;
  StageStatus Configure() override;
  StageStatus AfterClose() override;

  // Converts lines laid out by the input descriptor into 16-bit working lines
  // laid out by the output descriptor, and counts them.
  void ConvertLines(const BYTE* pIn, BYTE* pOut, LONG nLines);
  // With a dump folder (the machine's RawFile value), the widened lines of the
  // next image go to "tconv12raw.raw" there, and its size to "tconv12raw.txt".
  void SetRawDump(bool bOn) { m_bDumpRequested = bOn; }
  const std::string& RawFolder() const { return m_rawFolder; }
  LONG LinesDone() const { return m_nLinesDone; }
  const Ttonemap* WideningTable() const { return m_pWidening.get(); }

 protected:
  static bool IsEncoded8(LONG nFormat) {
    return nFormat == kFormatRgb8Encoded || nFormat == kFormatBgr8Encoded || nFormat == kFormatGrey8Encoded;
  }
  void SetWorkingLayout();
  // The dump file of this image, opened on the first converted lines.
  void DumpLines(const BYTE* pLines, LONG nLines);
  void CloseDump();

  BYTE m_bBypass = 0;
  LONG m_nLinesDone = 0;
  BYTE m_bDumping = 0;
  BYTE m_bDumpRequested = 0;
  LineBuffer m_work;
  std::unique_ptr<Ttonemap> m_pWidening;
  std::string m_rawFolder;
  HANDLE m_hDump = nullptr;
};

class TunCompress : public Tconv12 {
 public:
  explicit TunCompress(RootSlot* pRoot);
  ~TunCompress() override;

  StageStatus OnOpen() override;
  StageStatus Configure() override;
  TcompressionControl* Control() const { return m_pControl.get(); }

 private:
  std::unique_ptr<TcompressionControl> m_pControl;
};
