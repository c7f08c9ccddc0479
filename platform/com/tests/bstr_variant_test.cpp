/*
 * Checks who owns what in the automation types: how a BSTR stores its length and text, what
 * clearing a VARIANT or PROPVARIANT frees, and how the task allocator treats empty blocks and
 * failures. The tests allocate through the public functions, then judge by return codes, type tags
 * and raw bytes. Failures are armed with lumora::FailNextAllocations directly before the call
 * under test, because the next allocation uses them up.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "win/memory.h"
#include "win/oleauto.h"

namespace {

// Reads the four bytes in front of the text, where a BSTR keeps its length in bytes. The pointer
// must not be null.
std::uint32_t PrefixOf(BSTR b) {
  std::uint32_t n;
  std::memcpy(&n, reinterpret_cast<const char*>(b) - 4, 4);
  return n;
}

TEST(Bstr, CarriesItsByteLengthBeforeAndANulAfterTheText) {
  BSTR b = SysAllocString(u"scan");
  ASSERT_NE(b, nullptr);
  // Four characters of two bytes each give 8; the terminating NUL isn't counted.
  EXPECT_EQ(PrefixOf(b), 8u);
  EXPECT_EQ(SysStringLen(b), 4u);
  EXPECT_EQ(SysStringByteLen(b), 8u);
  EXPECT_EQ(b[4], 0);
  SysFreeString(b);

  // Embedded NULs count; a null source gives zeros of the asked length.
  b = SysAllocStringLen(u"a\0b", 3);
  EXPECT_EQ(SysStringLen(b), 3u);
  EXPECT_EQ(std::u16string(b, 3), std::u16string(u"a\0b", 3));
  SysFreeString(b);
  b = SysAllocStringLen(nullptr, 2);
  EXPECT_EQ(b[0], 0);
  // Index 2 is the terminator behind the two zeroed characters.
  EXPECT_EQ(b[2], 0);
  SysFreeString(b);

  // A byte string of odd length keeps its length; the NUL follows it.
  b = SysAllocStringByteLen("abc", 3);
  EXPECT_EQ(SysStringByteLen(b), 3u);
  // Three bytes hold one whole two-byte character, so the character length rounds down to 1 while
  // the byte length stays exact.
  EXPECT_EQ(SysStringLen(b), 1u);
  EXPECT_EQ(std::memcmp(b, "abc\0\0", 5), 0);
  SysFreeString(b);
}

TEST(Bstr, NullReadsAsEmptyAndFailuresLeaveTheOldString) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);

  BSTR b = SysAllocString(u"old text");
  // The new text may come from the old string itself.
  ASSERT_TRUE(SysReAllocString(&b, b + 4));
  EXPECT_EQ(std::u16string(b), u"text");
  lumora::FailNextAllocations(1);
  EXPECT_FALSE(SysReAllocString(&b, u"lost"));
  EXPECT_EQ(std::u16string(b), u"text");
  SysFreeString(b);

  lumora::FailNextAllocations(1);
  EXPECT_EQ(SysAllocString(u"x"), nullptr);
}

// An object that counts its references, to see VariantClear release it.
struct CountedUnknown : IUnknown {
  // Starts at 1 for the test's own hold. Release never deletes, as the object lives on the stack.
  ULONG refs = 1;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
};

TEST(Variant, ClearFreesWhatItOwnsAndLeavesBorrowedStorage) {
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(v.vt, VT_EMPTY);

  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u"owned");  // freed by the clear (the sanitizer build sees a leak otherwise)
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);

  CountedUnknown unk;
  v.vt = VT_UNKNOWN;
  v.punkVal = &unk;
  // The reference the variant owns, raising the count to 2; the clear must give back exactly this
  // one.
  unk.AddRef();
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(unk.refs, 1u);

  BSTR borrowed = SysAllocString(u"caller's");
  VARIANT_BOOL flag = VARIANT_TRUE;
  LONG n = 5;
  VARIANT refs[3];
  for (VARIANT& r : refs) VariantInit(&r);
  // With VT_BYREF the variant only points at the caller's variable, so clearing resets the tag and
  // must leave the variable and its string alone.
  refs[0].vt = VT_BYREF | VT_BSTR;
  refs[0].pbstrVal = &borrowed;
  refs[1].vt = VT_BYREF | VT_BOOL;
  refs[1].pboolVal = &flag;
  refs[2].vt = VT_BYREF | VT_I4;
  refs[2].plVal = &n;
  for (VARIANT& r : refs) {
    EXPECT_EQ(VariantClear(&r), S_OK);
    EXPECT_EQ(r.vt, VT_EMPTY);
  }
  EXPECT_EQ(std::u16string(borrowed), u"caller's");
  SysFreeString(borrowed);

  // A refused type leaves the tag as it was, instead of resetting the variant to VT_EMPTY.
  v.vt = 0x0FFF;
  EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
  EXPECT_EQ(v.vt, 0x0FFF);
}

TEST(PropVariant, ClearFreesTaskMemoryOfEveryOwningType) {
  PROPVARIANT p{};
  p.vt = VT_CLSID;
  p.puuid = static_cast<CLSID*>(CoTaskMemAlloc(sizeof(CLSID)));
  EXPECT_EQ(PropVariantClear(&p), S_OK);
  EXPECT_EQ(p.vt, VT_EMPTY);
  EXPECT_EQ(p.puuid, nullptr);

  p.vt = VT_VECTOR | VT_UI1;
  p.caub.cElems = 3;
  p.caub.pElems = static_cast<UCHAR*>(CoTaskMemAlloc(3));
  EXPECT_EQ(PropVariantClear(&p), S_OK);
  EXPECT_EQ(p.caub.cElems, 0u);

  p.vt = VT_BSTR;
  p.bstrVal = SysAllocString(u"x");
  EXPECT_EQ(PropVariantClear(&p), S_OK);

  p.vt = VT_I4;
  p.lVal = 7;
  EXPECT_EQ(PropVariantClear(&p), S_OK);
  // A plain number owns no memory, yet the clear still zeroes its value.
  EXPECT_EQ(p.lVal, 0);

  // A vector of strings is refused. The previous clear left p owning nothing, so the refusal leaks
  // nothing.
  p.vt = VT_VECTOR | VT_BSTR;
  EXPECT_EQ(PropVariantClear(&p), STG_E_INVALIDPARAMETER);
}

TEST(TaskMemory, OneAllocatorThatInjectedFailuresReach) {
  void* p = CoTaskMemAlloc(0);  // a valid empty block, as callers rely on
  ASSERT_NE(p, nullptr);
  p = CoTaskMemRealloc(p, 100);
  ASSERT_NE(p, nullptr);
  // Writes all 100 bytes, so a block that didn't really grow would be overrun here.
  std::memset(p, 0xAB, 100);
  EXPECT_EQ(GlobalSize(p), 100u);  // the layer's one sized allocator
  CoTaskMemFree(p);
  CoTaskMemFree(nullptr);
  lumora::FailNextAllocations(1);
  EXPECT_EQ(CoTaskMemAlloc(8), nullptr);
}

}  // namespace
