// Security descriptors: SDDL texts accepted or refused, the null DACL.
#include <gtest/gtest.h>

#include "windows.h"

namespace lumora::test {
namespace {

// What callers use for the scanner lock and the panel pipe.
constexpr const char* kScannerLock =
    "D:(A;OICI;GA;;;SY)(A;OICI;GA;;;BA)(A;OICI;GA;;;IU)(A;OICI;GA;;;AU)(A;OICI;GA;;;RD)(A;OICI;GA;;;PU)(A;OICI;GA;;;BU)(A;OICI;GA;;;LS)";
// The same eight grants as kScannerLock, with LS second instead of last.
constexpr const char* kPanelPipe =
    "D:(A;OICI;GA;;;SY)(A;OICI;GA;;;LS)(A;OICI;GA;;;BA)(A;OICI;GA;;;IU)(A;OICI;GA;;;AU)(A;OICI;GA;;;RD)(A;OICI;GA;;;PU)(A;OICI;GA;;;BU)";

// Laid over the returned access list to read its size and count, so the order and widths must
// match the 8-byte Win32 ACL header.
struct AclHeader {
  BYTE revision, sbz1;
  WORD size, count, sbz2;
};

// "D:" and "D:NO_ACCESS_CONTROL" are opposites: a present list with no entries grants nothing,
// while a null list grants everything. "O:S-1-5-18" also has a null pointer, but without
// SE_DACL_PRESENT, so the control word tells these two apart.
TEST(SecurityTest, SddlTextsAcceptedWithTheirAccessLists) {
  struct Case {
    const char* text;
    int aces;  // -1: no access list (a null DACL or none)
    WORD control;
  } cases[] = {
      {kScannerLock, 8, SE_DACL_PRESENT},
      {kPanelPipe, 8, SE_DACL_PRESENT},
      {"D:", 0, SE_DACL_PRESENT},
      {"D:P(A;;GA;;;WD)", 1, SE_DACL_PRESENT | SE_DACL_PROTECTED},
      {"D:NO_ACCESS_CONTROL", -1, SE_DACL_PRESENT},
      {"O:BAG:SYD:(A;OICI;0x1F01FF;;;S-1-5-21-1-2-3-500)(D;;FA;;;AN)", 2, SE_DACL_PRESENT},
      {"O:S-1-5-18", -1, 0},
      {"D:(A;;GR;;;BU)S:(AU;SAFA;GA;;;WD)", 1, SE_DACL_PRESENT | SE_SACL_PRESENT},
      {"D:(OA;CI;RPWP;bf967aba-0de6-11d0-a285-00aa003049e2;;AU)", 1, SE_DACL_PRESENT},
  };
  for (const auto& c : cases) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    ULONG size = 0;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(c.text, SDDL_REVISION_1, &sd, &size)) << c.text;
    auto* d = static_cast<SECURITY_DESCRIPTOR*>(sd);
    EXPECT_GE(size, sizeof(SECURITY_DESCRIPTOR)) << c.text;
    EXPECT_EQ(d->Revision, SECURITY_DESCRIPTOR_REVISION);
    // The whole word is compared, so an extra bit fails. SE_SELF_RELATIVE is not expected, which
    // fits the use of d->Dacl below as a real pointer.
    EXPECT_EQ(d->Control, c.control) << c.text;
    if (c.aces < 0) {
      EXPECT_EQ(d->Dacl, nullptr) << c.text;
    } else {
      ASSERT_NE(d->Dacl, nullptr) << c.text;
      auto* acl = reinterpret_cast<const AclHeader*>(d->Dacl);
      EXPECT_EQ(acl->count, c.aces) << c.text;
      // The list must end within the size bytes that start at sd, so it belongs to the one block
      // that LocalFree releases.
      EXPECT_LE(reinterpret_cast<const BYTE*>(acl) + acl->size, static_cast<const BYTE*>(sd) + size) << c.text;
    }
    // LocalFree returns null on success.
    EXPECT_EQ(LocalFree(sd), nullptr);
  }
}

TEST(SecurityTest, MalformedSddlIsRefused) {
  for (const char* text : {"X:", "D", "D:(A;OICI;GA;;;)", "D:(A;OICI;GA;;SY)", "D:(Z;;GA;;;SY)", "D:(A;;QQ;;;SY)",
                           "D:(A;;GA;;;SY", "D:(A;;GA;;;XX)", "D:(A;;GA;;;SY)D:(A;;GA;;;SY)", "D:(A;;GA;;;S-1-)",
                           "D:(A;;GA;zz;;SY)", "D:(A;XX;GA;;;SY)", "D:NO_ACCESS_CONTROL(A;;GA;;;SY)", "O:", "D:junk"}) {
    // Starts as a non-null value, so the null check below proves that a failed call clears the
    // output.
    PSECURITY_DESCRIPTOR sd = reinterpret_cast<PSECURITY_DESCRIPTOR>(1);
    SetLastError(0);
    EXPECT_FALSE(ConvertStringSecurityDescriptorToSecurityDescriptorA(text, SDDL_REVISION_1, &sd, nullptr)) << text;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << text;
    EXPECT_EQ(sd, nullptr) << text;
  }
  // A revision other than SDDL_REVISION_1 is refused even with a good text, and so is a null text.
  PSECURITY_DESCRIPTOR sd = nullptr;
  EXPECT_FALSE(ConvertStringSecurityDescriptorToSecurityDescriptorA(kScannerLock, 2, &sd, nullptr));
  EXPECT_FALSE(ConvertStringSecurityDescriptorToSecurityDescriptorA(nullptr, SDDL_REVISION_1, &sd, nullptr));
}

TEST(SecurityTest, ReachedThroughAdvapi32AsCallersDo) {
  using Convert = BOOL (*)(LPCSTR, DWORD, PSECURITY_DESCRIPTOR*, ULONG*);
  // Looks the function up by its exported name at run time. The Convert type must match its real
  // signature, since the cast is not checked.
  HMODULE advapi = LoadLibraryA("advapi32.dll");
  ASSERT_NE(advapi, nullptr);
  auto convert = reinterpret_cast<Convert>(GetProcAddress(advapi, "ConvertStringSecurityDescriptorToSecurityDescriptorA"));
  ASSERT_NE(convert, nullptr);
  PSECURITY_DESCRIPTOR sd = nullptr;
  EXPECT_TRUE(convert(kScannerLock, SDDL_REVISION_1, &sd, nullptr));
  EXPECT_EQ(LocalFree(sd), nullptr);
  FreeLibrary(advapi);
}

TEST(SecurityTest, NullDaclDescriptor) {
  SECURITY_DESCRIPTOR sd;
  ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
  EXPECT_EQ(sd.Control, 0);
  // Present with a null pointer is the null DACL: the flag is set though there is no list.
  ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, nullptr, FALSE));
  EXPECT_EQ(sd.Control, SE_DACL_PRESENT);
  EXPECT_EQ(sd.Dacl, nullptr);
  // The attributes hold just a pointer, so sd must live as long as they are used.
  SECURITY_ATTRIBUTES sa{sizeof sa, &sd, TRUE};
  EXPECT_EQ(sa.lpSecurityDescriptor, &sd);

  EXPECT_FALSE(InitializeSecurityDescriptor(&sd, 2));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SECURITY_DESCRIPTOR blank{};
  // A zeroed descriptor has revision 0 because it never went through InitializeSecurityDescriptor,
  // and it is refused.
  EXPECT_FALSE(SetSecurityDescriptorDacl(&blank, TRUE, nullptr, FALSE));
}

}  // namespace
}  // namespace lumora::test
