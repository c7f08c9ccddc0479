// The seven exports as Windows setup calls them: the vendor record, the
// working folder and the entries in migrate.inf and the answer file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "lumora/sysroot.h"
#include "sysroot_fixture.h"
#include "upgrade_host.h"

namespace {

using lumora::upgrade::MigrationDll;

constexpr const char* kAnswer = "C:\\SETUP\\UNATTEND.TXT";

// A missing file gives a marker text, so a test can tell a file that was never written from one
// that is empty.
std::string ReadWindowsFile(const std::string& path) {
  const auto host = lumora::HostPath(path);
  return std::filesystem::exists(*host) ? lumora::test::ReadHostFile(*host) : "<missing>";
}

void MakeFolder(const std::string& path) { std::filesystem::create_directories(*lumora::HostPath(path)); }

// A fresh load of the DLL for every test, so none sees another's state.
class Exports : public testing::Test {
 protected:
  void SetUp() override {
    // Emptied before the DLL loads, so that files of an earlier test can neither satisfy nor upset
    // the comparisons.
    std::filesystem::remove_all(*lumora::HostPath("C:\\SETUP"));
    MakeFolder("C:\\SETUP");
    m_dll = std::make_unique<MigrationDll>(lumora::WindowsPath(MIGRATE_MODULE));
    ASSERT_TRUE(m_dll->Ready());
  }
  void TearDown() override {
    // The DLL goes first, then the default language is put back, because the QueryVersion test
    // changes it and the fixture's end alone would not undo that.
    m_dll.reset();
    lumora::SetUserDefaultLangID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  }
  std::unique_ptr<MigrationDll> m_dll;
};

TEST_F(Exports, QueryVersionGivesTheProductAndAVendorRecordWithEmptyFields) {
  // 0x0411 has no string table of its own.
  for (WORD language : {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT)}) {
    lumora::SetUserDefaultLangID(language);
    const char* productId = nullptr;
    unsigned version = 0;
    // Starts as some non-null pointer, so that the null check below proves QueryVersion wrote it;
    // starting from nullptr, the check would pass even if the call left it alone.
    int* codePages = reinterpret_cast<int*>(&version);
    const char* exeNames = nullptr;
    VENDORINFO* vendor = nullptr;
    EXPECT_EQ(m_dll->QueryVersion(&productId, &version, &codePages, &exeNames, &vendor), ERROR_SUCCESS);
    ASSERT_NE(productId, nullptr);
    EXPECT_STREQ(productId, "QOR 1.0");
    EXPECT_EQ(version, 1u);
    EXPECT_EQ(codePages, nullptr);
    // The list must be a real pointer to an empty text: its first byte is the NUL that ends it, so
    // no executable is named.
    ASSERT_NE(exeNames, nullptr);
    EXPECT_EQ(exeNames[0], '\0');
    ASSERT_NE(vendor, nullptr);
    EXPECT_STREQ(vendor->CompanyName, "Orvane");
    EXPECT_STREQ(vendor->SupportNumber, "");
    EXPECT_STREQ(vendor->SupportUrl, "https://support.orvane.example/");
    EXPECT_STREQ(vendor->InstructionsToUser, "");
  }
}

// The whole expected file: one section, the six keys in table order and CRLF line ends. Every key
// keeps its closing backslash in front of the equals sign.
std::string MigrateInf() {
  return "[Handled]\r\n"
         "HKLM\\Enum\\USB\\VID_2F1D&PID_0101\\=Registry\r\n"
         "HKLM\\Enum\\USB\\VID_2F1D&PID_0102\\=Registry\r\n"
         "HKLM\\Enum\\USB\\VID_2F1D&PID_0103\\=Registry\r\n"
         "HKLM\\Enum\\USB\\VID_2F1D&PID_0201\\=Registry\r\n"
         "HKLM\\Enum\\USB\\VID_2F1D&PID_0202\\=Registry\r\n"
         "HKLM\\Enum\\USB\\VID_2F1D&PID_0203\\=Registry\r\n";
}

// The folder is passed without a closing backslash, since each line adds one. Models 0102 and 0103
// share an INF, as do 0201 to 0203.
std::string DeviceDrivers(const std::string& folder) {
  return "[DeviceDrivers]\r\n"
         "\"USB\\VID_2F1D&PID_0101\"=" + folder + "\\kqdold01.inf\r\n"
         "\"USB\\VID_2F1D&PID_0102\"=" + folder + "\\kqdold02.inf\r\n"
         "\"USB\\VID_2F1D&PID_0103\"=" + folder + "\\kqdold02.inf\r\n"
         "\"USB\\VID_2F1D&PID_0201\"=" + folder + "\\kqzold03.inf\r\n"
         "\"USB\\VID_2F1D&PID_0202\"=" + folder + "\\kqzold03.inf\r\n"
         "\"USB\\VID_2F1D&PID_0203\"=" + folder + "\\kqzold03.inf\r\n";
}

TEST_F(Exports, SixEntriesBelowTheWorkingFolderWithOrWithoutItsBackslash) {
  // Both spellings must give the same files. The separator is added only to the first, so the
  // second doesn't lead to a doubled backslash in the INF paths.
  for (const char* folder : {"C:\\SETUP\\WORK", "C:\\SETUP\\WORK\\"}) {
    // Removed in each pass, or the migrate.inf of the first spelling would let the second pass
    // succeed without writing anything.
    std::filesystem::remove_all(*lumora::HostPath("C:\\SETUP\\WORK"));
    MakeFolder("C:\\SETUP\\WORK");
    // A section that is already in the answer file has to survive, with the driver section
    // following it.
    lumora::test::WriteRootFile("drive_c/SETUP/UNATTEND.TXT", "[Unattended]\r\nMethod=Upgrade\r\n");
    // The written NUL and the literal's own one together end the source list with two NULs.
    EXPECT_EQ(m_dll->Initialize9x(folder, "C:\\SOURCE\0", nullptr), ERROR_SUCCESS);
    // The files are compared only after both migration steps, so this also shows that the user
    // step adds nothing else to them.
    EXPECT_EQ(m_dll->MigrateUser9x(nullptr, kAnswer, HKEY_CURRENT_USER, "Default User", nullptr), ERROR_SUCCESS);
    EXPECT_EQ(m_dll->MigrateSystem9x(nullptr, kAnswer, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(ReadWindowsFile("C:\\SETUP\\WORK\\migrate.inf"), MigrateInf()) << folder;
    EXPECT_EQ(ReadWindowsFile(kAnswer), "[Unattended]\r\nMethod=Upgrade\r\n" + DeviceDrivers("C:\\SETUP\\WORK"))
        << folder;
    // Written again, the entries replace themselves.
    EXPECT_EQ(m_dll->MigrateSystem9x(nullptr, kAnswer, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(ReadWindowsFile("C:\\SETUP\\WORK\\migrate.inf"), MigrateInf()) << folder;
  }
}

// Covers the state before any folder was given, a null folder and an empty one. The two
// Initialize9x calls still succeed; it is the writing that is skipped.
TEST_F(Exports, WithoutAWorkingFolderNothingIsWritten) {
  EXPECT_EQ(m_dll->MigrateSystem9x(nullptr, kAnswer, nullptr), ERROR_SUCCESS);  // before any Initialize9x
  EXPECT_EQ(m_dll->Initialize9x(nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(m_dll->MigrateSystem9x(nullptr, kAnswer, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(m_dll->Initialize9x("", nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(m_dll->MigrateSystem9x(nullptr, kAnswer, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(ReadWindowsFile(kAnswer), "<missing>");
  // An empty folder joined with a backslash would give \migrate.inf, so the drive's root is where
  // a stray file would turn up.
  EXPECT_EQ(ReadWindowsFile("C:\\migrate.inf"), "<missing>");
}

TEST_F(Exports, Initialize9xRefusesAFolderTooLongToKeep) {
  MakeFolder("C:\\SETUP\\WORK");
  // A usable folder comes first, so that the entries written at the end show that the refused
  // calls left it in force.
  EXPECT_EQ(m_dll->Initialize9x("C:\\SETUP\\WORK", nullptr, nullptr), ERROR_SUCCESS);
  // 260 characters and more: cut to 259 they would name another folder.
  for (size_t length : {260u, 1024u, 1500u}) {
    // The prefix has 14 characters, so a length of 260 adds 246 letters.
    const std::string tooLong = "C:\\SETUP\\WORK\\" + std::string(length - 14, 'L');
    EXPECT_EQ(m_dll->Initialize9x(tooLong.c_str(), nullptr, nullptr), ERROR_INVALID_PARAMETER) << length;
  }
  EXPECT_EQ(m_dll->MigrateSystem9x(nullptr, kAnswer, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(ReadWindowsFile("C:\\SETUP\\WORK\\migrate.inf"), MigrateInf());
  // No answer file was made beforehand, so it holds the driver section alone.
  EXPECT_EQ(ReadWindowsFile(kAnswer), DeviceDrivers("C:\\SETUP\\WORK"));
  // 259 characters still fit.
  const std::string fits = "C:\\" + std::string(256, 'F');
  // 3 + 256 = 259 characters, which with the NUL fill the MAX_PATH buffer of 260. Only the result
  // is checked; the folder itself is never made.
  EXPECT_EQ(m_dll->Initialize9x(fits.c_str(), nullptr, nullptr), ERROR_SUCCESS);
}

// The limit is the one WideToAnsi sets for a 260-byte buffer: 2 * 129 + 1 = 259 fits, 2 * 130 + 1
// = 261 does not.
TEST_F(Exports, InitializeNTTakesAFolderOfAtMost129Characters) {
  const std::string fits = "C:\\" + std::string(126, 'F');    // 129 characters
  const std::string tooLong = "C:\\" + std::string(127, 'L');  // 130
  MakeFolder(fits);
  MakeFolder("C:\\SETUP\\WORK");
  EXPECT_EQ(m_dll->Initialize9x("C:\\SETUP\\WORK", nullptr, nullptr), ERROR_SUCCESS);
  // The path is plain ASCII, so widening it character by character gives the right UTF-16 text.
  const std::u16string wideTooLong(tooLong.begin(), tooLong.end());
  // Unlike Initialize9x, this call reports success for a folder that is too long. That the folder
  // was not taken shows only in the entries, which still go to the earlier one.
  EXPECT_EQ(m_dll->InitializeNT(wideTooLong.c_str(), u"", nullptr), ERROR_SUCCESS);
  EXPECT_EQ(m_dll->MigrateSystem9x(nullptr, kAnswer, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(ReadWindowsFile("C:\\SETUP\\WORK\\migrate.inf"), MigrateInf());
  EXPECT_EQ(ReadWindowsFile(kAnswer), DeviceDrivers("C:\\SETUP\\WORK"));

  const std::u16string wideFits(fits.begin(), fits.end());
  EXPECT_EQ(m_dll->InitializeNT(wideFits.c_str(), u"", nullptr), ERROR_SUCCESS);
  // A second answer file keeps the entries written for the earlier folder out of this comparison.
  EXPECT_EQ(m_dll->MigrateSystem9x(nullptr, "C:\\SETUP\\NT.TXT", nullptr), ERROR_SUCCESS);
  EXPECT_EQ(ReadWindowsFile(fits + "\\migrate.inf"), MigrateInf());
  EXPECT_EQ(ReadWindowsFile("C:\\SETUP\\NT.TXT"), DeviceDrivers(fits));
  // The two NT steps get a null answer file handle, and only their results are checked.
  EXPECT_EQ(m_dll->MigrateUserNT(nullptr, HKEY_CURRENT_USER, u"Default User", nullptr), ERROR_SUCCESS);
  EXPECT_EQ(m_dll->MigrateSystemNT(nullptr, nullptr), ERROR_SUCCESS);
  // This folder lies beside C:\SETUP, not below it, so the cleanup in SetUp would not reach it.
  std::filesystem::remove_all(*lumora::HostPath(fits));
}

}  // namespace
