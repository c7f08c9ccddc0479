// The routines that no installation flow calls, each in its safe form.
#include <filesystem>

#include "CSilentInstall.h"
#include "devsetup_fixture.h"
#include "lumora/message_boxes.h"
#include "lumora/msi_products.h"
#include "lumora/process_start.h"
#include "standin/script.h"
#include "win/modules.h"
#include "win/resources.h"
#include "win/user.h"

namespace {

using namespace devsetup_test;

// Routines are called here directly, and most cases pair an input that must be turned down with
// one that must work. A refusal is proved by its absence of effect, such as an unchanged number of
// process starts, no record from a library or no registry value, and the accepted call then shows
// the exact command, folder or text. Programs and libraries are installed at chosen paths, so a
// routine that looked in the wrong folder would find something there and give itself away. The
// later fixtures fix the system version or load the module before their cases run.
constexpr char kUpgradeCode[] = "{8A9B0C1D-2E3F-4051-8293-A4B5C6D7E8F9}";
constexpr char kProductCode[] = "{01234567-89AB-CDEF-0123-456789ABCDEF}";
constexpr char kRunOnce[] = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

using Uncalled = Extension;

TEST_F(Uncalled, FindRelatedProductLoadsTheInstallerLibraryOfTheSystemFolderOnly) {
  // The product is registered from the start, so the failures that follow come from the library
  // and not from an unknown product.
  ASSERT_TRUE(lumora::msi::RegisterProduct(kUpgradeCode, kProductCode, "Lumora"));
  // A library that a registry value's folder holds is never loaded.
  ASSERT_TRUE(lumora::InstallModule("C:\\Installer\\msi.dll", MSI_MODULE));
  lumora::test::WriteRootFile("drive_c/Installer/msiexec.exe", "");
  Import("[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Installer]\n"
         "\"InstallerLocation\"=\"C:\\\\Installer\"\n\n");
  // The registry folder is honoured for msiexec.exe, since the file exists there. The library
  // search below must not follow the same value.
  EXPECT_EQ(ext->FindMsiExec(), "C:\\Installer\\msiexec.exe");
  // The old text shows that the output is cleared on failure, so a caller cannot take a previous
  // code for a result.
  std::string product = "stale";
  EXPECT_EQ(ext->FindRelatedProduct(kUpgradeCode, &product), static_cast<UINT>(-1));
  EXPECT_EQ(product, "");

  // A library of that name without the function.
  ASSERT_TRUE(lumora::InstallModule("C:\\Windows\\system32\\msi.dll", CTXMGR_MODULE));
  EXPECT_EQ(ext->FindRelatedProduct(kUpgradeCode, &product), static_cast<UINT>(-1));

  ASSERT_TRUE(lumora::InstallModule("C:\\Windows\\system32\\msi.dll", MSI_MODULE));
  EXPECT_EQ(ext->FindRelatedProduct(kUpgradeCode, &product), static_cast<UINT>(ERROR_SUCCESS));
  EXPECT_EQ(product, kProductCode);
  // An upgrade code without products gives the installer's own ERROR_NO_MORE_ITEMS, not -1, and
  // clears the code found just before.
  EXPECT_EQ(ext->FindRelatedProduct("{00000000-0000-0000-0000-000000000001}", &product),
            static_cast<UINT>(ERROR_NO_MORE_ITEMS));
  EXPECT_EQ(product, "");
  // There is one line for each of the four calls, whatever their outcome: the path is logged
  // before the load is tried.
  EXPECT_EQ(Count("Path to msi.dll = C:\\Windows\\system32\\msi.dll\n"), 4u);
  EXPECT_TRUE(Logged("Path to msi.dll = C:\\Windows\\system32\\msi.dll\nFailed to load msi.dll\n"));
  EXPECT_TRUE(Logged("Failed to GetProcAddress on MsiEnumRelatedProducts\n"));
  EXPECT_TRUE(Logged(std::string("Called MsiEnumRelatedProductsA\nMsiEnumRelatedProducts Returned 0\n"
                                 "ProductCode returned = ") + kProductCode + "\n"));
}

TEST_F(Uncalled, FindMsiExecFallsBackToTheSystemFolder) {
  EXPECT_EQ(ext->FindMsiExec(), "C:\\Windows\\system32\\msiexec.exe");
  // The value now exists but its folder holds no msiexec.exe, so a stored location counts only
  // when the file is there.
  Import("[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Installer]\n"
         "\"InstallerLocation\"=\"C:\\\\Nowhere\"\n\n");
  EXPECT_EQ(ext->FindMsiExec(), "C:\\Windows\\system32\\msiexec.exe");
}

TEST_F(Uncalled, CallUpdateButtonSupportTakesTheLibraryBesideTheModuleOnly) {
  const std::string folder = "C:\\Program Files\\Orvane\\Lumora\\";
  ASSERT_TRUE(lumora::InstallModule(folder + "devsetup.dll", DEVSETUP_MODULE));
  HMODULE module = LoadLibraryA((folder + "devsetup.dll").c_str());
  ASSERT_NE(module, nullptr);
  // The folder to search is derived from this handle, so it must belong to a module loaded from
  // the product folder.
  ext->m_hInstance = module;
  // Where a search by name would find it, it is not taken.
  ASSERT_TRUE(lumora::InstallModule("C:\\Windows\\system32\\kqdreg32.dll", KQDREG32_MODULE));
  ext->CallUpdateButtonSupport();
  // A load by bare name would have found the copy in system32 and left a record, so an empty list
  // shows that the full path was used.
  EXPECT_TRUE(standin::Records("kqdreg32").empty());
  ASSERT_TRUE(lumora::InstallModule(folder + "kqdreg32.dll", KQDREG32_MODULE));
  ext->CallUpdateButtonSupport();
  EXPECT_EQ(standin::Records("kqdreg32"),
            (std::vector<std::vector<std::string>>{{"UpdateButtonSupport", "0", "0", "", "0"}}));
  // The object holds the module's handle, so it goes before the library is freed.
  ext.reset();
  FreeLibrary(module);
}

TEST_F(Uncalled, WriteShortcutRunOnceEntersOnlyTheInstallerCommand) {
  ext->WriteShortcutRunOnce("cmd.exe /c del C:\\x");
  EXPECT_EQ(Value(kRunOnce, "AddScanShortCuts", KEY_WOW64_32KEY), "<none>");
  // Everything before "msiexec.exe" is dropped, the opening quote and the folder included, and the
  // rest is entered unchanged. The earlier cmd.exe command does not name the installer and writes
  // nothing.
  ext->WriteShortcutRunOnce("\"C:\\Windows\\system32\\msiexec.exe /i C:\\sc.msi ADDSHORTCUTS=1");
  EXPECT_EQ(Value(kRunOnce, "AddScanShortCuts", KEY_WOW64_32KEY), "msiexec.exe /i C:\\sc.msi ADDSHORTCUTS=1");
  // The message's own CR LF gets the log file's CR before its LF.
  EXPECT_TRUE(Logged("Command to enter into run once key =\r\nmsiexec.exe /i C:\\sc.msi ADDSHORTCUTS=1\n"));
}

TEST_F(Uncalled, RunSystemFolderUtilityStartsAProgramOfThatFolderOnly) {
  ASSERT_TRUE(lumora::InstallProgram("C:\\Windows\\system32\\probe.exe", EVENT_PROBE_PROGRAM));
  const size_t before = lumora::RecordedProcessStarts().size();
  // The names try a step to the parent folder, a full path and a quote that would end the quoted
  // program path early. Each must fail before a process is started, which the unchanged count
  // confirms.
  for (const char* name : {"..\\probe.exe", "C:\\probe.exe", "a\" \"b.exe", ""}) {
    EXPECT_FALSE(ext->RunSystemFolderUtility(name, "x"));
  }
  EXPECT_EQ(lumora::RecordedProcessStarts().size(), before);
  EXPECT_TRUE(ext->RunSystemFolderUtility("probe.exe", "some_event"));
  const auto starts = lumora::RecordedProcessStarts();
  ASSERT_EQ(starts.size(), before + 1);
  // The program path is quoted and the argument follows after one blank, so a folder name with
  // blanks would still be read as one program.
  EXPECT_EQ(starts.back().commandLine, "\"C:\\Windows\\system32\\probe.exe\" some_event");
  EXPECT_EQ(starts.back().flags, CREATE_NEW_CONSOLE);
  EXPECT_EQ(starts.back().folder, "C:\\Windows\\system32");
}

TEST(SilentInstall, TheInstallerSettingsOfTheProductAskForSilence) {
  Import("[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Orvane\\Lumora\\Installer\\Scan]\n"
         "\"Installer Path\"=\"C:\\\\Setup\"\n\"Installer Mode\"=dword:00000001\n\n"
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Orvane\\Lumora\\Installer\\Loud]\n"
         "\"Installer Path\"=\"C:\\\\Setup\\\\\"\n\"Installer Mode\"=dword:00000000\n\n"
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Orvane\\Lumora\\Installer\\NoPath]\n"
         "\"Installer Mode\"=dword:00000001\n\n");
  struct Case {
    const char* product;
    int silent;
    const char* path;
  };
  // "Scan" stores its path without a closing backslash and gets one, while "Loud" already has it
  // and is not given a second. "NoPath" asks for silence with mode 1 but has no path, so it is not
  // silent.
  for (const Case c : {Case{"Scan", 1, "C:\\Setup\\"}, Case{"Loud", 0, "C:\\Setup\\"}, Case{"NoPath", 0, ""},
                       Case{"Missing", 0, ""}}) {
    SCOPED_TRACE(c.product);
    CSilentInstall silent(c.product);
    EXPECT_EQ(silent.IsSilent(), c.silent);
    EXPECT_STREQ(silent.GetInstallerPath(), c.path);
  }
  CSilentInstall none;
  EXPECT_EQ(none.IsSilent(), 0);
}

TEST(RunTaskLauncher, StartsAProgramOfTheStoredFolderOnly) {
  Import("[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Orvane\\Tasks]\n\"ProgramDir\"=\"C:\\\\Tools\"\n\n");
  ASSERT_TRUE(lumora::InstallProgram("C:\\Tools\\probe.exe", EVENT_PROBE_PROGRAM));
  // The key was imported under WOW6432Node but is named here without it, so the launcher must read
  // the 32-bit view of the registry.
  CRunTaskLauncher launcher("SOFTWARE\\Orvane\\Tasks", "ProgramDir");
  const size_t before = lumora::RecordedProcessStarts().size();
  EXPECT_FALSE(launcher.Launch("..\\probe.exe", ""));
  // The program exists in C:\Tools, but without a stored folder there is nothing to start it from,
  // so the launch is refused.
  EXPECT_FALSE(CRunTaskLauncher("SOFTWARE\\Orvane\\Tasks", "Missing").Launch("probe.exe", ""));
  EXPECT_EQ(lumora::RecordedProcessStarts().size(), before);
  EXPECT_TRUE(launcher.Launch("probe.exe", "some_event"));
  const lumora::ProcessStart start = lumora::RecordedProcessStarts().back();
  EXPECT_EQ(start.commandLine, "\"C:\\Tools\\probe.exe\" some_event");
  EXPECT_EQ(start.flags, CREATE_NEW_CONSOLE);
  // The stored folder "C:\Tools" comes back with a closing backslash, unlike the working folder
  // that RunSystemFolderUtility passes.
  EXPECT_EQ(start.folder, "C:\\Tools\\");
}

class Windows9x : public Extension {
 protected:
  void SetUp() override {
    // The version is set before the base SetUp, so the object made there is already one for
    // Windows 9x.
    RunOn(4, 10, VER_PLATFORM_WIN32_WINDOWS);
    Extension::SetUp();
  }
  static std::filesystem::path Inf(const std::string& relative) {
    return lumora::test::TestRoot() / "drive_c/Windows/INF" / relative;
  }
};

TEST_F(Windows9x, RemoveOemInfFilesDeletesTheCopiesNamingTheModel) {
  // The four files separate the conditions: oem1.inf names the model, oem2.inf names another one,
  // imgdrv.inf names the model but is not a copy, and the file in OTHER is a copy under another
  // name.
  lumora::test::WriteRootFile("drive_c/Windows/INF/oem1.inf", "[Version]\r\n; Lumora 5130\r\n");
  lumora::test::WriteRootFile("drive_c/Windows/INF/oem2.inf", "[Version]\r\n; Lumora 4120\r\n");
  lumora::test::WriteRootFile("drive_c/Windows/INF/imgdrv.inf", "; Lumora 5130\r\n");
  lumora::test::WriteRootFile("drive_c/Windows/INF/OTHER/ORVANEKQ.INF", "[Strings]\r\nModel=\"5130\"\r\n");
  // Windows refuses to delete a read-only file, so the routine has to clear the attribute before
  // oem1.inf can go.
  ASSERT_TRUE(SetFileAttributesA("C:\\Windows\\INF\\oem1.inf", FILE_ATTRIBUTE_READONLY));

  // No model matches nothing, and other systems keep their files.
  ext->RemoveOemInfFiles();
  RunOn(5, 1);
  NewObject();
  // A new object starts without the model, so it is set again after each NewObject. Otherwise the
  // files would survive for the wrong reason.
  ext->m_ScannerModel = "5130";
  ext->RemoveOemInfFiles();
  for (const char* file : {"oem1.inf", "oem2.inf", "imgdrv.inf", "OTHER/ORVANEKQ.INF"}) {
    EXPECT_TRUE(std::filesystem::exists(Inf(file))) << file;
  }

  RunOn(4, 10, VER_PLATFORM_WIN32_WINDOWS);
  NewObject();
  ext->m_ScannerModel = "5130";
  ext->RemoveOemInfFiles();
  EXPECT_FALSE(std::filesystem::exists(Inf("oem1.inf")));
  EXPECT_TRUE(std::filesystem::exists(Inf("oem2.inf")));
  EXPECT_TRUE(std::filesystem::exists(Inf("imgdrv.inf")));
  EXPECT_FALSE(std::filesystem::exists(Inf("OTHER/ORVANEKQ.INF")));
}

TEST_F(Windows9x, LocalizeEventStrings9xWritesTheUserLanguagesTextsIntoExistingEventKeys) {
  const std::string instance = lumora::AddImageDevice(Scanner());
  WriteInfValues(kScanner, instance);
  // The German section offers texts for two buttons, start texts for two models and a name with a
  // path in it. Only ScanButton has an event key, and only the entry ending in 5130 fits the model
  // set below.
  lumora::test::WriteRootFile("drive_c/Windows/INF/imgdrv.inf",
                              "[Strings]\r\nScanButton=\"Scan\"\r\n"
                              "[Strings.0007]\r\nScanButton=\"Scannen\"\r\nCopyButton=\"Kopieren\"\r\n"
                              "LAUNCH_APPLICATION_4120=\"Andere\"\r\nLAUNCH_APPLICATION_5130=\"KQ Scan\"\r\n"
                              "..\\Evil=\"x\"\r\n");
  // The primary language is the low 10 bits of the identifier: 0x0807 & 0x3FF is 0x007, which
  // leads to [Strings.0007].
  lumora::SetUserDefaultLangID(0x0807);  // German (Switzerland): the primary language's section
  ext->m_ScannerModel = "5130";
  ext->LocalizeEventStrings9x("imgdrv.inf");
  // The language is process-wide, so it is put back before the checks and does not reach later
  // cases.
  lumora::SetUserDefaultLangID(0x0409);
  const std::string event = Driver(instance) + "\\Events\\ScanButton";
  EXPECT_EQ(Value(event, nullptr), "Scannen");
  EXPECT_EQ(Value(event, "LaunchApplications"), "KQ Scan");
  // Keys the device does not have are not made, and no name leaves Events.
  EXPECT_FALSE(KeyExists(Driver(instance) + "\\Events\\CopyButton"));
  EXPECT_FALSE(KeyExists(Driver(instance) + "\\Evil"));
  // A path of its own for the INF is refused.
  lumora::test::WriteRootFile("drive_c/Windows/imgdrv.inf", "[Strings.0007]\r\nScanButton=\"Elsewhere\"\r\n");
  lumora::SetUserDefaultLangID(0x0407);
  ext->LocalizeEventStrings9x("..\\imgdrv.inf");
  lumora::SetUserDefaultLangID(0x0409);
  EXPECT_EQ(Value(event, nullptr), "Scannen");
}

// The language section is probed with a 4-byte buffer: a first entry that
// fills it and a longer one after must leave the probe's neighbours alone.
TEST_F(Windows9x, LocalizeEventStrings9xProbesALongLanguageSectionSafely) {
  const std::string instance = lumora::AddImageDevice(Scanner());
  WriteInfValues(kScanner, instance);
  lumora::test::WriteRootFile("drive_c/Windows/INF/imgdrv.inf",
                              "[Strings.0007]\r\na=\r\nScanButton=\"Scannen bitte\"\r\n");
  lumora::SetUserDefaultLangID(0x0407);
  ext->m_ScannerModel = "5130";
  ext->LocalizeEventStrings9x("imgdrv.inf");
  lumora::SetUserDefaultLangID(0x0409);
  EXPECT_EQ(Value(Driver(instance) + "\\Events\\ScanButton", nullptr), "Scannen bitte");
}

class UserMessages : public Extension {
 protected:
  void SetUp() override {
    Extension::SetUp();
    ASSERT_TRUE(lumora::InstallModule("C:\\Windows\\system32\\devsetup.dll", DEVSETUP_MODULE));
    module_ = LoadLibraryA("C:\\Windows\\system32\\devsetup.dll");
    ASSERT_NE(module_, nullptr);
    // The base SetUp has to come first, because it makes the object that receives the handle.
    ext->m_hInstance = module_;
  }
  void TearDown() override {
    // The last language tried is still set when a case ends, so it is reset here, whether the case
    // passed or not. The object is then dropped before its module is unloaded.
    lumora::SetUserDefaultLangID(0x0409);
    ext.reset();
    FreeLibrary(module_);
  }
  HMODULE module_ = nullptr;
};

TEST_F(UserMessages, TheCdPromptIsInTheUsersLanguageAndTellsOk) {
  struct Case {
    LANGID language;
    int answer;
    const char* caption;
  };
  // Danish has no texts of its own and shows English.
  for (const Case c : {Case{0x0409, IDOK, "Insert CD"}, Case{0x0409, IDCANCEL, "Insert CD"},
                       Case{0x0407, IDOK, "CD einlegen"}, Case{0x040c, IDOK, "Insérer le CD"},
                       Case{0x0406, IDOK, "Insert CD"}}) {
    SCOPED_TRACE(c.language);
    lumora::SetUserDefaultLangID(c.language);
    // The answer is queued before the call, since the prompt returns only once its box has been
    // answered.
    lumora::QueueMessageBoxAnswers({c.answer});
    EXPECT_EQ(ext->PromptForCd(), c.answer == IDOK ? TRUE : FALSE);
    const lumora::MessageBoxRecord box = lumora::RecordedMessageBoxes().back();
    EXPECT_EQ(box.caption, c.caption);
    EXPECT_EQ(box.type, MB_OKCANCEL);
    // The product name is expected in each language, so it is not translated along with the rest
    // of the text.
    EXPECT_NE(box.text.find("KQ Scanning Software"), std::string::npos);
  }
  // Records pile up over the loop, so front() is the box of the first row, the English one.
  EXPECT_EQ(lumora::RecordedMessageBoxes().front().text,
            "Please insert the KQ Scanning Software CD to install additional software and click OK to continue.");
}

TEST_F(UserMessages, TheParallelCableErrorIsAnErrorBox) {
  ext->ShowParallelCableError();
  const lumora::MessageBoxRecord box = lumora::RecordedMessageBoxes().back();
  EXPECT_EQ(box.text,
            "Windows 2000 does not support connecting your scanner with the parallel cable.  Please disconnect the "
            "parallel cable and reconnect your scanner with the USB cable.");
  // The box offers OK alone, so there is no answer to act on and none is queued.
  EXPECT_EQ(box.type, MB_OK | MB_ICONERROR);
}

}  // namespace
