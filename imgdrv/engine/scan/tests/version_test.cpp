// The module line: the path and file version of the module holding the engine.
#include <gtest/gtest.h>

#include "profile_log.h"
#include "scan/ZarnTrace.h"
#include "windows.h"

namespace enginetest {
namespace {

// The library is loaded under a Windows path and asked through its export, so LogModuleInfo runs
// inside it and must name that module, not the test program.
TEST(ModuleInfo, NamesTheModuleAndItsVersion) {
  ASSERT_TRUE(lumora::InstallModule("C:\\Windows\\system32\\enginever.dll", VERSION_LIB_BINARY));
  HMODULE hLib = LoadLibraryA("C:\\Windows\\system32\\enginever.dll");
  ASSERT_NE(hLib, nullptr);
  using InfoFn = void (*)(char*, size_t);
  // The cast must match the signature of the exported function, as the compiler cannot check it.
  auto pfn = reinterpret_cast<InfoFn>(GetProcAddress(hLib, "EngineModuleInfo"));
  ASSERT_NE(pfn, nullptr);
  char text[512] = {};
  pfn(text, sizeof(text));
  EXPECT_STREQ(text, "Module: C:\\Windows\\system32\\enginever.dll, Version: " ENGINE_VERSION);
  FreeLibrary(hLib);
}

// A missing version leaves the label in place with nothing after it, and LogModuleVersion logs the
// same text that LogModuleInfo returns.
TEST(ModuleInfo, ModuleWithoutVersionResourceGivesThePathOnly) {
  profiletest::EnableProfileLog();
  char program[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, program, MAX_PATH);
  const std::string expected = std::string("Module: ") + program + ", Version: ";
  EXPECT_EQ(LogModuleInfo(), expected);
  CZarnLog log;
  LogModuleVersion(&log, 0x10000040);
  EXPECT_TRUE(profiletest::HasLine(profiletest::LogLines(), expected));
}

}  // namespace
}  // namespace enginetest
