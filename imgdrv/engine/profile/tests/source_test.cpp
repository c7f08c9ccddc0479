// The profile sources and the choice among them by version.
#include <gtest/gtest.h>

#include <cmath>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "containers.h"
#include "profile/profile_name.h"
#include "profile/scanner_profile.h"
#include "profile/spf_parser.h"
#include "profile/spf_src.h"
#include "profile/vendor_names.h"
#include "profile_log.h"
#include "spf_pack.h"
#include "sysroot_fixture.h"
#include "win/modules.h"
#include "win/registry.h"

namespace {

using namespace profiletest;
namespace fs = std::filesystem;

// Packs a text and returns it as a string, the form WriteFile takes; it may hold NUL bytes, so its
// size counts and not a terminator.
std::string Packed(const std::string& text) {
  auto bytes = spfpack::Pack(text);
  return std::string(bytes.begin(), bytes.end());
}

// The SOURCE number a fixture text carries; 0 without a text.
int SourceOf(const char* text) {
  double source = 0;
  return LookupSection("SOURCE", "", &source, 1, text) ? static_cast<int>(source) : 0;
}

// Turns a Windows folder into a path below the test root: "C:\Profiles" and "good.spf" become
// "drive_c/Profiles/good.spf". The first two characters are dropped unread, so any drive letter
// lands in drive_c.
void WriteFile(const std::string& windowsFolder, const std::string& name, const std::string& bytes) {
  std::string relative = "drive_c" + windowsFolder.substr(2) + "\\" + name;
  for (char& c : relative) c = c == '\\' ? '/' : c;
  lumora::test::WriteRootFile(relative, bytes);
}

// Places a built library in the test root under the name the profile code will look for. The empty
// file written first puts the target in place, and the copy then needs overwrite_existing or it
// would fail on that file.
void CopyModule(const char* binary, const std::string& windowsFolder, const std::string& name) {
  WriteFile(windowsFolder, name, "");
  auto target = lumora::HostPath(windowsFolder + "\\" + name);
  fs::copy_file(binary, *target, fs::copy_options::overwrite_existing);
}

// Null removes the value instead of writing an empty one, which gives the search the case of no
// configured folder. The setting stays in the registry after the call, so a test that depends on
// it sets it first.
void SetQlpPath(const char* folder) {
  HKEY key = nullptr;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Orvane\\Vistrel", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                  nullptr);
  if (folder) {
    RegSetValueExA(key, "QLPPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder),
                   static_cast<DWORD>(std::strlen(folder) + 1));
  } else {
    RegDeleteValueA(key, "QLPPath");
  }
  RegCloseKey(key);
}

// True once the code module's DllMain has appended its mark. The log is not cleared here, so a
// mark left earlier in the same root counts too.
bool DllMainRan() {
  auto log = lumora::HostPath("C:\\dllmain.log");
  return log && fs::exists(*log);
}

// The text is 20 characters long up to the last "1", so "\nrest" is left out. GetSize() is 21
// because it includes the NUL that the source adds, and Copy writes that NUL as well. Without a
// text the size is 0 and Copy fails.
TEST(ProfileSource, HandedOverText) {
  CSPFSrc source;
  EXPECT_FALSE(source.LoadText(nullptr, 0));
  EXPECT_EQ(source.GetSize(), 0u);
  EXPECT_FALSE(source.Copy(nullptr));
  const char text[] = "VERSION\n1.5\nSOURCE\n1\nrest";
  ASSERT_TRUE(source.LoadText(text, 20));  // the length counts, not the NUL
  EXPECT_EQ(source.GetSize(), 21u);
  EXPECT_EQ(source.GetVersion(), 1.5);
  char copy[32];
  ASSERT_TRUE(source.Copy(copy));
  EXPECT_STREQ(copy, "VERSION\n1.5\nSOURCE\n1");
}

// LoadFile tells whether the file could be opened, not whether it held a profile: a corrupt
// container returns true with no text and size 0. Callers must look at the text as well as the
// result.
TEST(ProfileSource, PackedFile) {
  const std::string folder = "C:\\Profiles";
  const std::string cutText = std::string(300, 'x') + "VERSION\n3\n";
  Bytes cut = spfpack::Pack(cutText);
  // Two bytes hold at most 16 codes, and the frequent 'x' has a code of one bit. Of the 310
  // characters at least 294 are therefore left, which fits the bound of 250 below.
  cut.resize(cut.size() - 2);
  WriteFile(folder, "good.spf", Packed("VERSION\n1.25\nSOURCE\n3\n"));
  WriteFile(folder, "corrupt.spf", "not a container");
  WriteFile(folder, "empty.spf", Packed(""));
  WriteFile(folder, "cut.spf", std::string(cut.begin(), cut.end()));
  struct Case {
    const char* file;
    bool opened;
    const char* text;  // null: no text
  } cases[] = {
      {"missing.spf", false, nullptr},
      {"corrupt.spf", true, nullptr},
      {"empty.spf", true, nullptr},  // a length of 0 is no text, not an empty text
      {"good.spf", true, "VERSION\n1.25\nSOURCE\n3\n"},
  };
  for (const Case& c : cases) {
    CSPFSrc source;
    EXPECT_EQ(source.LoadFile((folder + "\\" + c.file).c_str()), c.opened) << c.file;
    EXPECT_EQ(source.GetSize(), c.text ? std::strlen(c.text) + 1 : 0) << c.file;
    if (c.text) {
      EXPECT_STREQ(source.GetText(), c.text) << c.file;
    }
  }
  // Bits cut short: the text is the prefix decoded.
  CSPFSrc source;
  ASSERT_TRUE(source.LoadFile((folder + "\\cut.spf").c_str()));
  std::string prefix = source.GetText();
  EXPECT_GT(prefix.size(), 250u);
  EXPECT_LT(prefix.size(), cutText.size());
  EXPECT_EQ(cutText.compare(0, prefix.size(), prefix), 0);
}

// A library named by the registry is read for its resources; its code never runs.
TEST(ProfileSource, LibraryReadAsData) {
  // The two libraries differ in their SOURCE number, 5 and 2, so the text read shows which file it
  // came from.
  CopyModule(CODE_LIB_BINARY, "C:\\Profiles", "kqqlcode.dll");
  CopyModule(CHOICE_LIB_BINARY, "C:\\Profiles", "kqqlchoice.dll");
  CSPFSrc code, choice, wrongName, missing;
  ASSERT_TRUE(code.LoadLibraryResource("C:\\Profiles\\kqqlcode.dll", "kqqlcode"));
  EXPECT_EQ(SourceOf(code.GetText()), 5);
  // This check has to follow the load, since a DllMain that ran would leave its mark during it.
  EXPECT_FALSE(DllMainRan());
  ASSERT_TRUE(choice.LoadLibraryResource("C:\\Profiles\\kqqlchoice.dll", "kqqlchoice"));
  EXPECT_EQ(SourceOf(choice.GetText()), 2);
  // The library exists but holds no resource of this name, which fails just as a missing file
  // does.
  EXPECT_FALSE(wrongName.LoadLibraryResource("C:\\Profiles\\kqqlchoice.dll", "kqqlother"));
  EXPECT_FALSE(missing.LoadLibraryResource("C:\\Profiles\\kqqlnone.dll", "kqqlnone"));
  EXPECT_EQ(missing.GetSize(), 0u);
}

// A null module name gives the running test program, whose own kqqlchoice resource carries SOURCE
// 4. A name it does not hold is refused.
TEST(ProfileSource, OwnResource) {
  CSPFSrc own, none;
  ASSERT_TRUE(own.LoadModuleResource(GetModuleHandleA(nullptr), "kqqlchoice"));
  EXPECT_EQ(SourceOf(own.GetText()), 4);
  EXPECT_FALSE(none.LoadModuleResource(GetModuleHandleA(nullptr), "kqqlnone"));
}

TEST(ProfileVersionText, ShownAsTheLogShowsIt) {
  EXPECT_EQ(FormatProfileVersion(1.25), "1.0250");
  EXPECT_EQ(FormatProfileVersion(2.0), "2.0000");
  EXPECT_EQ(FormatProfileVersion(0.5), "0.0500");
  EXPECT_EQ(FormatProfileVersion(12.345), "12.0345");
  // Versions no int holds, from a profile's text.
  EXPECT_EQ(FormatProfileVersion(1e300), "2147483647.0000");
  // Values outside int are held at its limits with a fraction of 0, and NaN becomes 0, as
  // converting them to int directly would be undefined.
  EXPECT_EQ(FormatProfileVersion(-HUGE_VAL), "-2147483648.0000");
  EXPECT_EQ(FormatProfileVersion(NAN), "0.0000");
}

// Which source wins. Fixed sources: the library kqqlchoice.dll (version 2,
// SOURCE 2) and the test program's own resource kqqlchoice (version 2,
// SOURCE 4); files and the handed-over text per case. Each case has its
// own QLPPath folder and its own common data folder.
struct Choice {
  const char* what;
  // Base name shared by the .spf file, the library and the resource, so one name reaches all the
  // sources.
  const char* name;
  const char* handed;     // null: no ISPF text
  bool qlpPath;           // the QLPPath value exists
  const char* qlpSpf;     // text of the .spf in the QLPPath folder; "" for a corrupt file
  bool qlpDll;            // kqqlchoice.dll in the QLPPath folder
  const char* commonSpf;  // text of the .spf in the common data folder
  int source;             // SOURCE of the chosen text, 0 for none
  const char* line;       // a line the log shows, "%s" for the case's folder
};

TEST(ProfileChoice, ByVersionAndOrder) {
  // A later source replaces the chosen one only with a higher version, so ties keep the earlier
  // one: the library at 2 holds against a file at 2 and the own resource at 2. A text without
  // VERSION counts as 0; it is taken when nothing else is there, but does not replace another
  // versionless text. Sizes in the log include the NUL: "VERSION\n1\nSOURCE\n1\n" has 19
  // characters and shows as 20.
  const Choice cases[] = {
      {"handed text alone", "kqqlplain", "VERSION\n1\nSOURCE\n1\n", true, nullptr, false, nullptr, 1,
       "SPF: Using ISPF data, version 1.0000, size 20"},
      {"handed text without VERSION is taken", "kqqlplain", "SOURCE\n1\n", true, nullptr, false, nullptr, 1,
       "SPF: Cannot Load %s\\kqqlplain.spf"},
      {"a file with 0.5 beats a versionless handed text", "kqqlplain", "SOURCE\n1\n", true, "VERSION\n0.5\nSOURCE\n3\n",
       false, nullptr, 3, "SPF: Using %s\\kqqlplain.SPF data, version 0.0500, size 22"},
      {"a versionless file does not", "kqqlplain", "SOURCE\n1\n", true, "SOURCE\n3\n", false, nullptr, 1,
       "SPF: Cannot Load %s\\kqqlplain.dll"},
      {"the library beats a lower handed text; the own resource only ties", "kqqlchoice", "VERSION\n1\nSOURCE\n1\n",
       true, nullptr, true, nullptr, 2, "SPF: Using %s\\kqqlchoice.DLL data, version 2.0000, size 22"},
      {"a file that ties the library loses", "kqqlchoice", nullptr, true, "VERSION\n2\nSOURCE\n3\n", true, nullptr, 2,
       "SPF: ISPF interface not available"},
      {"a higher file beats library and own resource", "kqqlchoice", nullptr, true, "VERSION\n2.5\nSOURCE\n3\n", true,
       nullptr, 3, "SPF: Using %s\\kqqlchoice.SPF data, version 2.0500, size 22"},
      {"a higher handed text beats them all", "kqqlchoice", "VERSION\n3\nSOURCE\n1\n", true, nullptr, true, nullptr, 1,
       "SPF: Using ISPF data, version 3.0000, size 20"},
      {"the own resource alone", "kqqlchoice", nullptr, true, nullptr, false, nullptr, 4,
       "SPF: Using internal resource \"kqqlchoice\" data, version 2.0000, size 22"},
      {"the built-in profile", "kqql5130", nullptr, false, nullptr, false, nullptr, 0,
       "SPF: Cannot load from internal resource \"kqqlnone\""},
      {"no QLPPath: the common files folder", "kqqlplain", nullptr, false, nullptr, false, "VERSION\n1\nSOURCE\n3\n", 3,
       "SPF: Failed to find QOR data directory, trying common files location"},
      {"nothing in the QLPPath folder: the common files folder", "kqqlplain", nullptr, true, nullptr, false,
       "SOURCE\n3\n", 3, "SPF: Using %s\\kqqlplain.SPF data, version 0.0000, size 10"},
      {"a corrupt file in the QLPPath folder stops the search", "kqqlplain", nullptr, true, "", false, "SOURCE\n3\n", 0,
       "SPF: Cannot Load %s\\kqqlplain.dll"},
      {"no source at all", "kqqlnone", nullptr, true, nullptr, false, nullptr, 0,
       "SPF: Cannot load from internal resource \"kqqlnone\""},
  };
  EnableProfileLog();
  int index = 0;
  for (const Choice& c : cases) {
    // Emptied for each case, so a line written by an earlier case cannot satisfy this one.
    ClearLog();
    std::string qlp = "C:\\Profiles\\case" + std::to_string(index);
    // The increment comes after both uses, so the two folders of a case carry the same number.
    std::string dataFolder = "Case" + std::to_string(index++);
    std::string common = "C:\\Program Files (x86)\\Common Files\\Orvane\\" + dataFolder;
    // Null selects the default vendor, Orvane, which is why the common path above contains that
    // name.
    SetProfileSearchNames(nullptr, dataFolder.c_str());
    SetQlpPath(c.qlpPath ? qlp.c_str() : nullptr);
    // Puts a file without meaning to the search into the QLPPath folder, so the folder is there
    // even in cases with no profile in it.
    WriteFile(qlp, "placeholder", "");
    // An empty string in the table stands for a file that opens but does not decode. It stops the
    // search before the common folder, whereas a missing file lets it go on.
    if (c.qlpSpf) WriteFile(qlp, std::string(c.name) + ".spf", *c.qlpSpf ? Packed(c.qlpSpf) : "corrupt");
    if (c.qlpDll) CopyModule(CHOICE_LIB_BINARY, qlp, "kqqlchoice.dll");
    if (c.commonSpf) WriteFile(common, std::string(c.name) + ".spf", Packed(c.commonSpf));

    // The length excludes the NUL, and without a handed text both the pointer and the length are
    // empty.
    CScannerProfile profile(c.name, c.handed, c.handed ? static_cast<DWORD>(std::strlen(c.handed)) : 0);
    EXPECT_EQ(SourceOf(profile.GetText()), c.source) << c.what;
    std::string line = c.line;
    if (auto at = line.find("%s"); at != std::string::npos) {
      // The common folder is meant only when its text won, which SOURCE 3 shows. In the
      // corrupt-file case a common text exists too, but the expected source is 0, so the line
      // names the QLPPath folder.
      line.replace(at, 2, c.commonSpf && c.source == 3 ? common : qlp);
    }
    auto lines = LogLines();
    // The built-in text carries no SOURCE, so the 0 expected above does not mean that no profile
    // was found. The pointer and the version are checked instead, and the size in the log line is
    // worked out from the text itself.
    if (std::string(c.name) == "kqql5130") {
      EXPECT_NE(profile.GetText(), nullptr) << c.what;
      EXPECT_EQ(ProfileVersion(profile.GetText()), 1.0) << c.what;
      EXPECT_TRUE(HasLine(lines, "SPF: Using internal resource \"kqql5130\" data, version 1.0000, size " +
                                     std::to_string(std::strlen(profile.GetText()) + 1)))
          << c.what;
      continue;
    }
    EXPECT_TRUE(HasLine(lines, line)) << c.what << ": " << line;
  }
  // The search names are shared by the whole process, so the defaults are put back for the tests
  // that follow.
  SetProfileSearchNames(nullptr, nullptr);
}

// The model number comes from the device: a name that would lead out of
// the profile folder is not used in a path.
TEST(ProfileChoice, NameCannotLeaveTheFolder) {
  SetQlpPath("C:\\Profiles\\deep\\sub");
  WriteFile("C:\\Profiles", "evil.spf", Packed("SOURCE\n3\n"));
  // The path steps into kqql before going up, so that folder has to exist. Three steps up then
  // lead from kqql to sub, deep and Profiles, where evil.spf lies.
  WriteFile("C:\\Profiles\\deep\\sub\\kqql", "placeholder", "");
  CScannerProfile profile("kqql\\..\\..\\..\\evil", nullptr, 0);
  // The load below shows that this path does reach the file, so the null here comes from the name
  // being refused and not from a file that could not be found.
  EXPECT_EQ(profile.GetText(), nullptr);
  CSPFSrc direct;  // the same path, opened directly, does reach the file
  EXPECT_TRUE(direct.LoadFile("C:\\Profiles\\deep\\sub\\kqql\\..\\..\\..\\evil.spf"));
}

// The name part is "ql" and the model number up to its first NUL, or all 16 bytes when there is
// none. The four characters of the first array are followed by zeros, which end the name at
// "ql5130".
TEST(ProfileName, FromTheModelNumber) {
  const BYTE model[kModelNumberSize] = {'5', '1', '3', '0'};
  EXPECT_EQ(MakeProfileNamePart(model), "ql5130");
  BYTE full[kModelNumberSize];
  std::memset(full, 'A', sizeof(full));  // no NUL: the 16 bytes and no further
  EXPECT_EQ(MakeProfileNamePart(full), "ql" + std::string(16, 'A'));
  // Each name holds one forbidden element alone, two dots, a backslash or a slash, so that each
  // rule is tested by itself.
  for (const char* bad : {"kqql..x", "kqql\\x", "kqql/x"}) EXPECT_FALSE(IsSafeProfileFileName(bad)) << bad;
  EXPECT_TRUE(IsSafeProfileFileName("kqql5130"));
}

// Plays the WIA minidriver's start-up: the DeviceData values, else the defaults.
void StartMinidriver(HKEY deviceData) {
  // Returns no value when the query fails, which includes a value too long for the buffer; the
  // caller then falls back to the default.
  auto read = [&](const char* name) -> std::optional<std::string> {
    char value[260] = {};
    // One byte is held back from the query, so the zeroed buffer still ends in a NUL if the
    // registry value was stored without one.
    DWORD size = sizeof(value) - 1;
    if (RegQueryValueExA(deviceData, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    return std::string(value);
  };
  auto vendor = read("Vendor");
  auto folder = read("CommonDataFolder");
  // The two names fall back separately, so a device that sets only Vendor keeps the default
  // folder.
  SetProfileSearchNames(vendor ? vendor->c_str() : nullptr, folder ? folder->c_str() : nullptr);
}

TEST(ProfileSearchNames, FromTheDeviceDataOrDefaults) {
  HKEY key = nullptr;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\Test\\DeviceData", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                  nullptr);
  // The key has no values yet, so both reads fail and the defaults must come out.
  StartMinidriver(key);
  EXPECT_EQ(VendorName(), "Orvane");
  EXPECT_EQ(CommonDataFolderName(), "Lumora");
  // The sizes 5 and 6 count the NUL of "Acme" and "Scans".
  RegSetValueExA(key, "Vendor", 0, REG_SZ, reinterpret_cast<const BYTE*>("Acme"), 5);
  RegSetValueExA(key, "CommonDataFolder", 0, REG_SZ, reinterpret_cast<const BYTE*>("Scans"), 6);
  // A second start replaces the names set by the first, so the values present now take effect.
  StartMinidriver(key);
  RegCloseKey(key);
  EXPECT_EQ(VendorName(), "Acme");
  EXPECT_EQ(CommonDataFolderName(), "Scans");

  // The profile search follows them below the common files folder.
  SetQlpPath(nullptr);
  WriteFile("C:\\Program Files (x86)\\Common Files\\Acme\\Scans", "kqqlplain.spf", Packed("SOURCE\n3\n"));
  CScannerProfile profile("kqqlplain", nullptr, 0);
  EXPECT_EQ(SourceOf(profile.GetText()), 3);
  // Without this reset, later tests in the same process would search below Acme\Scans.
  SetProfileSearchNames(nullptr, nullptr);
}

}  // namespace
