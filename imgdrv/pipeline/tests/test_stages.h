// Stages for the tests: a source over 16-bit lines held in memory, which can
// hold lines back like a stream that has not received them yet, and a sink
// that keeps every line it reads.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "pipeline/stages/transform.h"

using Lines = std::vector<std::vector<WORD>>;

class TestSource : public TransformHW {
 public:
  // Lines of `width` pixels in format 9 (three samples) or 19 (one sample);
  // `announced` is the height the descriptor gives (the lines by default).
  TestSource(RootSlot* pRoot, LONG nFormat, LONG nWidth, Lines lines, LONG nAnnounced = -1)
      : TransformHW(pRoot), m_lines(std::move(lines)), m_nAvailable(static_cast<LONG>(m_lines.size())) {
    m_descOutput.Initialise();
    m_descOutput.SetFormat(nFormat);
    m_descOutput.SetLayout(2);
    m_descOutput.SetWidth(nWidth);
    m_descOutput.SetLines(nAnnounced < 0 ? static_cast<LONG>(m_lines.size()) : nAnnounced);
    m_nAnnounced = m_descOutput.lines;
  }

  StageStatus OnOpen() override {
    ++m_nOpens;
    m_nNext = 0;
    m_descOutput.SetLines(m_nAnnounced);
    return m_stOpen;
  }
  StageStatus Read(LONG& nLines, LineBuffer* pBuffer) override {
    ++m_nReads;
    if (nLines < 0) return kStatusBadArgument;
    if (m_stRead) return m_stRead;
    const LONG nGive = std::min(nLines, std::min<LONG>(m_nAvailable, static_cast<LONG>(m_lines.size())) - m_nNext);
    nLines = std::clamp<LONG>(nGive, 0, pBuffer->LinesThatFit(m_descOutput.bytesPerLine));
    for (LONG i = 0; i < nLines; ++i) {
      const std::vector<WORD>& line = m_lines[m_nNext + i];
      std::memcpy(pBuffer->pData + static_cast<size_t>(i) * m_descOutput.bytesPerLine, line.data(), line.size() * 2);
    }
    m_nNext += nLines;
    return kStatusOk;
  }
  StageStatus OnClose() override { return m_stClose; }
  StageStatus AfterClose() override {
    m_descOutput.SetLines(m_nNext);  // the lines really delivered
    return kStatusOk;
  }
  StageStatus MapSample(SampleRecord*) override { return m_stMapSample; }

  Lines m_lines;
  LONG m_nAvailable;  // lines the "stream" holds so far
  LONG m_nAnnounced = 0;
  LONG m_nNext = 0;
  int m_nOpens = 0;
  int m_nReads = 0;
  StageStatus m_stOpen = kStatusOk;
  StageStatus m_stRead = kStatusOk;
  StageStatus m_stClose = kStatusOk;
  StageStatus m_stMapSample = kStatusOk;
};

class TestSink : public TransformSW {
 public:
  using TransformSW::TransformSW;

  StageStatus ProcessLines(LONG& nLines, LineBuffer* pBuffer) override {
    const StageStatus st = TransformSW::ProcessLines(nLines, pBuffer);
    if (st) return st;
    const size_t nWords = m_descInput.bytesPerLine / 2;
    for (LONG i = 0; i < nLines; ++i) {
      const WORD* p = reinterpret_cast<const WORD*>(pBuffer->pData + static_cast<size_t>(i) * m_descInput.bytesPerLine);
      m_received.emplace_back(p, p + nWords);
    }
    return kStatusOk;
  }

  Lines m_received;
};

// Pulls the whole image through `last` in reads of `chunk` lines into a
// buffer laid out by its output descriptor.
inline StageStatus PullAll(Transform& last, LONG nChunk, int* pnReads = nullptr) {
  ImageDescriptor desc = *last.OutputDescriptor();
  LineBuffer buffer(&desc);
  if (!buffer.Reserve(nChunk)) return kStatusFailure;
  for (int nGuard = 0; nGuard < 100000; ++nGuard) {
    LONG n = nChunk;
    const StageStatus st = last.Read(n, &buffer);
    if (pnReads) ++*pnReads;
    if (st || n == 0) return st;
  }
  return kStatusFailure;
}
