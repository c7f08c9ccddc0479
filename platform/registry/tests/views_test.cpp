// The WOW64 views of HKLM\Software and the shared classes tree.
#include "registry_fixture.h"

namespace lumora::test {
namespace {

using RegistryViews = RegistryTest;

// Each case creates a key as a caller of the given bitness and stores in it the path where it
// should land. Reading that value back through the same view, then at the physical path, shows
// that both lead to one key.
TEST_F(RegistryViews, ThirtyTwoBitCallersSeeSoftwareThroughWow6432Node) {
  // A 32-bit caller's "software\Orvane\B" lands in "Software\WOW6432Node\Orvane\B", whatever the
  // case of "software". A view flag overrides the bitness. SYSTEM, Software\Classes and
  // HKEY_CURRENT_USER are not redirected.
  struct Case {
    int bitness;
    HKEY root;
    REGSAM view;
    const char* opened;
    HKEY physicalRoot;
    const char* physical;  // where the key lands, seen without redirection
  } cases[] = {
      {64, HKEY_LOCAL_MACHINE, 0, "Software\\Orvane\\A", HKEY_LOCAL_MACHINE, "Software\\Orvane\\A"},
      {32, HKEY_LOCAL_MACHINE, 0, "software\\Orvane\\B", HKEY_LOCAL_MACHINE, "Software\\WOW6432Node\\Orvane\\B"},
      {64, HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, "Software\\Orvane\\C", HKEY_LOCAL_MACHINE,
       "Software\\WOW6432Node\\Orvane\\C"},
      {32, HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, "Software\\Orvane\\D", HKEY_LOCAL_MACHINE, "Software\\Orvane\\D"},
      {32, HKEY_LOCAL_MACHINE, 0, "SYSTEM\\CurrentControlSet\\E", HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\E"},
      {32, HKEY_LOCAL_MACHINE, 0, "Software\\Classes\\CLSID\\{F}", HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{F}"},
      {32, HKEY_CLASSES_ROOT, 0, "CLSID\\{G}", HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{G}"},
      {32, HKEY_CURRENT_USER, KEY_WOW64_32KEY, "Software\\H", HKEY_CURRENT_USER, "Software\\H"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opened);
    // Must come before the key is created, since a call without a view flag follows the process's
    // bitness.
    SetProcessBitness(c.bitness);
    SetString(Create(c.root, c.opened, c.view), "where", c.physical);
    HKEY key = nullptr;
    ASSERT_EQ(Open(c.root, c.opened, KEY_READ | c.view, &key), ERROR_SUCCESS);
    EXPECT_EQ(GetString(key, "where"), c.physical);
    // The 64-bit flag turns redirection off even while the process counts as 32-bit, so the
    // physical path is taken literally.
    ASSERT_EQ(Open(c.physicalRoot, c.physical, KEY_READ | KEY_WOW64_64KEY, &key), ERROR_SUCCESS);
    EXPECT_EQ(GetString(key, "where"), c.physical);
  }
  // Nothing of the redirected keys shows in the other view.
  SetProcessBitness(64);
  HKEY key = nullptr;
  // B was made by a 32-bit caller and A by a 64-bit one, so each is absent from the other's view.
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, "Software\\Orvane\\B", KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, "Software\\Orvane\\A", KEY_READ | KEY_WOW64_32KEY, &key), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryViews, DeleteKeyExRemovesTheKeyOfItsView) {
  // The same path is made in both views, so a delete that picked the wrong one would show.
  Create(HKEY_LOCAL_MACHINE, "Software\\Orvane\\kqd\\c32", KEY_WOW64_32KEY);
  Create(HKEY_LOCAL_MACHINE, "Software\\Orvane\\kqd\\c32", KEY_WOW64_64KEY);
  HKEY kqd = Create(HKEY_LOCAL_MACHINE, "Software\\Orvane\\kqd", KEY_WOW64_32KEY);
  EXPECT_EQ(RegDeleteKeyExA(kqd, "c32", KEY_WOW64_32KEY, 0), ERROR_SUCCESS);
  // The same key by its full path: it is already gone, so the delete through the handle above hit
  // the 32-bit copy.
  EXPECT_EQ(RegDeleteKeyExA(HKEY_LOCAL_MACHINE, "Software\\Orvane\\kqd\\c32", KEY_WOW64_32KEY, 0),
            ERROR_FILE_NOT_FOUND);
  HKEY key = nullptr;
  // The copy made in the 64-bit view is still there.
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, "Software\\Orvane\\kqd\\c32", KEY_READ, &key), ERROR_SUCCESS);
}

TEST_F(RegistryViews, AFreshRootKnowsTheCommonFilesFolderInBothViews) {
  for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
    HKEY key = nullptr;
    ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", KEY_QUERY_VALUE | view, &key),
              ERROR_SUCCESS);
    EXPECT_EQ(GetString(key, "CommonFilesDir (x86)"), "C:\\Program Files (x86)\\Common Files");
    // Without the "(x86)" suffix the value depends on the view: 32-bit callers get the x86 folder
    // under the plain name.
    EXPECT_EQ(GetString(key, "CommonFilesDir"), view == KEY_WOW64_64KEY ? "C:\\Program Files\\Common Files"
                                                                         : "C:\\Program Files (x86)\\Common Files");
  }
  // The registry's path must also exist on disk, below the root's drive_c.
  EXPECT_TRUE(std::filesystem::is_directory(TestRoot() / "drive_c/Program Files (x86)/Common Files"));
}

}  // namespace
}  // namespace lumora::test
