// The document-scan application stand-in: its installation and its
// enumerator driven as the button panel drives it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PagewiseStandIn.h"
#include "afxdisp.h"
#include "standin/script.h"
#include "win/msi.h"
#include "win/registry.h"

namespace {

// Installs all parts before each test and keeps COM initialised while it runs. The tests hold
// their dispatch drivers as locals, so these release the enumerator before TearDown ends COM.
class Pagewise : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pagewise::Install(PAGEWISE_PROGRAM, PAGEWISE_ENUMERATOR));
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
  }
  void TearDown() override { CoUninitialize(); }
};

// Uses EXPECT_TRUE because the ASSERT macros cannot be used in a function that returns a value.
// After a failure the test goes on with whatever was listed so far.
pagewise::Listing List(COleDispatchDriver& profiles, const char16_t* index) {
  pagewise::Listing out;
  EXPECT_TRUE(pagewise::ListProfiles(profiles.m_lpDispatch, index, &out));
  return out;
}

TEST_F(Pagewise, InstallsItsProgramPathInstallerRecordAndEnumeratorByProgId) {
  HKEY key = nullptr;
  // Must name the 32-bit view, since Install writes the value there.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\scansoft\\KQ Pagewise Software", 0,
                          KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key),
            ERROR_SUCCESS);
  char path[260] = {};
  // One byte less than the buffer, so the zeroed last byte always ends the string.
  DWORD size = sizeof path - 1;
  EXPECT_EQ(RegQueryValueExA(key, "PWSApp", nullptr, nullptr, reinterpret_cast<BYTE*>(path), &size), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_STREQ(path, pagewise::kProgramPath);
  // Room for a braced GUID of 38 characters and its terminating null.
  char product[39];
  EXPECT_EQ(MsiEnumRelatedProductsA(pagewise::kUpgradeCode, 0, 0, product), ERROR_SUCCESS);
  EXPECT_STREQ(product, pagewise::kProductCode);

  COleDispatchDriver profiles;
  COleException error;
  // Creating the object by its ProgID shows that the enumerator was registered, not merely copied.
  ASSERT_TRUE(profiles.CreateDispatch(pagewise::kProgId, &error)) << std::hex << error.m_sc;
}

TEST_F(Pagewise, ListsTheProfilesScriptedForEachIndexAsTheyAreScripted) {
  pagewise::SetProfiles("0000", {"Color document", "Grey", "Text"});
  pagewise::SetProfiles("0001", {"A", "B", "", "D", "E"});
  COleDispatchDriver profiles;
  ASSERT_TRUE(profiles.CreateDispatch(pagewise::kProgId));

  pagewise::Listing first = List(profiles, u"0000");
  EXPECT_EQ(first.count, 3);
  EXPECT_EQ(first.names, (std::vector<std::string>{"Color document", "Grey", "Text"}));
  pagewise::Listing second = List(profiles, u"0001");
  // The names after the empty one must appear as well, which shows that listing goes by the count.
  EXPECT_EQ(second.names, (std::vector<std::string>{"A", "B", "", "D", "E"}));  // the third name is empty
  EXPECT_EQ(List(profiles, u"0002").count, 0);

  // A count of its own, negative or changed between two calls.
  pagewise::SetProfileCount("0000", -2);
  // The list still holds three names; only the reported count differs, so no name is asked for.
  EXPECT_EQ(List(profiles, u"0000").count, -2);
  pagewise::SetProfileCount("0000", 1);
  // With a count of 1, listing stops after GetFirstProfile although two more names are scripted.
  EXPECT_EQ(List(profiles, u"0000").names, (std::vector<std::string>{"Color document"}));

  auto calls = standin::Records(pagewise::kEnumeratorRecord);
  ASSERT_FALSE(calls.empty());
  // The first listing made these two calls, before any count was scripted, so 3 is the list's own
  // length.
  EXPECT_EQ(calls.front(), (std::vector<std::string>{"GetProfileCount", "0000", "3"}));
  EXPECT_EQ(calls[1], (std::vector<std::string>{"GetFirstProfile", "0000", "Color document"}));
}

TEST_F(Pagewise, RefusesCallsOfTheWrongShape) {
  COleDispatchDriver profiles;
  ASSERT_TRUE(profiles.CreateDispatch(pagewise::kProgId));
  static const BYTE kShort[] = VTS_BSTR;
  // The right number of arguments, but the count is passed by value where a reference is needed.
  static const BYTE kWrong[] = VTS_BSTR VTS_I4;
  LONG count = 0;
  EXPECT_EQ(profiles.InvokeHelper(pagewise::kGetProfileCount, DISPATCH_METHOD, VT_EMPTY, nullptr, kShort, u"0000"),
            DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(profiles.InvokeHelper(pagewise::kGetProfileCount, DISPATCH_METHOD, VT_EMPTY, nullptr, kWrong, u"0000", 5),
            DISP_E_TYPEMISMATCH);
  static const BYTE kCount[] = VTS_BSTR VTS_PI4;
  // The arguments would suit GetProfileCount, so only the unknown dispid 9 can be the reason for
  // the refusal.
  EXPECT_EQ(profiles.InvokeHelper(9, DISPATCH_METHOD, VT_EMPTY, nullptr, kCount, u"0000", &count),
            DISP_E_MEMBERNOTFOUND);
}

}  // namespace
