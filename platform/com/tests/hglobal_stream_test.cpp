/*
 * Tests the stream that keeps its bytes in a global memory block: reading, seeking, growing,
 * cloning and copying, and who owns the block. Helpers build a stream over given bytes and read it
 * back whole, so most tests change the stream and compare its full content. Position is state that
 * carries from call to call, and the helper that reads everything moves it as well, so the order
 * of calls within a test matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "win/memory.h"
#include "win/objidl.h"

namespace {

LARGE_INTEGER Li(LONGLONG v) {
  LARGE_INTEGER li;
  li.QuadPart = v;
  return li;
}
ULARGE_INTEGER Uli(ULONGLONG v) {
  ULARGE_INTEGER li;
  li.QuadPart = v;
  return li;
}

// A stream over a block holding `bytes`, freed with the stream.
IStream* StreamOver(const std::string& bytes) {
  // A movable block is reached through GlobalLock. Passing TRUE below hands it to the stream, so
  // nothing here frees it.
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes.size());
  std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
  GlobalUnlock(h);
  IStream* s = nullptr;
  EXPECT_EQ(CreateStreamOnHGlobal(h, TRUE, &s), S_OK);
  return s;
}

// Rewinds, then reads at most 4096 bytes and leaves the position behind the last one read. The
// result of Read isn't checked, as shorter content answers S_FALSE.
std::string ReadAll(IStream* s) {
  EXPECT_EQ(s->Seek(Li(0), STREAM_SEEK_SET, nullptr), S_OK);
  std::string out(4096, '\0');
  ULONG n = 0;
  s->Read(out.data(), static_cast<ULONG>(out.size()), &n);
  out.resize(n);
  return out;
}

ULONGLONG SizeOf(IStream* s) {
  STATSTG st;
  // STATFLAG_NONAME asks for no name, so there is no string to free afterwards.
  EXPECT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(st.type, STGTY_STREAM);
  return st.cbSize.QuadPart;
}

TEST(HGlobalStream, ReadsTheBlockAndAnswersShortReadsWithSFalse) {
  IStream* s = StreamOver("0123456789");
  EXPECT_EQ(SizeOf(s), 10u);
  char buf[8];
  ULONG n = 99;
  EXPECT_EQ(s->Read(buf, 6, &n), S_OK);
  EXPECT_EQ(n, 6u);
  EXPECT_EQ(std::string(buf, 6), "012345");
  // Six of ten bytes are gone, so a request for 8 gets the remaining 4 and S_FALSE.
  EXPECT_EQ(s->Read(buf, 8, &n), S_FALSE);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_EQ(s->Read(buf, 8, &n), S_FALSE);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(s->Read(nullptr, 1, &n), STG_E_INVALIDPOINTER);
  EXPECT_EQ(s->LockRegion(Uli(0), Uli(1), 0), STG_E_INVALIDFUNCTION);
  s->Release();
}

TEST(HGlobalStream, SeeksFromEachOriginAlsoPastTheEnd) {
  IStream* s = StreamOver("0123456789");
  struct Case {
    LONGLONG move;
    DWORD origin;
    HRESULT hr;
    ULONGLONG position;  // after the call
  };
  // The rows build on each other over one 10-byte stream: 3, then 3 + 2 = 5, then 10 - 1 = 9, then
  // 10 + 5 = 15. Refused moves leave the position at 15.
  const Case cases[] = {
      {3, STREAM_SEEK_SET, S_OK, 3},
      {2, STREAM_SEEK_CUR, S_OK, 5},
      {-1, STREAM_SEEK_END, S_OK, 9},
      {5, STREAM_SEEK_END, S_OK, 15},  // past the end is a position too
      {-20, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 15},
      {-1, STREAM_SEEK_SET, STG_E_INVALIDFUNCTION, 15},
      {0, 3, STG_E_INVALIDFUNCTION, 15},
      {0, STREAM_SEEK_CUR, S_OK, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.move);
    ULARGE_INTEGER pos = Uli(77);
    EXPECT_EQ(s->Seek(Li(c.move), c.origin, &pos), c.hr);
    ULARGE_INTEGER now;
    // A move of zero from the current place reads the position without changing it.
    s->Seek(Li(0), STREAM_SEEK_CUR, &now);
    EXPECT_EQ(now.QuadPart, c.position);
    if (c.hr == S_OK) {
      EXPECT_EQ(pos.QuadPart, c.position);
    }
  }
  // Reading past the end gives nothing; writing there fills the gap with zeros.
  char c;
  ULONG n = 1;
  EXPECT_EQ(s->Read(&c, 1, &n), S_FALSE);
  EXPECT_EQ(n, 0u);
  // The position is 15, so five zero bytes fill the gap after the ten digits and the stream ends
  // up 16 bytes long.
  EXPECT_EQ(s->Write("X", 1, &n), S_OK);
  EXPECT_EQ(ReadAll(s), std::string("0123456789\0\0\0\0\0X", 16));
  s->Release();
}

TEST(HGlobalStream, GrowsOnWriteAndSetSizeKeepsThePosition) {
  IStream* s = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  EXPECT_EQ(SizeOf(s), 0u);
  std::string written;
  // The 200 lines add up to 1890 bytes, many small writes that still fit the buffer of ReadAll.
  for (int i = 0; i < 200; ++i) {
    std::string piece = "line " + std::to_string(i) + "\r\n";
    ULONG n = 0;
    ASSERT_EQ(s->Write(piece.data(), static_cast<ULONG>(piece.size()), &n), S_OK);
    EXPECT_EQ(n, piece.size());
    written += piece;
  }
  EXPECT_EQ(SizeOf(s), written.size());
  EXPECT_EQ(ReadAll(s), written);

  ASSERT_EQ(s->Seek(Li(4), STREAM_SEEK_SET, nullptr), S_OK);
  EXPECT_EQ(s->SetSize(Uli(6)), S_OK);
  ULARGE_INTEGER pos;
  s->Seek(Li(0), STREAM_SEEK_CUR, &pos);
  EXPECT_EQ(pos.QuadPart, 4u);
  EXPECT_EQ(s->SetSize(Uli(8)), S_OK);
  EXPECT_EQ(ReadAll(s), std::string("line 0\0\0", 8));  // regrown bytes read as zeros

  HGLOBAL h = nullptr;
  EXPECT_EQ(GetHGlobalFromStream(s, &h), S_OK);
  // The block may be larger than the stream, so only a lower bound holds.
  EXPECT_GE(GlobalSize(h), 8u);
  EXPECT_EQ(std::memcmp(GlobalLock(h), "line 0", 6), 0);
  s->Release();
}

TEST(HGlobalStream, FailedGrowthLosesNothing) {
  IStream* s = StreamOver("abc");
  // At the end of the block any write has to grow it, which is where the injected failure strikes.
  ASSERT_EQ(s->Seek(Li(0), STREAM_SEEK_END, nullptr), S_OK);
  lumora::FailNextAllocations(1);
  ULONG n = 9;
  EXPECT_EQ(s->Write("defgh", 5, &n), STG_E_MEDIUMFULL);
  EXPECT_EQ(n, 0u);
  lumora::FailNextAllocations(1);
  EXPECT_EQ(s->SetSize(Uli(1000)), STG_E_MEDIUMFULL);
  EXPECT_EQ(ReadAll(s), "abc");
  s->Release();
}

TEST(HGlobalStream, ClonesShareTheBytesButNotThePosition) {
  IStream* s = StreamOver("shared");
  s->Seek(Li(2), STREAM_SEEK_SET, nullptr);
  IStream* clone = nullptr;
  ASSERT_EQ(s->Clone(&clone), S_OK);
  s->Release();  // the block lives on with the clone

  char buf[4];
  ULONG n;
  EXPECT_EQ(clone->Read(buf, 4, &n), S_OK);
  // The clone starts at the position its source had, 2, and so reads "ared" and stops at 6.
  EXPECT_EQ(std::string(buf, 4), "ared");
  IStream* second = nullptr;
  ASSERT_EQ(clone->Clone(&second), S_OK);
  EXPECT_EQ(second->Write("!", 1, &n), S_OK);  // at the end, grows the shared stream
  EXPECT_EQ(SizeOf(clone), 7u);
  EXPECT_EQ(ReadAll(clone), "shared!");

  // CopyTo from the current position into another stream, also into a clone.
  IStream* target = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &target), S_OK);
  clone->Seek(Li(3), STREAM_SEEK_SET, nullptr);
  ULARGE_INTEGER read, wrote;
  // From position 3 of 7 only four bytes remain; asking for 100 copies those and still counts as
  // success.
  EXPECT_EQ(clone->CopyTo(target, Uli(100), &read, &wrote), S_OK);
  EXPECT_EQ(read.QuadPart, 4u);
  EXPECT_EQ(wrote.QuadPart, 4u);
  EXPECT_EQ(ReadAll(target), "red!");
  clone->Seek(Li(0), STREAM_SEEK_SET, nullptr);
  // second stands at 7 after its "!", so the two bytes read from the start of the shared stream
  // are appended behind it.
  EXPECT_EQ(clone->CopyTo(second, Uli(2), nullptr, nullptr), S_OK);
  EXPECT_EQ(ReadAll(clone), "shared!sh");
  target->Release();
  second->Release();
  clone->Release();
}

TEST(HGlobalStream, ACallersBlockStaysValidAsTheStreamGrows) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
  std::memcpy(GlobalLock(h), "keep", 4);
  IStream* s = nullptr;
  // FALSE leaves the block with the caller. The stream's 4 + 8 = 12 bytes must therefore not
  // resize it, and releasing the stream must not free it.
  ASSERT_EQ(CreateStreamOnHGlobal(h, FALSE, &s), S_OK);
  s->Seek(Li(0), STREAM_SEEK_END, nullptr);
  ULONG n;
  EXPECT_EQ(s->Write(" growing", 8, &n), S_OK);
  EXPECT_EQ(ReadAll(s), "keep growing");
  s->Release();
  EXPECT_EQ(std::memcmp(GlobalLock(h), "keep", 4), 0);
  EXPECT_EQ(GlobalSize(h), 4u);
  GlobalFree(h);
}

TEST(HGlobalStream, AnswersItsInterfacesOnly) {
  IStream* s = StreamOver("x");
  void* p = nullptr;
  EXPECT_EQ(s->QueryInterface(IID_ISequentialStream, &p), S_OK);
  EXPECT_EQ(p, static_cast<ISequentialStream*>(s));
  static_cast<IUnknown*>(p)->Release();
  EXPECT_EQ(s->QueryInterface(IID_IUnknown, &p), S_OK);
  static_cast<IUnknown*>(p)->Release();
  EXPECT_EQ(s->QueryInterface(IID_IClassFactory, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  // The refused query took no reference and the others were given back, so this release is the
  // last.
  EXPECT_EQ(s->Release(), 0u);
}

}  // namespace
