// Helpers of the post-chain stage tests: run lines through one stage, and a
// provider that answers fixed key values the way the engine facade would.
#pragma once

#include <map>

#include "pipeline/engine/blackboard.h"
#include "test_stages.h"

// Keeps every line it reads as bytes too, for the packed formats.
class ByteSink : public TestSink {
 public:
  using TestSink::TestSink;
  StageStatus ProcessLines(LONG& nLines, LineBuffer* pBuffer) override {
    const StageStatus st = TestSink::ProcessLines(nLines, pBuffer);
    for (LONG i = 0; !st && i < nLines; ++i) {
      const BYTE* p = pBuffer->pData + static_cast<size_t>(i) * m_descInput.bytesPerLine;
      m_bytes.emplace_back(p, p + m_descInput.bytesPerLine);
    }
    return st;
  }
  std::vector<std::vector<BYTE>> m_bytes;
};

// source -> stage -> sink; opens, pulls everything in chunks, closes.
struct StageRun {
  StageStatus stOpen = 0;
  StageStatus stRead = 0;
  StageStatus stClose = 0;
  Lines out;
  std::vector<std::vector<BYTE>> bytes;
  ImageDescriptor output{};
};

inline StageRun RunStage(RootSlot* pRoot, Transform& stage, LONG nFormat, LONG nWidth, const Lines& lines,
                         LONG nChunk = 3) {
  TestSource source(pRoot, nFormat, nWidth, lines);
  ByteSink sink(pRoot);
  stage.SetSource(&source);
  sink.SetSource(&stage);
  StageRun run;
  run.stOpen = sink.Open();
  run.output = *stage.OutputDescriptor();
  if (!run.stOpen) run.stRead = PullAll(sink, nChunk);
  run.stClose = sink.Close();
  run.out = sink.m_received;
  run.bytes = sink.m_bytes;
  stage.SetSource(nullptr);
  return run;
}

// Answers the keys it is given; Set stores a new value and tells listeners.
class KeyProvider : public cCollaborator {
 public:
  explicit KeyProvider(RootSlot* pRoot) : cCollaborator(pRoot) {}
  void Give(LONG nKey, LONGLONG llValue) {
    m_values[nKey] = llValue;
    Provide(nKey);
  }
  LONGLONG GetValue(LONG nKey, LONGLONG*) override { return m_values.count(nKey) ? m_values[nKey] : 0; }
  void PutValue(LONG nKey, LONGLONG llValue) override { m_values[nKey] = llValue; }
  void OnKeyChanged(LONG nKey) override { ++m_touches[nKey]; }

  std::map<LONG, LONGLONG> m_values;
  std::map<LONG, int> m_touches;
};

// Counts the notifications of keys it listens to.
class KeyWatcher : public cCollaborator {
 public:
  explicit KeyWatcher(RootSlot* pRoot) : cCollaborator(pRoot) {}
  void Watch(LONG nKey) { Listen(nKey); }
  void OnKeyChanged(LONG nKey) override { ++m_count[nKey]; }
  int Count(LONG nKey) { return m_count[nKey]; }
  std::map<LONG, int> m_count;
};
