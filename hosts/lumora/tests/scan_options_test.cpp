// lumora scan's options: a bad one is named with its value and what would
// do, before a sheet is fed; every command answers --help; the scan area
// follows --size and -x/-y, and a longer sheet in the tray is warned of; a
// duplex page without --batch keeps both sides of its sheet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bmp_check.h"
#include "lumoraemu/document.h"
#include "scan_root.h"

namespace {

namespace fs = std::filesystem;
using lumoratest::ReadPage;
using lumoratest::ChildRun;

// Each scan here runs lumora as a child process in the test's scans folder and is judged by its
// exit code, its two output streams, the BMP files it leaves and the sheets still in the tray.
// ScanRoot gives every test a fresh root with the scanner installed, but runs within one test
// share the tray and the folder. That is why the loops that scan successfully load paper again
// before each run.
class ScanOptions : public lumoratest::ScanRoot {};

TEST_F(ScanOptions, BadOptionsAreNamedWithWhatIsValidAndFeedNothing) {
  ASSERT_EQ(Emu("paper 0 3"), "ok\n");
  const struct {
    const char* args;
    const char* message;
  } kCases[] = {
      {"--resolution 100", "--resolution 100: not offered by the driver; valid: 75, 150, 200, 240, 300, 400, 600, 1200"},
      {"--resolution 99999", "--resolution 99999: not offered by the driver; valid: 75, 150,"},
      {"--resolution 300abc", "--resolution 300abc: not a whole number"},
      {"--resolution 1e3", "--resolution 1e3: not a whole number"},
      {"--resolution 99999999999999999999", "--resolution 99999999999999999999: not a whole number"},
      {"--resolution -5", "--resolution -5: not a whole number"},
      {"--resolution", "--resolution needs a value"},
      {"--source flatbed", "--source flatbed: this scanner does not offer it; its sources: feeder, duplex"},
      {"--source tray", "--source tray: not a source (feeder, duplex or flatbed)"},
      {"--mode sepia", "--mode sepia: not a mode (color, gray or lineart)"},
      {"--size b5", "--size b5: not a size (letter, a4, legal or max)"},
      {"--transfer mail", "--transfer mail: not a transfer (callback or file)"},
      {"-x 12,5", "-x 12,5: not a length in millimetres"},
      {"-y 0", "-y 0: not a length in millimetres"},
      {"-x 300", "-x: 300.0 mm is wider than the scanner's 215.9 mm"},
      {"-y 400", "-y: 400.0 mm is longer than the scanner's 355.6 mm"},
      {"--batch=p%d.bmp -o x.bmp", "-o and --batch=PATTERN both name the pages"},
      {"--colour", "unknown option --colour"},
  };
  // Exit code 2 marks a refused command line, where a scan that fails later exits with 1. The
  // paper is loaded once for all cases, so a case that fed a sheet shows up only in the count
  // after the loop.
  for (const auto& c : kCases) {
    const ChildRun scan = Scan(c.args);
    EXPECT_EQ(scan.rc, 2) << c.args;
    EXPECT_NE(scan.err.find(c.message), std::string::npos) << c.args << ": " << scan.err;
  }
  EXPECT_EQ(TraySheets(), 3);
  // Files lists hidden names too, so a leftover temporary page would also fail here.
  EXPECT_TRUE(Files().empty());
}

TEST_F(ScanOptions, EveryCommandPrintsItsHelp) {
  for (const char* command : {"install", "uninstall", "devices", "props", "scan", "events"}) {
    const ChildRun help = Lumora(std::string(command) + " --help");
    EXPECT_EQ(help.rc, 0) << command << ": " << help.err;
    // rfind from position 0 matches only at the very start, so nothing may be printed before the
    // usage line.
    EXPECT_EQ(help.out.rfind("Usage: lumora " + std::string(command), 0), 0u) << help.out;
  }
  const ChildRun scan = Lumora("scan -h");
  EXPECT_EQ(scan.rc, 0);
  for (const char* text : {"--size letter|a4|legal|max", "-back", "--size legal or max"})
    EXPECT_NE(scan.out.find(text), std::string::npos) << text;
}

TEST_F(ScanOptions, TheScanAreaFollowsTheSize) {
  // Lengths become pixels rounded down: 100 mm at the default 200 dpi is 100 / 25.4 * 200 = 787.4,
  // so 787, and 8.5 inches at 75 dpi is 637.5, so 637. With --size a4 -y 100 only the height is
  // replaced and the width stays that of A4.
  const struct {
    const char* args;
    DWORD width, height;
  } kCases[] = {
      {"", 1700, 2200},  // letter, the default
      {"--size a4", 1653, 2338},
      {"--size legal", 1700, 2800},
      {"--size max", 1700, 2800},
      {"-x 100 -y 150", 787, 1181},
      {"--size a4 -y 100", 1653, 787},
      {"--resolution 75", 637, 825},
  };
  for (const auto& c : kCases) {
    ASSERT_EQ(Emu("paper 0 1"), "ok\n");
    const ChildRun scan = Scan(std::string("--mode gray -o area.bmp ") + c.args);
    ASSERT_EQ(scan.rc, 0) << c.args << ": " << scan.err;
    EXPECT_EQ(ReadPage(m_Dir / "area.bmp", c.width, 8).height, c.height) << c.args;
  }
}

TEST_F(ScanOptions, ASheetLongerThanTheAreaIsWarnedOf) {
  // An A4 sheet is 297 mm, or 11.69 inches, long. The default letter area (11 inches) and -y 290
  // (11.42 inches) are shorter and warn; A4 itself is just long enough. The warning leaves the
  // exit code at 0.
  const struct {
    const char* args;
    bool warned;
  } kCases[] = {{"", true}, {"--size a4", false}, {"--size max", false}, {"-y 290", true}};
  for (const auto& c : kCases) {
    ASSERT_EQ(Emu("paper 0 1 a4"), "ok\n");
    const ChildRun scan = Scan(std::string("--mode gray -o a4.bmp ") + c.args);
    EXPECT_EQ(scan.rc, 0) << c.args << ": " << scan.err;
    EXPECT_EQ(scan.err.find("warning: a sheet in the feeder is 11.69 in long") != std::string::npos, c.warned)
        << c.args << ": " << scan.err;
  }
}

TEST_F(ScanOptions, BatchWithAnOutputNumbersItsPagesInItsFolder) {
  ASSERT_EQ(Emu("paper 0 1"), "ok\n");
  fs::create_directories(m_Dir / "out");
  // A bare --batch takes its names from -o and puts the number before the extension. Only
  // --batch=PATTERN conflicts with -o.
  const ChildRun scan = Scan("--mode gray --source duplex --batch -o out/page.bmp");
  ASSERT_EQ(scan.rc, 0) << scan.err;
  EXPECT_EQ(scan.out, "out/page-1.bmp\nout/page-2.bmp\n");
  ReadPage(m_Dir / "out" / "page-1.bmp", 1700, 8);
  ReadPage(m_Dir / "out" / "page-2.bmp", 1700, 8);
}

// The chart's identity mark: sheet number * 2 + side.
int Identity(const lumoratest::Page& page) {
  namespace chart = lumora::emu::chart;
  // The mark is eight squares in a row, the leftmost being the lowest bit, and a dark square
  // counts as 1. The back of sheet 1 is 3, so its first two squares are dark.
  int code = 0;
  for (int b = 0; b < 8; ++b) {
    // Chart positions are in thousandths of an inch and a pixel at 200 dpi covers five of them, so
    // dividing by 5 holds only for pages scanned at that resolution. Half of kIdSize moves the
    // sample to the middle of the square.
    const auto x = static_cast<DWORD>((chart::kIdLeft + b * chart::kIdPitch + chart::kIdSize / 2) / 5);
    if (page.At(x, (chart::kIdTop + chart::kIdSize / 2) / 5) < 128) code |= 1 << b;
  }
  return code;
}

TEST_F(ScanOptions, OneDuplexPageKeepsBothSidesOfItsSheet) {
  for (const char* transfer : {"callback", "file"}) {
    ASSERT_EQ(Emu("paper 0 3"), "ok\n");
    const ChildRun scan = Scan(std::string("--mode gray --source duplex -o one.bmp --transfer ") + transfer);
    ASSERT_EQ(scan.rc, 0) << transfer << ": " << scan.err;
    EXPECT_EQ(scan.out, "one.bmp\none-back.bmp\n") << transfer;
    EXPECT_EQ(Identity(ReadPage(m_Dir / "one.bmp", 1700, 8)), 1 * 2 + 0) << transfer;
    EXPECT_EQ(Identity(ReadPage(m_Dir / "one-back.bmp", 1700, 8)), 1 * 2 + 1) << transfer;
    // The feeder's multi-page job draws the next sheet in before the back is read.
    if (TraySheets() < 2) {
      // Whether a second sheet has left the tray depends on how far the feeder got, so the message
      // is required only when fewer than two of the three sheets remain.
      EXPECT_NE(scan.err.find("the feeder drew in 2 sheets"), std::string::npos) << scan.err;
    }
    // Without this the second transfer could pass on the files left by the first.
    fs::remove(m_Dir / "one.bmp"), fs::remove(m_Dir / "one-back.bmp");
  }
}

}  // namespace
