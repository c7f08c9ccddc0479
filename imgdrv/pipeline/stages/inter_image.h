// The inter-layer crosstalk correction of colour film, done in density space:
// each channel's density moves by its differences to the other two, then the
// levels are mixed by a 3 x 3 matrix.
#pragma once

#include <memory>

#include "pipeline/stages/density_tables.h"
#include "pipeline/stages/transform.h"

// The coefficient record: k(c, 0..5) from the 3 x 6 negative matrix and
// m(c, 0..2) from the 3 x 3 one, each element x 1024 + 0.5 truncated, with a
// reference to the density tables. Without matrices on the blackboard the
// record keeps k = 0 and m = the identity.
class TinterImage : public TransformSW {
 public:
  explicit TinterImage(RootSlot* pRoot);

  // Takes the matrices the keys hold now; keeps the present ones otherwise.
  void LoadCoefficients();
  bool TablesReady() { return m_tables.Ensure(); }
  void Correct(WORD* pPixel) const;

  LONG m_k[3][6] = {};
  LONG m_m[3][3] = {{1024, 0, 0}, {0, 1024, 0}, {0, 0, 1024}};

 private:
  CDensityTables m_tables;
};

class TpaperInterImage : public TransformSW {
 public:
  explicit TpaperInterImage(RootSlot* pRoot);
  ~TpaperInterImage() override;

  StageStatus MapSample(SampleRecord* pRecord) override;
  StageStatus OnOpen() override;
  StageStatus ProcessLines(LONG& nLines, LineBuffer* pBuffer) override;

  TinterImage* Record() const { return m_pRecord.get(); }
  void SetHold(bool bHold) { m_bHold = bHold; }

 private:
  // One record per stage, and so per engine: no engine can free it under another.
  std::unique_ptr<TinterImage> m_pRecord;
  BYTE m_bHold = 0;
};
