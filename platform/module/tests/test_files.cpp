/*
 * Turns script texts into compiled resources for the tests and stores them where they can be
 * loaded as libraries. CompileText puts the text in a numbered file under the test root and runs
 * the compiler on it; WriteResourceLibrary builds on that and writes the bytes to the host path of
 * a Windows path. A separate helper reads a log and deletes it.
 */
#include "test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "lumora/sysroot.h"
#include "rc_output.h"
#include "rc_script.h"
#include "sysroot_fixture.h"

namespace lumora::test {

// *directory is set on success and *error on a CompileError; the other one is left untouched.
bool CompileText(const std::string& script, std::vector<unsigned char>* directory, std::string* error) {
  static int counter = 0;
  auto file = TestRoot() / ("script" + std::to_string(++counter) + ".rc");
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // compiled.
  std::ofstream(file, std::ios::binary) << script;
  try {
    rc::PreprocessOptions options;
    options.includeDirs.push_back(TestRoot());
    auto result = rc::CompileScript(file, options);
    *directory = rc::BuildDirectory(result.resources);
    return true;
  } catch (const rc::CompileError& e) {
    *error = e.what();
    return false;
  }
}

void WriteResourceLibrary(const std::string& windowsPath, const std::string& script) {
  std::vector<unsigned char> bytes;
  std::string error;
  ASSERT_TRUE(CompileText(script, &bytes, &error)) << error;
  auto host = HostPath(windowsPath);
  ASSERT_TRUE(host);
  std::filesystem::create_directories(host->parent_path());
  std::ofstream(*host, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
}

std::string TakeDllMainLog() {
  auto path = HostPath("C:\\dllmain.log");
  std::string log = ReadHostFile(*path);
  std::filesystem::remove(*path);
  return log;
}

}  // namespace lumora::test
