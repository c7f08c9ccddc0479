// Helpers of the facade tests: an item-property accessor over a table, an
// event sink that records every message, and a scan driven as the
// minidriver drives it (headers, then rows in chunks into the byte stream,
// ProcessAvailable after each chunk, then Finish or Abort, then ScanEnd).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "bmp_fixture.h"
#include "pipeline/engine/dib.h"
#include "pipeline/engine/filter_stream.h"
#include "pipeline/engine/vellux.h"
#include "win/wia.h"

// The item's properties: longs and binary records; ids in `failing` fail.
class TestProperties : public CBaseProperty {
 public:
  HRESULT ReadLong(PROPID id, LONG* pl) override {
    ++m_reads[id];
    if (!pl) return E_INVALIDARG;
    if (m_failing.count(id) || !m_longs.count(id)) return E_FAIL;
    *pl = m_longs[id];
    return S_OK;
  }
  HRESULT ReadString(PROPID, BSTR*) override { return E_NOTIMPL; }
  HRESULT ReadGuid(PROPID, GUID*) override { return E_NOTIMPL; }
  HRESULT ReadBinary(PROPID id, ULONG cb, BYTE* p) override {
    ++m_reads[id];
    if (m_failing.count(id) || !m_binaries.count(id) || m_binaries[id].size() < cb) return E_FAIL;
    std::memcpy(p, m_binaries[id].data(), cb);
    return S_OK;
  }
  HRESULT WriteLong(PROPID id, LONG l) override {
    m_written[id] = l;
    return S_OK;
  }
  HRESULT WriteString(PROPID, BSTR) override { return S_OK; }
  HRESULT WriteGuid(PROPID, const GUID&) override { return S_OK; }

  // A flatbed colour item of the given size, callback transfer, no profile.
  static TestProperties Item(LONG nDataType, LONG nWidth, LONG nLines, LONG x = 0, LONG y = 0) {
    TestProperties p;
    p.m_longs = {{WIA_IPS_XPOS, x},       {WIA_IPS_YPOS, y},    {WIA_IPS_XEXTENT, nWidth}, {WIA_IPS_YEXTENT, nLines},
                 {WIA_IPA_DATATYPE, nDataType}, {71689, 0},     {WIA_IPS_BRIGHTNESS, 0},  {WIA_IPS_CONTRAST, 0},
                 {WIA_IPS_THRESHOLD, 64}, {WIA_IPA_TYMED, TYMED_CALLBACK}};
    return p;
  }
  template <class T>
  void Binary(PROPID id, const T& value) {
    m_binaries[id].assign(reinterpret_cast<const BYTE*>(&value), reinterpret_cast<const BYTE*>(&value) + sizeof(T));
  }

  std::map<PROPID, LONG> m_longs;
  std::map<PROPID, Bytes> m_binaries;
  std::set<PROPID> m_failing;
  std::map<PROPID, LONG> m_written;
  std::map<PROPID, int> m_reads;
};

struct Message {
  LONG reason;
  LONG reserved;
  ULONG percent;
  Bytes bytes;
};

// Records every message; answers `answer` from message number `stopAt` on.
class TestEvents : public CVelluxEvents {
 public:
  LONG ImageCallback(LONG lReason, LONG lReserved, ULONG ulPercent, LONG lLength, BYTE* pBuffer) override {
    Message m{lReason, lReserved, ulPercent, {}};
    if (pBuffer && lLength > 0) m.bytes.assign(pBuffer, pBuffer + lLength);
    EXPECT_TRUE(lReason == 3 ? pBuffer == nullptr && lLength == 0 : pBuffer != nullptr);
    m_messages.push_back(std::move(m));
    return static_cast<int>(m_messages.size()) >= m_nStopAt ? m_nAnswer : 0;
  }
  int Count(LONG lReason) const {
    int n = 0;
    for (const Message& m : m_messages) n += m.reason == lReason;
    return n;
  }
  // The info header of the reason-1 message.
  BITMAPINFOHEADER Header() const {
    BITMAPINFOHEADER h = {};
    for (const Message& m : m_messages)
      if (m.reason == 1 && m.bytes.size() >= sizeof(h)) std::memcpy(&h, m.bytes.data(), sizeof(h));
    return h;
  }
  // The rows of every data message, cut at `stride`.
  std::vector<Bytes> Rows() const {
    std::vector<Bytes> rows;
    const BITMAPINFOHEADER h = Header();
    const size_t nStride = (static_cast<size_t>(h.biWidth) * h.biBitCount + 31) / 32 * 4;
    for (const Message& m : m_messages)
      if (m.reason == 2 && nStride)
        for (size_t at = 0; at + nStride <= m.bytes.size(); at += nStride)
          rows.emplace_back(m.bytes.begin() + at, m.bytes.begin() + at + nStride);
    return rows;
  }

  std::vector<Message> m_messages;
  int m_nStopAt = 1 << 30;
  LONG m_nAnswer = 0;
};

struct ScanPlan {
  size_t chunk = 0;       // bytes of rows per write; 0 all at once
  LONG rowsWritten = -1;  // fewer rows than the header announces
  bool abort = false;     // Abort instead of ProcessAvailable and Finish
};

struct ScanOutcome {
  HRESULT hrProcess = S_OK;  // the first failing ProcessAvailable
  HRESULT hrFinish = S_OK;
};

// Answers and keeps the keys it provides, in place of their usual provider.
class KeyStore : public cCollaborator {
 public:
  KeyStore(CVellux& engine, std::map<LONG, LONGLONG> values) : cCollaborator(engine.Root()), m_values(std::move(values)) {
    for (const auto& [k, v] : m_values) Provide(k);
  }
  LONGLONG GetValue(LONG nKey, LONGLONG*) override { return m_values[nKey]; }
  void PutValue(LONG nKey, LONGLONG llValue) override { m_values[nKey] = llValue; }
  void OnKeyChanged(LONG nKey) override { ++m_touches[nKey]; }
  std::map<LONG, LONGLONG> m_values;
  std::map<LONG, int> m_touches;
};

// One page through the byte stream, as the minidriver scans it.
inline ScanOutcome ScanPage(CVellux& engine, const BmpImage& image, const ScanPlan& plan = {}) {
  ScanOutcome out;
  CKQFilterStream* pStream = new CKQFilterStream;
  pStream->AddRef();
  pStream->Reset(&engine);
  const Bytes file = BmpBytes(image, plan.rowsWritten);
  BITMAPFILEHEADER f;
  std::memcpy(&f, file.data(), sizeof(f));
  ULONG n = 0;
  pStream->Write(file.data(), f.bfOffBits, &n);
  const size_t nStep = plan.chunk ? plan.chunk : file.size();
  for (size_t at = f.bfOffBits; at < file.size(); at += nStep) {
    pStream->Write(file.data() + at, static_cast<ULONG>(std::min(nStep, file.size() - at)), &n);
    const HRESULT hr = engine.ProcessAvailable();
    if (FAILED(hr) && SUCCEEDED(out.hrProcess)) out.hrProcess = hr;
  }
  if (plan.abort) {
    engine.Abort();
  } else {
    const HRESULT hr = engine.ProcessAvailable();
    if (FAILED(hr) && SUCCEEDED(out.hrProcess)) out.hrProcess = hr;
    out.hrFinish = engine.Finish();
  }
  engine.ScanEnd();
  pStream->Release();
  return out;
}

// An initialised engine with one sink and the item's properties copied.
struct EngineFixture {
  CVellux engine;
  TestEvents events;
  LONG cookie = 0;
  explicit EngineFixture(TestProperties props, BOOL bFeeder = FALSE, BOOL bTransparency = FALSE) {
    EXPECT_EQ(engine.Initialize(), S_OK);
    EXPECT_EQ(engine.Advise(&events, &cookie), S_OK);
    engine.SetTransparency(bFeeder, bTransparency);
    EXPECT_EQ(engine.CopyItemPropertiesToKeys(&props), S_OK);
  }
};
