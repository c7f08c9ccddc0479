// The emulated scanner through lumora: a jam clears the way a user clears it
// and the next scan works, a relative path with blanks is the caller's, and
// detach ends the scanner.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "command_run.h"

namespace {

namespace fs = std::filesystem;
using lumoratest::CommandRun;
using lumoratest::Lumora;

class Emu : public testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(m_Dir);
    fs::create_directories(m_Dir);
    CommandRun install = Lumora("install");
    ASSERT_EQ(install.rc, 0) << install.out;
    ASSERT_EQ(Lumora("emu speed 0").rc, 0);  // no warm-up to wait through
  }
  void TearDown() override { Lumora("emu detach"); }
  CommandRun Scan(const std::string& args) { return Lumora("scan " + args, m_Dir.string()); }

  const fs::path m_Dir = lumora::test::TestRoot() / "emu pages";
};

TEST_F(Emu, AJamClearsByTheHatchOrFaultClearAndTheNextScanWorks) {
  struct {
    const char* jam;
    std::vector<const char*> clear;
  } const kCases[] = {
      {"fault jam 1", {"emu hatch open", "emu hatch closed"}},
      {"fault jam 1 stuck", {"emu hatch open", "emu hatch closed"}},
      {"fault jam 1 stuck", {"emu fault clear"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.jam + std::string(" / ") + c.clear.back());
    ASSERT_EQ(Lumora("emu paper 0 2").rc, 0);
    ASSERT_EQ(Lumora(std::string("emu ") + c.jam).rc, 0);
    CommandRun jammed = Scan("-o jammed.bmp");
    EXPECT_EQ(jammed.rc, 1) << jammed.out;
    EXPECT_NE(jammed.out.find("jammed"), std::string::npos) << jammed.out;
    for (const char* step : c.clear) ASSERT_EQ(Lumora(step).rc, 0) << step;
    CommandRun next = Scan("-o next.bmp");
    EXPECT_EQ(next.rc, 0) << next.out;
    EXPECT_TRUE(fs::exists(m_Dir / "next.bmp"));
    fs::remove(m_Dir / "next.bmp");
  }
  // A jam armed and cleared before the scan never happens.
  ASSERT_EQ(Lumora("emu paper 0 1").rc, 0);
  ASSERT_EQ(Lumora("emu fault jam 1").rc, 0);
  ASSERT_EQ(Lumora("emu fault clear").rc, 0);
  CommandRun clean = Scan("-o clean.bmp");
  EXPECT_EQ(clean.rc, 0) << clean.out;
}

TEST_F(Emu, PathsAreTheCallersAndDetachEndsTheScanner) {
  // A copy of a page the scanner wrote, loaded back by a relative name with a blank.
  ASSERT_EQ(Lumora("emu paper 0 1").rc, 0);
  ASSERT_EQ(Scan("-o 'first page.bmp'").rc, 0);
  CommandRun load = Lumora("emu load 0 'first page.bmp'", m_Dir.string());
  EXPECT_EQ(load.rc, 0) << load.out;
  EXPECT_NE(load.out.find("loaded 1 pages into tray 0"), std::string::npos) << load.out;
  CommandRun bad = Lumora("emu load 0 .", m_Dir.string());
  EXPECT_EQ(bad.rc, 1);
  EXPECT_NE(bad.out.find("is a directory"), std::string::npos) << bad.out;
  EXPECT_NE(Lumora("emu state").out.find("tray 0: 1 sheets"), std::string::npos);
  EXPECT_EQ(Lumora("emu detach").rc, 0);
  bool gone = false;
  for (int i = 0; i < 1000 && !gone; ++i) gone = Lumora("emu state").rc != 0;
  EXPECT_TRUE(gone);
}

}  // namespace
