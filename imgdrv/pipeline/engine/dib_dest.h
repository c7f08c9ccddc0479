// The sinks at the end of a chain: TDibDest copies the lines into a DIB;
// TWiaDest builds only the DIB header and announces every block of lines on
// the blackboard, so the facade hands the block's own memory on.
#pragma once

#include "pipeline/engine/dib.h"
#include "pipeline/stages/transform.h"

class Tdest : public TransformSW {
 public:
  using TransformSW::TransformSW;
};

class TFile : public Tdest {
 public:
  using Tdest::Tdest;
  virtual void SetActive(bool bOn) { m_bActive2 = bOn; }
  virtual void SetFileLayout(LONG nLayout) { m_nFileLayout = nLayout; }
  virtual LONG FileLayout() { return m_nFileLayout; }

 protected:
  BYTE m_bFlags[3] = {0, 0, 0};
  LONG m_nRowsDelivered = 0;
  BYTE m_bActive2 = 0;
  LONG m_nFileLayout = 2;
};

class TDibDest : public TFile {
 public:
  using TFile::TFile;
  // Copies each line of the block to the DIB's next row.
  StageStatus ProcessLines(LONG& nLines, LineBuffer* pBuffer) override;
  LONG FileLayout() override { return 4; }  // padded BMP rows
  virtual CDibBase* Dib() = 0;
  LONG RowsDelivered() const { return m_nRowsDelivered; }
};

// The block record of the last block: first row, 0, end row (exclusive), width.
struct DibRowRange {
  LONG first;
  LONG zero;
  LONG end;
  LONG width;
};
static_assert(sizeof(DibRowRange) == 16);

class TWiaDest : public TDibDest {
 public:
  explicit TWiaDest(RootSlot* pRoot);
  ~TWiaDest() override;

  LONGLONG GetValue(LONG nKey, LONGLONG* pOut) override;
  // Builds the DIB header from the output descriptor and touches kDibHeader.
  StageStatus Configure() override;
  // Publishes the block through kDibData; no row is copied.
  StageStatus ProcessLines(LONG& nLines, LineBuffer* pBuffer) override;
  CDibBase* Dib() override { return &m_dibHeader; }
  CDibHeader& Header() { return m_dibHeader; }

 private:
  CDibHeader m_dibHeader;
  BYTE m_bHeaderReady = 0;
  DibRowRange m_rowRange = {0, 0, 0, 0};
  LineBuffer* m_pLastBlock = nullptr;
};

// A TDibDest whose DIB holds the whole image, made when the chain opens.
class TMemoryDibDest : public TDibDest {
 public:
  using TDibDest::TDibDest;
  StageStatus Configure() override;
  CDibBase* Dib() override { return &m_dib; }
  CDibImage& Image() { return m_dib; }

 private:
  CDibImage m_dib;
};
