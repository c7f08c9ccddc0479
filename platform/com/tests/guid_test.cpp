/*
 * Checks the conversion between a GUID and its braced text in both directions. Formatting and
 * parsing are each compared with the same fixed pair of constants, so an error made alike in both
 * directions can't cancel out.
 */
#include <gtest/gtest.h>

#include <string>

#include "win/com.h"
#include "win/memory.h"

namespace {

// All sixteen hex digits occur in this value, so a wrong digit or a swapped byte changes the text.
constexpr GUID kGuid{0x0A1B2C3D, 0x4E5F, 0x6a7b, {0x8C, 0x9d, 0xAE, 0xBF, 0xC0, 0xD1, 0xE2, 0xF3}};
const std::u16string kText = u"{0A1B2C3D-4E5F-6A7B-8C9D-AEBFC0D1E2F3}";

TEST(Guid, FormatsBracedUpperCaseAndNeedsRoomForTheNul) {
  // 32 digits, 4 dashes and 2 braces make 38 characters; the NUL makes 39, which is also the count
  // returned. A buffer of 38 gets 0.
  OLECHAR buf[39];
  ASSERT_EQ(StringFromGUID2(kGuid, buf, 39), 39);
  EXPECT_EQ(std::u16string(buf), kText);
  EXPECT_EQ(StringFromGUID2(kGuid, buf, 38), 0);

  LPOLESTR text = nullptr;
  ASSERT_EQ(StringFromCLSID(kGuid, &text), S_OK);
  EXPECT_EQ(std::u16string(text), kText);
  // The text comes from the task allocator and belongs to the caller.
  CoTaskMemFree(text);

  lumora::FailNextAllocations(1);
  EXPECT_EQ(StringFromCLSID(kGuid, &text), E_OUTOFMEMORY);
}

TEST(Guid, ParsesEitherCaseAndRefusesMalformedText) {
  struct Case {
    const char16_t* text;
    bool valid;
  };
  const Case cases[] = {
      {u"{0A1B2C3D-4E5F-6A7B-8C9D-AEBFC0D1E2F3}", true},
      {u"{0a1b2c3d-4e5f-6a7b-8c9d-aebfc0d1e2f3}", true},
      {u"{0a1B2c3D-4E5f-6A7b-8c9D-AeBfC0d1E2f3}", true},
      {u"0A1B2C3D-4E5F-6A7B-8C9D-AEBFC0D1E2F3", false},     // no braces
      {u"{0A1B2C3D-4E5F-6A7B-8C9D-AEBFC0D1E2F}", false},    // a digit short
      {u"{0A1B2C3D-4E5F-6A7B-8C9D-AEBFC0D1E2F30}", false},  // a digit over
      {u"{0A1B2C3D-4E5F-6A7B-8C9DAAEBFC0D1E2F3}", false},   // dash missing
      {u"{0A1B2C3D-4E5F-6A7B-8C9D-AEBFC0D1E2G3}", false},   // not hex
      {u"{0A1B2C3D 4E5F-6A7B-8C9D-AEBFC0D1E2F3}", false},
      {u"{+A1B2C3D-4E5F-6A7B-8C9D-AEBFC0D1E2F3}", false},
      {u"", false},
  };
  for (const Case& c : cases) {
    // Names the failing row in the output. Narrowing each character is fine because the texts are
    // plain ASCII.
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    // Starts different from GUID_NULL, so the comparison below proves that a refused text clears
    // the output.
    CLSID clsid{1, 0, 0, {}};
    IID iid{1, 0, 0, {}};
    if (c.valid) {
      EXPECT_EQ(CLSIDFromString(c.text, &clsid), S_OK);
      EXPECT_EQ(IIDFromString(c.text, &iid), S_OK);
      EXPECT_TRUE(IsEqualGUID(clsid, kGuid));
      EXPECT_TRUE(IsEqualGUID(iid, kGuid));
    } else {
      EXPECT_EQ(CLSIDFromString(c.text, &clsid), CO_E_CLASSSTRING);
      EXPECT_EQ(IIDFromString(c.text, &iid), E_INVALIDARG);
      EXPECT_TRUE(IsEqualGUID(clsid, GUID_NULL));
      EXPECT_TRUE(IsEqualGUID(iid, GUID_NULL));
    }
  }
  CLSID clsid{1, 0, 0, {}};
  // A null text is no error and means the null id, whereas a null output pointer is refused.
  EXPECT_EQ(CLSIDFromString(nullptr, &clsid), S_OK);
  EXPECT_TRUE(IsEqualGUID(clsid, GUID_NULL));
  EXPECT_EQ(CLSIDFromString(kText.c_str(), nullptr), E_INVALIDARG);
}

}  // namespace
