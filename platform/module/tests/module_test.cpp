// The module loader: search, counts, hooks, names and paths, the layer's own
// modules, and resource libraries read as data.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "lumora/sysroot.h"
#include "sysroot_fixture.h"
#include "test_files.h"
#include "windows.h"

namespace lumora::test {
namespace {

// The spelling that GetModuleFileNameA is expected to give back, even when a test loads the module
// in another case.
constexpr const char* kInstalled = "C:\\Windows\\system32\\modtest.dll";

// Builds the string from the returned length, so a failed call that returns 0 gives an empty name
// instead of reading an unset buffer.
std::string FileName(HMODULE h) {
  char buf[MAX_PATH];
  DWORD n = GetModuleFileNameA(h, buf, MAX_PATH);
  return std::string(buf, n);
}

class ModuleTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InstallModule(kInstalled, MODTEST_BINARY));
    // Taking the log also empties it, so lines left by an earlier test can't show up in this one.
    TakeDllMainLog();
  }
  // Runs after a failed assertion too, so a changed program path or the file that makes DllMain
  // refuse doesn't reach the next test. Removing a file that isn't there is no error.
  void TearDown() override {
    SetProgramWindowsPath("");
    std::filesystem::remove(*HostPath("C:\\fail_attach"));
  }
};

TEST_F(ModuleTest, InstalledLibraryIsCountedNamedAndHookedOnce) {
  // The case differs from kInstalled throughout, so this also checks that paths match in any case.
  HMODULE byPath = LoadLibraryA("C:\\WINDOWS\\System32\\MODTEST.DLL");
  ASSERT_NE(byPath, nullptr) << GetLastError();
  // A bare name means the loaded module of that name, wherever it came from.
  std::filesystem::remove(*HostPath(kInstalled));
  HMODULE byName = LoadLibraryA("modtest");  // ".dll" added
  EXPECT_EQ(byName, byPath);
  // Two loads but one line: the second load just raised the count.
  EXPECT_EQ(TakeDllMainLog(), "attach\n");

  auto answer = reinterpret_cast<int (*)()>(GetProcAddress(byPath, "ModTestAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  // Exports of the modules it uses are not its own.
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(byPath, "LocalFree"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

  HMODULE fromAddress = nullptr;
  ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCSTR>(answer), &fromAddress));
  EXPECT_EQ(fromAddress, byPath);
  EXPECT_EQ(FileName(byPath), kInstalled);
  EXPECT_EQ(GetModuleHandleA("MODTEST"), byPath);
  EXPECT_EQ(GetModuleHandleW(u"modtest.dll"), byPath);
  char text[64];
  // The result counts the 16 characters of the text without the terminator.
  EXPECT_EQ(LoadStringA(byPath, 1, text, sizeof text), 16);
  EXPECT_STREQ(text, "from the library");

  // Two loads need two frees. The first must log nothing, and the second brings the count to zero
  // and runs the detach hook.
  EXPECT_TRUE(FreeLibrary(byName));
  EXPECT_EQ(TakeDllMainLog(), "");
  EXPECT_TRUE(FreeLibrary(byPath));
  EXPECT_EQ(TakeDllMainLog(), "detach\n");
  EXPECT_EQ(GetModuleHandleA("modtest"), nullptr);
  // By now the handle is stale and must be reported as invalid.
  EXPECT_FALSE(FreeLibrary(byPath));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(ModuleTest, RefusedAttachFailsTheLoadAndDetaches) {
  WriteRootFile("drive_c/fail_attach", "");
  EXPECT_EQ(LoadLibraryA(kInstalled), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_DLL_INIT_FAILED);
  // A module that refuses to attach is still told to detach, and it must not stay in the module
  // table afterwards.
  EXPECT_EQ(TakeDllMainLog(), "attach refused\ndetach\n");
  EXPECT_EQ(GetModuleHandleA("modtest"), nullptr);
}

// Resources can be read from a module loaded this way, but its exports can't be looked up. The log
// is checked after the free, so it covers both the attach and the detach hook.
TEST_F(ModuleTest, CodeModuleAsDataFileRunsNoCode) {
  HMODULE h = LoadLibraryExA(kInstalled, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(h, nullptr) << GetLastError();
  char text[64];
  EXPECT_EQ(LoadStringA(h, 1, text, sizeof text), 16);
  EXPECT_EQ(GetProcAddress(h, "ModTestAnswer"), nullptr);
  EXPECT_EQ(FileName(h), kInstalled);
  EXPECT_TRUE(FreeLibrary(h));
  EXPECT_EQ(TakeDllMainLog(), "");
}

TEST_F(ModuleTest, ResourceLibraryIsReadAsDataThroughTheSearch) {
  SetProgramWindowsPath("C:\\Program Files\\App\\app.exe");
  // Both folders get a library of the same name with different text, so the string that comes back
  // shows which one the search chose.
  WriteResourceLibrary("C:\\Program Files\\App\\apptext.dll", "STRINGTABLE BEGIN 1 \"program folder\" END");
  WriteResourceLibrary("C:\\Windows\\system32\\apptext.dll", "STRINGTABLE BEGIN 1 \"system folder\" END");
  char text[64];

  HMODULE h = LoadLibraryA("AppText.dll");
  ASSERT_NE(h, nullptr) << GetLastError();
  EXPECT_EQ(FileName(h), "C:\\Program Files\\App\\apptext.dll");
  LoadStringA(h, 1, text, sizeof text);
  EXPECT_STREQ(text, "program folder");
  EXPECT_EQ(GetProcAddress(h, "DllMain"), nullptr);
  HMODULE inside = nullptr;
  // String 1 is in block 1 / 16 + 1 = 1, so the resource named 1 is that block. Its address must
  // lead back to the library, although no code was loaded from it. The count is left unchanged, so
  // the one FreeLibrary below is enough.
  ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 static_cast<LPCSTR>(LockResource(LoadResource(h, FindResourceA(h, MAKEINTRESOURCEA(1), RT_STRING)))),
                                 &inside));
  EXPECT_EQ(inside, h);
  EXPECT_TRUE(FreeLibrary(h));

  // The library was freed first; while loaded, it would be found by its bare name without a
  // search.
  std::filesystem::remove(*HostPath("C:\\Program Files\\App\\apptext.dll"));
  h = LoadLibraryA("apptext.dll");
  ASSERT_NE(h, nullptr);
  LoadStringA(h, 1, text, sizeof text);
  EXPECT_STREQ(text, "system folder");
  EXPECT_TRUE(FreeLibrary(h));
}

TEST_F(ModuleTest, BuiltResourceLibraryIsFoundBesideTheModules) {
  // The build puts every module and resource library in one folder, the
  // last place the search looks.
  HMODULE h = LoadLibraryA("moduletesttext.dll");
  ASSERT_NE(h, nullptr) << GetLastError();
  char text[64];
  EXPECT_EQ(LoadStringA(h, 2, text, sizeof text), 14);
  EXPECT_STREQ(text, "Panel text two");
  HRSRC r = FindResourceA(h, MAKEINTRESOURCEA(5130), RT_RCDATA);
  ASSERT_NE(r, nullptr);
  // The data has no terminator, so the length has to come from SizeofResource.
  EXPECT_EQ(std::string(static_cast<const char*>(LockResource(LoadResource(h, r))), SizeofResource(h, r)), "DLL");
  EXPECT_EQ(FileName(h), WindowsPath(TEXTDLL_BINARY));
  EXPECT_TRUE(FreeLibrary(h));
}

TEST_F(ModuleTest, LayerModulesExportWhatCallersLookUp) {
  HMODULE kernel = LoadLibraryA("kernel32.dll");
  ASSERT_NE(kernel, nullptr);
  // A bare name in upper case, one with its extension and a full path must all give the same
  // handle.
  for (const char* name : {"KERNEL32", "kernel32.dll", "C:\\Windows\\system32\\kernel32.dll"}) {
    EXPECT_EQ(LoadLibraryA(name), kernel) << name;
  }
  EXPECT_EQ(GetModuleHandleW(u"kernel32"), kernel);
  EXPECT_EQ(FileName(kernel), "C:\\Windows\\system32\\kernel32.dll");
  // The lookup must give the very function this program is linked with, not a wrapper around it.
  EXPECT_EQ(GetProcAddress(kernel, "GetModuleHandleExA"), reinterpret_cast<FARPROC>(&GetModuleHandleExA));
  EXPECT_NE(GetProcAddress(GetModuleHandleA("kernel32"), "IsWow64Process"), nullptr);
  // Hides the export, as on a Windows that lacks the function. The setting outlasts the test, so
  // it is turned back on below.
  SetIsWow64ProcessExported(false);
  EXPECT_EQ(GetProcAddress(kernel, "IsWow64Process"), nullptr);
  SetIsWow64ProcessExported(true);
  EXPECT_EQ(GetProcAddress(kernel, "NoSuchFunction"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_TRUE(FreeLibrary(kernel));
  EXPECT_EQ(GetModuleHandleA("kernel32.dll"), kernel);  // never unloaded

  HMODULE advapi = LoadLibraryA("advapi32.dll");
  ASSERT_NE(advapi, nullptr);
  EXPECT_EQ(GetProcAddress(advapi, "ConvertStringSecurityDescriptorToSecurityDescriptorA"),
            reinterpret_cast<FARPROC>(&ConvertStringSecurityDescriptorToSecurityDescriptorA));
  EXPECT_TRUE(FreeLibrary(advapi));
}

TEST_F(ModuleTest, LoadFailuresGiveWindowsErrors) {
  WriteRootFile("drive_c/Windows/notes.dll", "plain text");
  std::vector<unsigned char> valid;
  std::string error;
  ASSERT_TRUE(CompileText("1 RCDATA BEGIN 1 END", &valid, &error)) << error;
  // Copies the valid library, overwrites one byte and cuts the result to size, so each file has a
  // single defect. Passing 'L' for byte 0 changes nothing and leaves just the cut.
  auto corrupt = [&](std::size_t at, unsigned char byte, std::size_t size) {
    std::string bytes(valid.begin(), valid.end());
    if (at < bytes.size()) bytes[at] = static_cast<char>(byte);
    return bytes.substr(0, size);
  };
  WriteRootFile("drive_c/Windows/short.dll", corrupt(0, 'L', 12));               // cut inside the header
  // Byte 8 is the low byte of entryCount, so one entry becomes 255.
  WriteRootFile("drive_c/Windows/count.dll", corrupt(8, 0xFF, valid.size()));   // more entries than bytes
  // The first entry starts at 16, and its byte 19 is the high byte of dataSize.
  WriteRootFile("drive_c/Windows/data.dll", corrupt(16 + 19, 0x7F, valid.size()));  // data beyond the end
  // Byte 7 of the entry is the high byte of name. Id 1 becomes 0x80000001, a text at offset 1,
  // which fails because texts start at even offsets.
  WriteRootFile("drive_c/Windows/name.dll", corrupt(16 + 7, 0x80, valid.size()));   // name text out of range

  struct Case {
    const char* name;
    DWORD error;
  } cases[] = {
      {"", ERROR_INVALID_PARAMETER},          {"nosuch.dll", ERROR_MOD_NOT_FOUND},
      {"C:\\nowhere\\x.dll", ERROR_MOD_NOT_FOUND}, {"notes.dll", ERROR_BAD_FORMAT},
      {"short.dll", ERROR_BAD_FORMAT},        {"count.dll", ERROR_BAD_FORMAT},
      {"data.dll", ERROR_BAD_FORMAT},         {"name.dll", ERROR_BAD_FORMAT},
  };
  for (const auto& c : cases) {
    // Reset for each case, so an error left by the previous one can't pass for this one's.
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA(c.name), nullptr) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
  EXPECT_EQ(GetModuleHandleA("kqscanapp"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST_F(ModuleTest, ProgramIsKnownByItsWindowsPath) {
  HMODULE program = GetModuleHandleA(nullptr);
  ASSERT_NE(program, nullptr);
  // Started from outside the root, the program is known by a name in the
  // root's system32, where its image is linked.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  std::string own = "C:\\Windows\\system32\\" + self.filename().string() + ".exe";
  EXPECT_EQ(FileName(nullptr), own);
  EXPECT_EQ(FileName(program), own);
  EXPECT_EQ(std::filesystem::canonical(*HostPath(own)), std::filesystem::canonical(self));

  char shortBuf[8];
  SetLastError(0);
  // A name that doesn't fit is cut to 7 characters and a terminator, and the return value is the
  // buffer size, not the length of the text.
  EXPECT_EQ(GetModuleFileNameA(nullptr, shortBuf, sizeof shortBuf), 8u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::string(shortBuf), own.substr(0, 7));

  SetProgramWindowsPath("C:\\Program Files\\Orvane\\btnpanel.exe");
  WCHAR wide[MAX_PATH];
  // The length leaves out the terminator: 24 units up to the last backslash and 12 for the file
  // name.
  ASSERT_EQ(GetModuleFileNameW(nullptr, wide, MAX_PATH), 36u);
  EXPECT_EQ(std::u16string(wide), u"C:\\Program Files\\Orvane\\btnpanel.exe");
  // The new path also changes the name the program is found under, while its handle stays the
  // same.
  EXPECT_EQ(GetModuleHandleA("BTNPANEL.EXE"), program);

  HMODULE here = nullptr;
  // FileName is compiled into the test program, so its address must belong to the program's own
  // module.
  ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCSTR>(&FileName), &here));
  EXPECT_EQ(here, program);
  EXPECT_FALSE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  UINT before = SetErrorMode(SEM_FAILCRITICALERRORS);
  // SetErrorMode returns the mode it replaces, so this call both checks the first one and restores
  // the old mode.
  EXPECT_EQ(SetErrorMode(before), SEM_FAILCRITICALERRORS);
}

}  // namespace
}  // namespace lumora::test
