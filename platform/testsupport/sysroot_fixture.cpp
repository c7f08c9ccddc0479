#include "sysroot_fixture.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "lumora/sysroot.h"

namespace lumora::test {

const std::filesystem::path& TestRoot() { return SystemRoot(); }

void WriteRootFile(const std::string& relative, const std::string& bytes) {
  auto path = TestRoot() / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

namespace {

void PointAt(const std::filesystem::path& root) {
  setenv("LUMORA_SYSROOT", root.c_str(), 1);
  SetSystemRoot(root);
}

}  // namespace

ScopedTestRoot::ScopedTestRoot() : m_previous(SystemRoot()) {
  std::string dir = (std::filesystem::temp_directory_path() / "lumora-test-XXXXXX").string();
  if (!mkdtemp(dir.data())) return;  // the tests then share the previous root
  m_dir = dir;
  PointAt(m_dir);
}

ScopedTestRoot::~ScopedTestRoot() {
  if (m_dir.empty()) return;
  PointAt(m_previous);
  std::error_code ec;
  if (!getenv("LUMORA_KEEP_SYSROOT")) std::filesystem::remove_all(m_dir, ec);
}

}  // namespace lumora::test
