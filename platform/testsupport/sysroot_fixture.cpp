/*
 * Lets tests write files below the system root and read files from any host path.
 */
#include "sysroot_fixture.h"

#include <fstream>
#include <sstream>

#include "lumora/sysroot.h"

namespace lumora::test {

const std::filesystem::path& TestRoot() { return SystemRoot(); }

void WriteRootFile(const std::string& relative, const std::string& bytes) {
  auto path = TestRoot() / relative;
  std::filesystem::create_directories(path.parent_path());
  // Binary mode keeps line endings as given; an existing file is replaced.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace lumora::test
