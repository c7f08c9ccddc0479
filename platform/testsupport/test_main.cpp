// Every test runs in a system root of its own, made fresh in a temporary
// folder before the test starts and removed after it ends (kept when
// LUMORA_KEEP_SYSROOT is set), so a test program passes in any order and in
// one process as well as under ctest's one process per test. Processes a test
// starts inherit its root through LUMORA_SYSROOT.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "lumora/sysroot.h"
#include "lumora/clock.h"
#include "lumora/dialog_driver.h"
#include "lumora/message_boxes.h"
#include "lumora/thread_queue.h"
#include "win/com.h"
#include "win/memory.h"
#include "win/modules.h"
#include "win/resources.h"
#include "win/setupapi.h"
#include "win/threads.h"

namespace {

std::filesystem::path MakeRoot() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "lumora-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    std::exit(2);
  }
  setenv("LUMORA_SYSROOT", tmpl.c_str(), 1);
  lumora::SetSystemRoot(tmpl);
  return tmpl;
}

void RemoveRoot(const std::filesystem::path& root) {
  if (root.empty() || getenv("LUMORA_KEEP_SYSROOT")) return;
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

// What a process of its own would not inherit from the test before: the main
// thread's messages and COM initialisation, the servers COM loaded, every
// module, the platform's test settings and its clock.
void EndProcessState() {
  for (MSG msg; PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);) {
  }
  lumora::ResetCoInitialize();
  lumora::ForgetComServers();
  lumora::UnloadAllModules();
  lumora::FailNextCoInitialize(S_OK);
  lumora::FailNextAllocations(0);
  lumora::ClearDeviceEnumerationFailures();
  lumora::ui::SetDialogHook(nullptr);
  lumora::SetMessageBoxAnswerer(nullptr);
  lumora::SetDispatchHook(nullptr);
  lumora::SetProcessBitness(64);
  lumora::SetUserDefaultLangID(0x0409);
  lumora::SetIsWow64ProcessExported(true);
  lumora::clock::UseRealClock();
}

// A suite's set-up runs in the root of the suite; each test then gets its own.
class FreshRootPerTest : public testing::EmptyTestEventListener {
 public:
  void OnTestSuiteStart(const testing::TestSuite&) override { Replace(&suiteRoot_); }
  void OnTestSuiteEnd(const testing::TestSuite&) override { Drop(&suiteRoot_); }
  void OnTestStart(const testing::TestInfo&) override { Replace(&testRoot_); }
  void OnTestEnd(const testing::TestInfo&) override {
    Drop(&testRoot_);
    if (!suiteRoot_.empty()) {
      setenv("LUMORA_SYSROOT", suiteRoot_.c_str(), 1);
      lumora::SetSystemRoot(suiteRoot_);
    }
  }
  void OnTestProgramEnd(const testing::UnitTest&) override { Drop(&suiteRoot_); }

 private:
  static void Replace(std::filesystem::path* root) {
    EndProcessState();
    RemoveRoot(*root);
    *root = MakeRoot();
  }
  static void Drop(std::filesystem::path* root) {
    RemoveRoot(*root);
    root->clear();
  }
  std::filesystem::path suiteRoot_, testRoot_;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  setenv("LUMORA_HEADLESS", "1", 1);  // dialogs never open a window, even with a display there
  const auto programRoot = MakeRoot();  // for anything a program sets up before its first suite
  testing::UnitTest::GetInstance()->listeners().Append(new FreshRootPerTest);
  const int rc = RUN_ALL_TESTS();
  RemoveRoot(programRoot);
  return rc;
}
