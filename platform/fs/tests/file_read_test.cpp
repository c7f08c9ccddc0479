// A file a user names is read only when it is a regular file within the
// limit; anything else is a reason, never an exception, a hang or a read
// without end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "lumora/file_read.h"
#include "sysroot_fixture.h"

namespace {

namespace fs = std::filesystem;

TEST(ReadRegularFile, ReadsOnlyARegularFileWithinTheLimit) {
  const fs::path dir = lumora::test::TestRoot() / "read file";
  fs::create_directories(dir / "a folder");
  { std::ofstream(dir / "ten.txt") << "0123456789"; }
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);  // no writer: an open that waits would hang
  struct Case {
    fs::path path;
    std::uint64_t limit;
    const char* said;  // empty: read
  } const cases[] = {
      {dir / "ten.txt", 10, ""},
      {dir / "ten.txt", 9, "ten.txt is larger than 9 bytes"},
      {dir / "a folder", 1 << 20, "a folder is a directory"},
      {"/dev/zero", 1 << 20, "/dev/zero is not a regular file"},
      {dir / "pipe", 1 << 20, "pipe is not a regular file"},
      {dir / "missing", 1 << 20, "missing: No such file or directory"},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> bytes{1, 2, 3};
    std::string error;
    const bool ok = lumora::ReadRegularFile(c.path, c.limit, &bytes, &error);
    EXPECT_EQ(ok, !*c.said) << c.path;
    if (ok) {
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123456789");
    } else {
      EXPECT_NE(error.find(c.said), std::string::npos) << error;
      EXPECT_TRUE(bytes.empty());
    }
  }
}

}  // namespace
