// The head of every chain: the source stage reads the scan's BMP (from the
// input byte stream, or for tests from the file the registry names) and hands
// its rows top row first; TfileSrc makes it for the image model.
#pragma once

#include <memory>
#include <string>

#include "pipeline/engine/bmp_reader.h"
#include "pipeline/stages/transform.h"

class Tsource : public TransformHW {
 public:
  using TransformHW::TransformHW;
};

class TBmpFileSource : public Tsource {
 public:
  explicit TBmpFileSource(RootSlot* pRoot);
  ~TBmpFileSource() override;

  LONGLONG GetValue(LONG nKey, LONGLONG* pOut) override;
  void PutValue(LONG nKey, LONGLONG llValue) override;
  StageStatus Read(LONG& nLines, LineBuffer* pBuffer) override;
  StageStatus Close() override;

  // Opens the BMP of kInputStream, else of the scan-from-file setting, and
  // describes it in the output descriptor. False with the reason.
  bool OpenBmp(std::string* pError);
  void SetDeliveredFormat(LONG nFormat) { m_nDeliveredFormat = nFormat; }
  BmpSrc* Reader() const { return m_pReader.get(); }
  LONG RowsRead() const { return m_nRowsRead; }

 private:
  std::unique_ptr<BmpSrc> m_pReader;
  LONG m_nRowsRead = 0;
  BYTE m_bValue20228 = 0;
  BYTE m_bOpened = 0;
  LONG m_nBitsPerPixel = 0;
  LONG m_nDeliveredFormat = 0;
};

class TfileSrc {
 public:
  explicit TfileSrc(RootSlot* pRoot) : m_pRoot(pRoot) {}
  virtual ~TfileSrc() { m_pRoot = nullptr; }
  // A new source, or none: then a trace line says why and kErrorCode is 14.
  virtual TBmpFileSource* Create();

 private:
  RootSlot* m_pRoot;
};
