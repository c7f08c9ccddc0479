// Every test process runs in a system root of its own, made fresh in a
// temporary folder and removed afterwards (kept when LUMORA_KEEP_SYSROOT is
// set). Processes the test starts inherit it through LUMORA_SYSROOT.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "lumora/sysroot.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  std::string tmpl = (std::filesystem::temp_directory_path() / "lumora-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 2;
  setenv("LUMORA_SYSROOT", tmpl.c_str(), 1);
  setenv("LUMORA_HEADLESS", "1", 1);  // dialogs never open a window, even with a display there
  lumora::SetSystemRoot(tmpl);
  int rc = RUN_ALL_TESTS();
  if (!getenv("LUMORA_KEEP_SYSROOT")) {
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
  }
  return rc;
}
