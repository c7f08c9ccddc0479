// Keys: creation, case, enumeration order and index shift, deletion,
// last-write times and access rights.
#include "lumora/clock.h"
#include "registry_fixture.h"

namespace lumora::test {
namespace {

using RegistryKeys = RegistryTest;

// A failed query is recorded as a test failure, so a zero time cannot pass unseen as a real one.
FILETIME LastWrite(HKEY key) {
  FILETIME ft{};
  EXPECT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, &ft),
            ERROR_SUCCESS);
  return ft;
}

// SYSTEMTIME runs year, month, day of week, day, so this is 4 March 2021 with the day of week left
// at 0. Seconds and milliseconds are zero too, so two calls with different minutes give different
// times.
void SetClock(WORD hour, WORD minute) {
  clock::UseTestClock();
  clock::SetTestLocalTime(SYSTEMTIME{2021, 3, 0, 4, hour, minute, 0, 0});
}

TEST_F(RegistryKeys, CreateMakesIntermediateKeysAndOpenIgnoresCase) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Orvane\\Lumora\\KeyMapping", 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  RegCloseKey(key);
  // Every part of the path differs in case from the first create, yet it must find the same key
  // and report it as opened, not created.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\orvane\\LUMORA\\keymapping", 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  RegCloseKey(key);

  HKEY parent = nullptr;
  ASSERT_EQ(Open(HKEY_CURRENT_USER, "software\\ORVANE", KEY_READ, &parent), ERROR_SUCCESS);
  EXPECT_EQ(Subkeys(parent), std::vector<std::string>{"Lumora"});  // the case it was made with
  EXPECT_EQ(Open(parent, "Lumora\\keyMAPPING", KEY_READ, &key), ERROR_SUCCESS);  // an open key as root
  EXPECT_EQ(Open(parent, "Missing", KEY_READ, &key), ERROR_FILE_NOT_FOUND);

  // RegOpenKeyA and RegCreateKeyA with no subkey give the handle back.
  HKEY same = nullptr;
  // The returned handle is the parent's own and not a new one, so it is not added to open_; the
  // parent is already listed there and will be closed once.
  EXPECT_EQ(RegOpenKeyA(parent, nullptr, &same), ERROR_SUCCESS);
  EXPECT_EQ(same, parent);
  EXPECT_EQ(RegCreateKeyA(parent, "", &same), ERROR_SUCCESS);
  EXPECT_EQ(same, parent);
}

TEST_F(RegistryKeys, EnumerationIsSortedAndDeletingDuringAWalkShiftsIndices) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Walk");
  for (const char* name : {"delta", "Bravo", "alpha", "Charlie", "0001"}) Create(key, name);
  // The order ignores case: by plain byte values "Bravo" and "Charlie" would come before "alpha".
  EXPECT_EQ(Subkeys(key), (std::vector<std::string>{"0001", "alpha", "Bravo", "Charlie", "delta"}));

  // Deleting the key just enumerated moves the next one to its index, as on Windows.
  char name[64];
  // Index 1 is "alpha", after "0001". Once it is deleted, "Bravo" moves from index 2 to 1, so a
  // walk that also stepped its index would skip it.
  ASSERT_EQ(RegEnumKeyA(key, 1, name, sizeof name), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteKeyA(key, name), ERROR_SUCCESS);
  ASSERT_EQ(RegEnumKeyA(key, 1, name, sizeof name), ERROR_SUCCESS);
  EXPECT_STREQ(name, "Bravo");

  // Walking at index 0 and deleting each empties the key.
  while (RegEnumKeyA(key, 0, name, sizeof name) == ERROR_SUCCESS) ASSERT_EQ(RegDeleteKeyA(key, name), ERROR_SUCCESS);
  // The loop above stops on any error, so this check tells an emptied key from a walk that broke
  // off early.
  EXPECT_EQ(RegEnumKeyA(key, 0, name, sizeof name), ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryKeys, EnumKeyExReportsNamesThatDoNotFit) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Fit");
  Create(key, "abc");
  Create(key, "abcd");
  // The size passed in counts the NUL, while the size handed back on success does not: "abc" needs
  // 4 and reports 3. On ERROR_MORE_DATA and ERROR_NO_MORE_ITEMS the size stays as it was passed.
  struct Case {
    DWORD index;
    DWORD cch;
    LONG result;
    DWORD cchAfter;
  } cases[] = {
      {0, 4, ERROR_SUCCESS, 3},    // "abc" and its NUL fill the 4 characters
      {1, 4, ERROR_MORE_DATA, 4},  // "abcd" does not
      {1, 5, ERROR_SUCCESS, 4},
      {2, 5, ERROR_NO_MORE_ITEMS, 5},
  };
  for (const auto& c : cases) {
    char name[8];
    // RegEnumKeyExA writes to its size, so each case works on a copy, and RegEnumKeyA below gets
    // the original by value.
    DWORD cch = c.cch;
    EXPECT_EQ(RegEnumKeyExA(key, c.index, name, &cch, nullptr, nullptr, nullptr, nullptr), c.result) << c.index;
    EXPECT_EQ(cch, c.cchAfter) << c.index;
    EXPECT_EQ(RegEnumKeyA(key, c.index, name, c.cch), c.result) << c.index;
  }
}

TEST_F(RegistryKeys, DeleteKeyRefusesSubkeysAndStaleHandlesSeeTheDeletion) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Tree\\Child\\Leaf");
  SetString(key, "v", "x");
  HKEY tree = Create(HKEY_CURRENT_USER, "Software\\Tree");
  // Child still holds Leaf, so it is refused; the same call succeeds further down, once Leaf has
  // been deleted.
  EXPECT_EQ(RegDeleteKeyA(tree, "Child"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(tree, "Child\\Leaf"), ERROR_SUCCESS);  // values go with the key
  EXPECT_EQ(RegDeleteKeyA(tree, "Child\\Leaf"), ERROR_FILE_NOT_FOUND);
  // This handle was opened on Leaf before the deletion. It stays a valid handle, so the error
  // speaks of a deleted key and not of an invalid handle.
  EXPECT_EQ(GetString(key, "v"), "<error 1018>");  // ERROR_KEY_DELETED
  EXPECT_EQ(RegDeleteKeyA(tree, "Child"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCloseKey(tree), ERROR_SUCCESS);
  // The test has closed this handle itself, so it must leave open_ or TearDown would close it
  // again.
  open_.erase(std::find(open_.begin(), open_.end(), tree));
  EXPECT_EQ(RegCloseKey(tree), ERROR_INVALID_HANDLE);
  // Closing a predefined root succeeds, although it was never opened.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

TEST_F(RegistryKeys, LastWriteFollowsCreationAndValueChangesAndCanBeSeeded) {
  // The clock is set before the keys are made, so their creation time is 10:00 and every later
  // step has a different minute.
  SetClock(10, 0);
  HKEY parent = Create(HKEY_CURRENT_USER, "Software\\Times");
  HKEY child = Create(parent, "Child");
  const FILETIME created = LastWrite(child);

  // The steps depend on their order: "set" makes the value that "delete value" removes, and
  // "failed delete" then finds nothing to remove. Only a call that really changes the key may move
  // its time.
  struct Step {
    const char* label;
    void (*change)(HKEY);
    bool moves;
  } steps[] = {
      {"read", [](HKEY k) { GetString(k, "v"); }, false},
      {"set", [](HKEY k) { SetString(k, "v", "1"); }, true},
      {"delete value", [](HKEY k) { RegDeleteValueA(k, "v"); }, true},
      {"failed delete", [](HKEY k) { RegDeleteValueA(k, "v"); }, false},
  };
  FILETIME before = created;
  WORD minute = 1;
  for (const auto& s : steps) {
    SetClock(10, minute++);
    s.change(child);
    FILETIME after = LastWrite(child);
    // Each step runs one minute later than the last, from 10:01 to 10:04, so a stamp written
    // during a step must differ from the one before. An equal time therefore proves that nothing
    // was stamped.
    EXPECT_EQ(Ticks(after) != Ticks(before), s.moves) << s.label;
    before = after;
  }

  // RegEnumKeyExA gives the subkey's time; a fixture can seed it.
  const FILETIME seeded{0x12345678, 0x01D00000};
  ASSERT_EQ(SetRegistryKeyLastWriteTime(child, seeded), ERROR_SUCCESS);
  char name[16];
  DWORD cch = sizeof name;
  FILETIME listed{};
  // The time is set through the child's handle and read through the parent's listing, so both ways
  // must reach the same stored time.
  ASSERT_EQ(RegEnumKeyExA(parent, 0, name, &cch, nullptr, nullptr, nullptr, &listed), ERROR_SUCCESS);
  EXPECT_EQ(Ticks(listed), Ticks(seeded));
}

TEST_F(RegistryKeys, AccessRightsAreCheckedAndDenialsCanBeInjected) {
  HKEY setup = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\_ZEM");
  SetDword(setup, "DebugIsEnable", 1);

  HKEY reader = nullptr;
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\_ZEM", KEY_QUERY_VALUE, &reader), ERROR_SUCCESS);
  // The handle was opened with KEY_QUERY_VALUE alone. Rights are checked per handle, so setting a
  // value and listing subkeys are refused even though the key itself denies nothing yet.
  EXPECT_EQ(RegSetValueExA(reader, "x", 0, REG_BINARY, nullptr, 0), ERROR_ACCESS_DENIED);
  char name[16];
  EXPECT_EQ(RegEnumKeyA(reader, 0, name, sizeof name), ERROR_ACCESS_DENIED);

  // A key that refuses writing: all-access opens fail, reading opens still work.
  DenyRegistryAccess(HKEY_LOCAL_MACHINE, "software\\_zem", KEY_SET_VALUE);
  HKEY key = nullptr;
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\_ZEM", KEY_ALL_ACCESS, &key), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\_ZEM", KEY_READ, &key), ERROR_SUCCESS);
  // Creating a key that already exists opens it, so the denial of KEY_SET_VALUE applies here as
  // well.
  EXPECT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\_ZEM", &key), ERROR_ACCESS_DENIED);
  ClearRegistryAccessDenials();
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\_ZEM", KEY_ALL_ACCESS, &key), ERROR_SUCCESS);

  DenyRegistryAccess(HKEY_LOCAL_MACHINE, "SOFTWARE\\_ZEM", 0x10000);  // DELETE
  // The denial is put on the key being deleted, not on its parent. It stays in force after this
  // test until the next SetUp clears it.
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\_ZEM"), ERROR_ACCESS_DENIED);
}

}  // namespace
}  // namespace lumora::test
