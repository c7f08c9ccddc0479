// lumora-reg on the test's system root.
#include <sys/wait.h>

#include <cstdio>

#include "registry_fixture.h"

namespace lumora::test {
namespace {

using RegistryTool = RegistryTest;

struct ToolRun {
  int status;
  std::string out;
};

// Runs lumora-reg with args (stderr joined to stdout).
ToolRun Tool(const std::string& args) {
  // The string goes through a shell, so args must protect the backslashes of a key, by single
  // quotes or by doubling them.
  std::string command = std::string(LUMORA_REG_TOOL) + " " + args + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  // Reading goes on until fread returns 0, so the tool can't block on a full pipe while pclose
  // waits for it.
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  int status = ::pclose(pipe);
  // pclose gives a wait status, not an exit code. A tool ended by a signal has no exit code and
  // counts as -1.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST_F(RegistryTool, ImportsShowsAndExportsKeys) {
  HKEY old = Create(HKEY_CURRENT_USER, "Software\\Tool\\Old");
  // This key and "dropped" below exist so that the import has a key and a value to remove.
  SetString(old, "gone", "x");
  HKEY tool = Create(HKEY_CURRENT_USER, "Software\\Tool");
  SetString(tool, "dropped", "x");
  WriteRootFile("in.reg",
                "Windows Registry Editor Version 5.00\n\n"
                "[-HKEY_CURRENT_USER\\Software\\Tool\\Old]\n\n"
                "[HKCU\\Software\\Tool]\n\"dropped\"=-\n\"Name\"=\"value\"\n\"Count\"=dword:00000003\n\n"
                "[HKCU\\Software\\Tool\\Sub]\n");
  ToolRun import = Tool("import " + (TestRoot() / "in.reg").string());
  ASSERT_EQ(import.status, 0) << import.out;

  ToolRun show = Tool("show 'HKCU\\Software\\Tool'");
  EXPECT_EQ(show.status, 0);
  EXPECT_NE(show.out.find("[HKEY_CURRENT_USER\\Software\\Tool]\n"), std::string::npos) << show.out;
  // Values come out sorted by name: Count stands before Name although the file sets Name first.
  EXPECT_NE(show.out.find("\"Count\"=dword:00000003\n\"Name\"=\"value\"\n"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("\nSub\\\n"), std::string::npos) << show.out;
  EXPECT_EQ(show.out.find("dropped"), std::string::npos) << show.out;
  EXPECT_EQ(show.out.find("Old"), std::string::npos) << show.out;

  // Export, remove, import the export: the same keys, values and times come back.
  const std::string file = (TestRoot() / "out.reg").string();
  ASSERT_EQ(Tool("export 'HKEY_CURRENT_USER\\Software\\Tool' " + file).status, 0);
  const std::string exported = ReadHostFile(file);
  // The subkey goes first, because RegDeleteKeyA does not remove a key that still has subkeys.
  ASSERT_EQ(RegDeleteKeyA(tool, "Sub"), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Tool"), ERROR_SUCCESS);
  ASSERT_EQ(Tool("import " + file).status, 0);
  EXPECT_EQ(Tool("export HKCU\\\\Software\\\\Tool").out, exported);
}

TEST_F(RegistryTool, ABadFileIsRefusedWholeWithItsLine) {
  WriteRootFile("bad.reg",
                "Windows Registry Editor Version 5.00\n\n[HKCU\\Software\\Half]\n\"a\"=dword:00000001\n\"b\"=word:1\n");
  ToolRun run = Tool("import " + (TestRoot() / "bad.reg").string());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("bad.reg:5: "), std::string::npos) << run.out;
  HKEY key = nullptr;
  // The key and "a" stand before the bad line, so finding no key shows that nothing was applied up
  // to the error.
  EXPECT_EQ(Open(HKEY_CURRENT_USER, "Software\\Half", KEY_READ, &key), ERROR_FILE_NOT_FOUND);

  EXPECT_EQ(Tool("show HKLM\\\\Software\\\\Missing").status, 1);
  // HKEY_USERS is not among the tool's roots, so this fails in SplitKey, before the registry is
  // asked.
  EXPECT_EQ(Tool("show HKEY_USERS").status, 1);
  ToolRun help = Tool("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: lumora-reg"), std::string::npos);
}

}  // namespace
}  // namespace lumora::test
