// Turns the whole image by 90, 180 or 270 degrees. The first read pulls the
// image into a memory-mapped temporary file; every read then produces output
// lines from it.
#pragma once

#include "pipeline/stages/transform.h"

class Trotate90 : public TransformSW {
 public:
  explicit Trotate90(RootSlot* pRoot);
  ~Trotate90() override;

  LONGLONG GetValue(LONG nKey, LONGLONG* pOut) override;
  void PutValue(LONG nKey, LONGLONG llValue) override;
  void OnKeyChanged(LONG nKey) override;
  void RegisterKeys() override;
  void UnregisterKeys() override;
  StageStatus MapSample(SampleRecord*) override { return kStatusOk; }
  StageStatus Read(LONG& nLines, LineBuffer* pBuffer) override;
  StageStatus OnOpen() override;
  StageStatus Configure() override;
  StageStatus AfterClose() override;

  // A new "kqd" file in the temporary folder, read and write, not shared; 0,
  // or 1 when a step fails (nothing is left behind).
  StageStatus CreateTemporaryFile();
  void DeleteTemporaryFile();

  LONG Rotation() const { return m_nRotation; }
  bool PassesThrough() const { return m_bPassThrough != 0; }
  const char* TemporaryFileName() const { return m_szTempName; }

 private:
  StageStatus MapTemporaryFile(ULONGLONG nBytes);
  void ReleaseView();
  StageStatus LoadImage(bool* pbLoaded);
  void RotateLines(BYTE* pOut, ULONG nOutStride, LONG nFirst, LONG nCount) const;

  LONG m_nRotation = 0;
  LONG m_nStoredRotation = 0;
  LONG m_nValue20193 = 0;
  LONG m_nMediaAdjust1 = 0;  // taken back once by a change of the media keys; never set
  LONG m_nMediaAdjust2 = 0;
  LONG m_nKeptDim = 0;
  LONG m_nOtherDim = 0;
  BYTE m_bPassThrough = 1;
  BYTE m_bLoaded = 0;
  BYTE m_bTempFileOpen = 0;
  LONG m_nRowsOut = 0;
  LONG m_nRowsIn = 0;
  LONG m_nTurn = 0;  // 90, 180 or 270 while turning
  HANDLE m_hFile = INVALID_HANDLE_VALUE;
  HANDLE m_hMapping = nullptr;
  BYTE* m_pView = nullptr;
  char m_szTempName[260] = {};
};
