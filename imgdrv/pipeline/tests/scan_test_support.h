// Helpers for the scanner-side stage tests: a key provider, a source of raw
// lines in any format, and a run of one stage over a small image.
#pragma once

#include <map>
#include <vector>

#include "pipeline/engine/blackboard.h"
#include "test_stages.h"

// Provides keys with fixed values, as the facade and the models would.
class KeyValues : public cCollaborator {
 public:
  using cCollaborator::cCollaborator;
  void Give(LONG nKey, LONGLONG llValue) {
    m_values[nKey] = llValue;
    Provide(nKey);
    Touch(nKey);
  }
  LONGLONG GetValue(LONG nKey, LONGLONG*) override { return m_values.count(nKey) ? m_values[nKey] : 0; }
  void PutValue(LONG nKey, LONGLONG llValue) override { m_values[nKey] = llValue; }

 private:
  std::map<LONG, LONGLONG> m_values;
};

// Lines of raw bytes in any format and layout 1 (as a BMP source gives them).
class ByteSource : public TransformHW {
 public:
  ByteSource(RootSlot* pRoot, LONG nFormat, LONG nWidth, std::vector<std::vector<BYTE>> lines, LONG nLayout = 1)
      : TransformHW(pRoot), m_lines(std::move(lines)) {
    m_descOutput.Initialise();
    m_descOutput.SetFormat(nFormat);
    m_descOutput.SetLayout(nLayout);
    m_descOutput.SetWidth(nWidth);
    m_descOutput.SetLines(static_cast<LONG>(m_lines.size()));
  }
  StageStatus OnOpen() override {
    m_nNext = 0;
    return kStatusOk;
  }
  StageStatus Read(LONG& nLines, LineBuffer* pBuffer) override {
    nLines = std::min<LONG>(nLines, static_cast<LONG>(m_lines.size()) - m_nNext);
    for (LONG i = 0; i < nLines; ++i) {
      const auto& line = m_lines[m_nNext + i];
      std::memcpy(pBuffer->pData + static_cast<size_t>(i) * m_descOutput.bytesPerLine, line.data(),
                  std::min<size_t>(line.size(), m_descOutput.bytesPerLine));
    }
    m_nNext += nLines;
    return kStatusOk;
  }
  ImageDescriptor& Descriptor() { return m_descOutput; }
  std::vector<std::vector<BYTE>> m_lines;
  LONG m_nNext = 0;
};

// Collects the raw bytes of every line it reads.
class ByteSink : public TransformSW {
 public:
  using TransformSW::TransformSW;
  StageStatus ProcessLines(LONG& nLines, LineBuffer* pBuffer) override {
    for (LONG i = 0; i < nLines; ++i) {
      const BYTE* p = pBuffer->pData + static_cast<size_t>(i) * m_descInput.bytesPerLine;
      m_received.emplace_back(p, p + m_descInput.bytesPerLine);
    }
    return kStatusOk;
  }
  std::vector<std::vector<BYTE>> m_received;
};

// Runs `stage` over 16-bit lines of `format` (9 or 19) and returns what
// comes out; the open status goes to *pOpen.
inline Lines RunOver(RootSlot* pRoot, Transform& stage, LONG nFormat, LONG nWidth, Lines lines, LONG nChunk = 3,
                     StageStatus* pOpen = nullptr) {
  TestSource source(pRoot, nFormat, nWidth, std::move(lines));
  stage.SetSource(&source);
  TestSink sink(pRoot);
  sink.SetSource(&stage);
  const StageStatus st = sink.Open();
  if (pOpen) *pOpen = st;
  if (!st) PullAll(sink, nChunk);
  sink.Close();
  stage.SetSource(nullptr);
  return sink.m_received;
}

// An image of `lines` lines of `width` pixels, every sample v.
inline Lines Flat(LONG nWidth, LONG nLines, WORD v, int nChannels = 1) {
  return Lines(static_cast<size_t>(nLines), std::vector<WORD>(static_cast<size_t>(nWidth) * nChannels, v));
}
