// lumora scan never leaves a short file under a page's name: a page cut by a
// jam, a disconnect or Ctrl-C is removed, every whole page before it kept and
// named, and a place that cannot take the pages stops the scan before a sheet
// is fed, or, failing later, stops the feeder with the system's reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "bmp_check.h"
#include "scan_root.h"

namespace {

namespace fs = std::filesystem;
using lumoratest::PillowSize;
using lumoratest::ReadPage;
using lumoratest::ChildRun;

class ScanPages : public lumoratest::ScanRoot {
 protected:
  // Every file in the folder is a whole page, each one printed on stdout in
  // order, and nothing temporary is left.
  void ExpectOnlyWholePages(const ChildRun& scan, const std::vector<std::string>& kept) {
    std::string printed;
    for (const std::string& name : kept) printed += name + "\n";
    EXPECT_EQ(scan.out, printed);
    std::vector<std::string> files;
    for (const std::string& name : kept) files.push_back(fs::path(name).filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(Files(), files) << scan.err;
    for (const std::string& name : kept) {
      const lumoratest::Page page = ReadPage(m_Dir / name, 1700, 24);
      EXPECT_EQ(PillowSize(m_Dir / name), "1700 " + std::to_string(page.height)) << name;
    }
  }
};

struct CutCase {
  const char* fault;
  const char* args;
  std::vector<std::string> kept;
  int cut;  // the page cut short (from 1), 0 none
};

class CutPages : public ScanPages, public testing::WithParamInterface<CutCase> {};

TEST_P(CutPages, AreRemovedAndTheErrorNamesWhatWasKept) {
  const CutCase& c = GetParam();
  ASSERT_EQ(Emu("paper 0 3"), "ok\n");
  ASSERT_EQ(Emu(c.fault), "ok\n") << c.fault;
  const ChildRun scan = Scan(c.args);
  EXPECT_EQ(scan.rc, 1) << scan.out << scan.err;
  ExpectOnlyWholePages(scan, c.kept);
  std::string account = c.kept.empty() ? "no page was kept" : "kept ";
  for (std::size_t i = 0; i < c.kept.size(); ++i) account += (i ? ", " : "") + c.kept[i];
  if (c.cut)
    account += "; page " + std::to_string(c.cut) + " (page" + std::to_string(c.cut) + ".bmp) was cut short";
  EXPECT_NE(scan.err.find(account), std::string::npos) << scan.err;
}

INSTANTIATE_TEST_SUITE_P(
    JamsAndDisconnects, CutPages,
    testing::Values(
        // A jam that ends the job while the sheet before it is still due.
        CutCase{"fault jam 2 early", "--source duplex --batch=page%d.bmp", {}, 1},
        CutCase{"fault jam 3 early", "--source duplex --batch=page%d.bmp", {"page1.bmp", "page2.bmp"}, 3},
        // A duplex sheet is about 24 MB of device data at 200 dpi in colour, its sides interleaved.
        CutCase{"fault disconnect after 5000000", "--source duplex --batch=page%d.bmp", {}, 1},
        CutCase{"fault disconnect after 30000000", "--source duplex --batch=page%d.bmp", {"page1.bmp", "page2.bmp"}, 3},
        CutCase{"fault disconnect after 30000000", "--source duplex --transfer file --batch=page%d.bmp",
                {"page1.bmp", "page2.bmp"}, 3}),
    // Named by the fault and the transfer, e.g. "jam_3_early_callback".
    [](const testing::TestParamInfo<CutCase>& info) {
      std::string name = std::string(info.param.fault + 6) +
                         (std::string(info.param.args).find("--transfer file") != std::string::npos ? "_file" : "_callback");
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST_F(ScanPages, CtrlCKeepsTheWholePagesAndRemovesThePageInHand) {
  ASSERT_EQ(Emu("paper 0 3"), "ok\n");
  ASSERT_EQ(Emu("pace 20000000"), "ok\n");  // about half a second a side
  const pid_t pid = Start("scan --source duplex --batch=page%d.bmp");
  const fs::path part = m_Dir / ".page2.bmp.part";
  const bool midPage = Until([&] {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(part, ec);  // all ones when there is no file
    return Slurp(m_Root / "out.txt") == "page1.bmp\n" && !ec && size > 1000000;
  });
  kill(pid, SIGINT);
  const ChildRun scan = Wait(pid);
  ASSERT_TRUE(midPage) << scan.out << scan.err;
  EXPECT_EQ(scan.rc, 1);
  EXPECT_NE(scan.err.find("scan cancelled"), std::string::npos) << scan.err;
  EXPECT_NE(scan.err.find("kept page1.bmp; page 2 (page2.bmp) was cut short"), std::string::npos) << scan.err;
  ExpectOnlyWholePages(scan, {"page1.bmp"});
}

// A place that cannot take the pages is found before a sheet is fed.
TEST_F(ScanPages, AnOutputPlaceThatCannotBeWrittenFeedsNothing) {
  ASSERT_EQ(Emu("paper 0 3"), "ok\n");
  { std::ofstream(m_Dir / "afile") << "x"; }
  const struct {
    const char* args;
    const char* message;
  } kCases[] = {
      {"-o missing/out.bmp", "cannot write missing/out.bmp: No such file or directory"},
      {"--transfer file -o missing/out.bmp", "cannot write missing/out.bmp: No such file or directory"},
      {"--source duplex --batch=missing/p%d.bmp", "cannot write missing/p1.bmp: No such file or directory"},
      {"-o afile/out.bmp", "cannot write afile/out.bmp: Not a directory"},
  };
  for (const auto& c : kCases) {
    const ChildRun scan = Scan(c.args);
    EXPECT_EQ(scan.rc, 1) << c.args;
    EXPECT_NE(scan.err.find(c.message), std::string::npos) << c.args << ": " << scan.err;
    EXPECT_EQ(scan.out, "") << c.args;
  }
  EXPECT_EQ(TraySheets(), 3);
  EXPECT_EQ(Files(), std::vector<std::string>{"afile"});
}

// A full disk (a file size limit stands in for one) stops the feeder: the
// sheets after the page that failed stay in the tray.
TEST_F(ScanPages, AWriteThatFailsStopsTheFeederAndSaysWhy) {
  const struct {
    const char* args;
    const char* message;
  } kCases[] = {
      {"--source duplex --batch=page%d.bmp", "cannot write page1.bmp: File too large"},
      {"--source duplex --transfer file --batch=page%d.bmp", "No space left on device"},
  };
  for (const auto& c : kCases) {
    ASSERT_EQ(Emu("paper 0 3"), "ok\n");
    const ChildRun scan = Scan(c.args, 4000000);
    EXPECT_EQ(scan.rc, 1) << c.args;
    EXPECT_NE(scan.err.find(c.message), std::string::npos) << c.args << ": " << scan.err;
    EXPECT_NE(scan.err.find("no page was kept"), std::string::npos) << c.args << ": " << scan.err;
    EXPECT_GE(TraySheets(), 1) << c.args;
    ExpectOnlyWholePages(scan, {});
  }
}

// The pages written before a failing one are kept and named.
TEST_F(ScanPages, AWriteThatFailsLaterKeepsThePagesBeforeIt) {
  ASSERT_EQ(Emu("paper 0 3"), "ok\n");
  fs::create_directories(m_Dir / "d1");
  const ChildRun scan = Scan("--source duplex --batch=d%d/page.bmp");
  EXPECT_EQ(scan.rc, 1);
  EXPECT_NE(scan.err.find("cannot write d2/page.bmp: No such file or directory"), std::string::npos) << scan.err;
  EXPECT_NE(scan.err.find("kept d1/page.bmp"), std::string::npos) << scan.err;
  EXPECT_EQ(scan.out, "d1/page.bmp\n");
  ReadPage(m_Dir / "d1" / "page.bmp", 1700, 24);
  EXPECT_EQ(Files(), std::vector<std::string>{"d1"});
  EXPECT_GE(TraySheets(), 1);
}

}  // namespace
