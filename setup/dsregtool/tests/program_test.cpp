// The dsregtool program as the package installer starts it: the command line
// reaches it as given to CreateProcessA, and its result is the exit code.
#include <gtest/gtest.h>

#include <string>

#include "lumora/process_start.h"
#include "twain_tree.h"
#include "run_program.h"

namespace {

constexpr const char* kProgram = "C:\\Program Files\\Lumora\\dsregtool.exe";

class Program : public dsregtool_test::TwainTree {
 protected:
  void SetUp() override {
    TwainTree::SetUp();
    ASSERT_TRUE(lumora::InstallProgram(kProgram, DSREGTOOL_PROGRAM));
  }

  // Runs "<program><arguments>" and returns its exit code.
  static DWORD Start(const std::string& arguments) {
    return lumora::test::RunToExit(std::string("\"") + kProgram + "\"" + arguments, 999);
  }
};

TEST_F(Program, TakesItsCommandLineAsTheStarterGaveIt) {
  const std::string scanner = AddScanner({{"InstallCLSID", "{AAAA-1111}"}});
  Put("kqql_" + scanner + "/kqql_" + scanner);
  // Quotes that Windows' argument rules would read otherwise: "a  b" keeps
  // one blank, and a backslash before a quote stays a backslash.
  EXPECT_EQ(Start(" AddDS \"{AAAA  1111}\" kqql_ DeviceData InstallCLSID \"Soft\\\"  0"), 0u);
  EXPECT_FALSE(LogExists("_add_ds.log"));
  EXPECT_EQ(Start(" AddDS {aaaa-1111} kqql_ DeviceData InstallCLSID \"Soft  Key\\\""), 0u);
  EXPECT_EQ(Tree(), (std::vector<std::string>{"kqql_0000", "kqql_0000/kqql_0000.ds"}));
  const std::string log = Log("_add_ds.log");
  EXPECT_EQ(log.rfind("Start Log\nHardware Identifier:\t{aaaa-1111}\n", 0), 0u) << log;
  EXPECT_NE(log.find("Params Key:\tSoft Key\\\n"), std::string::npos) << log;
}

TEST_F(Program, ExitCodesAndTheUsageBox) {
  const size_t before = lumora::RecordedMessageBoxes().size();
  EXPECT_EQ(Start(" /H"), 1u);
  EXPECT_EQ(Start(" AddDS a b c d"), 1u);
  EXPECT_EQ(Start(""), 0u);
  EXPECT_EQ(Start("   -?"), 0u);
  const auto boxes = lumora::RecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), before + 2);
  for (size_t i = before; i < boxes.size(); ++i) {
    const auto& box = boxes[i];
    EXPECT_EQ(box.caption, "Usage");
    EXPECT_EQ(box.type, MB_OK);
    EXPECT_EQ(box.text.rfind("Syntax: dsregtool.exe <Function to call>", 0), 0u);
  }
  EXPECT_FALSE(LogExists("_add_ds.log"));
}

}  // namespace
