// Test helpers for the system root.
#pragma once

#include <filesystem>
#include <string>

namespace lumora::test {

// The system root this test process runs in (a fresh temporary folder).
const std::filesystem::path& TestRoot();

// Writes a file under the root at a path relative to it (folders created).
void WriteRootFile(const std::string& relative, const std::string& bytes);
std::string ReadHostFile(const std::filesystem::path& path);

// A fresh system root for as long as it lives (processes started meanwhile
// inherit it), so what one test registers or removes never reaches the next
// test of the program; the previous root is back afterwards.
class ScopedTestRoot {
 public:
  ScopedTestRoot();
  ~ScopedTestRoot();
  ScopedTestRoot(const ScopedTestRoot&) = delete;
  ScopedTestRoot& operator=(const ScopedTestRoot&) = delete;

 private:
  std::filesystem::path m_previous, m_dir;
};

}  // namespace lumora::test
