// Control commands and attach options as a user types them: every bad value
// is an error naming it and its range, a file that is no image file is
// refused without harm, paths travel whole from the caller's folder, a second
// attach leaves the running scanner alone, and detach ends it.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "lumoraemu/server.h"
#include "lumoraemu/values.h"
#include "sysroot_fixture.h"
#include "wire_harness.h"

namespace lumora::emu::test {
namespace {

namespace fs = std::filesystem;

struct EmuRun {
  int rc;
  std::string out;
};

// Runs lumora-emu with the arguments (a shell line) in folder cwd. Its
// standard error goes through a file: a scanner attached in the background
// keeps it open for its log.
EmuRun Emu(const std::string& args, const fs::path& cwd = fs::temp_directory_path()) {
  const fs::path err = lumora::test::TestRoot() / "emu.err";
  const std::string cmd = "cd '" + cwd.string() + "' && '" + LUMORA_EMU_PROGRAM + "' " + args + " 2>'" + err.string() + "'";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[512];
  while (p && std::fgets(buf, sizeof buf, p)) out += buf;
  const int status = p ? pclose(p) : -1;
  out += lumora::test::ReadHostFile(err);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// A small BMP: w x h pixels, 24 bits, all one grey.
void WriteBmp(const fs::path& path, int w, int h, std::uint8_t grey) {
  const int stride = (w * 3 + 3) / 4 * 4;
  std::vector<std::uint8_t> f(54 + static_cast<std::size_t>(stride) * h, grey);
  auto put = [&](std::size_t at, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) f[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  f[0] = 'B', f[1] = 'M';
  put(2, static_cast<std::uint32_t>(f.size()), 4), put(6, 0, 4), put(10, 54, 4), put(14, 40, 4);
  put(18, w, 4), put(22, h, 4), put(26, 1, 2), put(28, 24, 2), put(30, 0, 4), put(34, 0, 4);
  put(38, 11811, 4), put(42, 11811, 4), put(46, 0, 4), put(50, 0, 4);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
}

const fs::path kDir = lumora::test::TestRoot() / "control test";

TEST(ControlCommands, BadValuesAreErrorsThatNameTheValueAndItsRange) {
  fs::create_directories(kDir / "a folder");
  const fs::path big = kDir / "big.bmp";
  { std::ofstream(big) << "BM"; }
  fs::resize_file(big, kMaxImageFileBytes + 1);  // sparse: nothing is written
  struct Case {
    std::string line;
    std::string said;  // the answer holds this
  } const cases[] = {
      {"fault jam 99999999999999999999", "SHEET 99999999999999999999 is out of range 1 to 500"},
      {"fault jam 0", "SHEET 0 is out of range 1 to 500"},
      {"fault jam 2 sideways", "unexpected \"sideways\""},
      {"fault short any any -1", "BYTES -1 is out of range 0 to 15"},
      {"fault busy -1", "MS -1 is out of range 0 to 3600000"},
      {"fault busy answers x", "N \"x\" is not a whole number (0 to 1000000)"},
      {"fault firmware 0x109 read 300", "DTC 300 is out of range 0 to 255"},
      {"fault firmware 0 any any", "CODE 0 is out of range 0x1 to 0xFFFFFFFF"},
      {"fault case1 total 151", "N 151 is out of range 0 to 150"},
      {"fault disconnect after 0", "BYTES 0 is out of range"},
      {"fault melt", "unknown fault \"melt\""},
      {"speed -5", "F -5 is out of range 0 to 1000"},
      {"speed fast", "F \"fast\" is not a number"},
      {"pace -1", "BYTES_PER_SECOND -1 is out of range 0 to 1e+10"},
      {"packet 0 0", "BLOCK 0 is out of range 1 to 4096"},
      {"packet 70000", "SIZE 70000 is out of range 0 to 1024"},
      {"press 6", "button 6 is out of range 0 to 5"},
      {"panel 300abc", "N \"300abc\" is not a whole number (0 to 255)"},
      {"page-limit -1", "N -1 is out of range 0 to 500"},
      {"busy-answers -2", "N -2 is out of range -1 to 1000000"},
      {"sensor 1e3", "RAW \"1e3\" is not a whole number"},
      {"paper 0 1000000", "N 1000000 is out of range 0 to 500"},
      {"paper 7", "TRAY 7 is out of range 0 to 1"},
      {"load 0", "no FILE given"},
      {"load 0 " + EncodeControlWord((kDir / "a folder").string()), "a folder is a directory"},
      {"load 0 /dev/zero", "/dev/zero is not a regular file"},
      {"load 0 " + EncodeControlWord(big.string()), "is larger than 268435456 bytes"},
      {"load 0 " + EncodeControlWord((kDir / "missing.bmp").string()), "No such file or directory"},
      {"load 1 /etc/hostname", "not a BMP or PNM file"},
      {"frobnicate", "unknown or incomplete command \"frobnicate\""},
  };
  Device d(Instant());
  for (const auto& c : cases) {
    const std::string answer = RunControlCommand(d, c.line);
    EXPECT_EQ(answer.rfind("error: ", 0), 0u) << c.line << ": " << answer;
    EXPECT_NE(answer.find(c.said), std::string::npos) << c.line << ": " << answer;
  }
  // Nothing was loaded or changed, and the device still answers.
  const DeviceStateView v = d.State();
  EXPECT_EQ(v.tray[0], 1u);
  EXPECT_EQ(v.tray[1], 0u);
  EXPECT_EQ(d.GetSettings().speed, 0);
  EXPECT_NE(RunControlCommand(d, "state").find("lamp off"), std::string::npos);
  EXPECT_EQ(RunControlCommand(d, "paper 0 500"), "ok\n");
  EXPECT_EQ(d.State().tray[0], 500u);
}

TEST(ControlCommands, AnyPathSurvivesTheLineFromTheCallersFolder) {
  const fs::path folder = kDir / "my scans" / "100% done";
  fs::create_directories(folder);
  WriteBmp(folder / "front page.bmp", 85, 110, 40);
  WriteBmp(folder / "back\tpage.bmp", 85, 110, 200);
  const std::string line = ControlLine({"load", "0", "duplex", "front page.bmp", "back\tpage.bmp"});
  EXPECT_EQ(std::count(line.begin(), line.end(), ' '), 4) << "one word a path: " << line;
  // ControlLine resolves in the current folder, as lumora-emu does for its caller.
  const fs::path before = fs::current_path();
  fs::current_path(folder);
  const std::string resolved = ControlLine({"load", "0", "duplex", "front page.bmp", "back\tpage.bmp"});
  fs::current_path(before);
  Device d(Instant());
  EXPECT_EQ(RunControlCommand(d, resolved), "loaded 2 pages into tray 0\n");
  EXPECT_EQ(d.State().tray[0], 1u);
  for (const std::string word : {"plain", "a b", "100%", "%41", "tab\there", "new\nline"})
    EXPECT_EQ(DecodeControlWord(EncodeControlWord(word)), word);
  // panel-text keeps its words and their blanks.
  EXPECT_EQ(RunControlCommand(d, ControlLine({"panel-text", "READY  NOW"})), "ok\n");
}

TEST(EmuProgram, BadAttachOptionsAreRefusedByNameAndRange) {
  struct Case {
    const char* options;
    const char* said;
  } const cases[] = {
      {"--packet-size -1", "--packet-size -1 is out of range 0 to 1024"},
      {"--speed -5", "--speed -5 is out of range 0 to 1000"},
      {"--event-block 0", "--event-block 0 is out of range 1 to 4096"},
      {"--vid zz", "--vid \"zz\" is not a whole number (0x0 to 0xFFFF)"},
      {"--button-mode 99", "--button-mode 99 is out of range 1 to 4"},
      {"--page-limit -1", "--page-limit -1 is out of range 0 to 500"},
      {"--skip -100000", "--skip -100000 is out of range 0 to 10000"},
      {"--pace", "--pace needs a value"},
      {"--colour", "unknown option --colour"},
  };
  for (const auto& c : cases) {
    const EmuRun r = Emu(std::string("attach 7 --background --quiet ") + c.options);
    EXPECT_EQ(r.rc, 2) << c.options;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << c.options << ": " << r.out;
  }
  EXPECT_NE(Emu("attach 256").out.find("index 0 to 255"), std::string::npos);
  std::string answer;
  EXPECT_FALSE(SendControlCommand(7, "state", &answer)) << "nothing was attached";
}

TEST(EmuProgram, ASecondAttachLeavesTheLiveScannerAndDetachEndsIt) {
  EmuRun first = Emu("attach 8 --background --quiet --speed 0");
  ASSERT_EQ(first.rc, 0) << first.out;
  const auto at = first.out.find("pid ");
  ASSERT_NE(at, std::string::npos) << first.out;
  const pid_t pid = std::stoi(first.out.substr(at + 4));
  // Refused, in the foreground and in the background, both leaving the socket alone.
  for (const char* again : {"attach 8 --quiet", "attach 8 --background --quiet"}) {
    const EmuRun second = Emu(again);
    EXPECT_EQ(second.rc, 1) << again;
    EXPECT_NE(second.out.find("already attached at usbscan8"), std::string::npos) << second.out;
    EXPECT_EQ(Emu("8 panel 42").rc, 0) << "the first scanner still answers after: " << again;
  }
  // A bad command on the wire keeps it serving; a relative path with blanks is the caller's.
  WriteBmp(kDir / "mine page.bmp", 85, 110, 90);
  EXPECT_EQ(Emu("8 load 0 /dev/zero").rc, 1);
  EXPECT_EQ(Emu("8 paper 0 1000000").rc, 1);
  const EmuRun load = Emu("8 load 1 'mine page.bmp'", kDir);
  EXPECT_EQ(load.rc, 0) << load.out;
  EXPECT_NE(load.out.find("loaded 1 pages into tray 1"), std::string::npos) << load.out;
  const EmuRun state = Emu("8 state");
  EXPECT_NE(state.out.find("panel 42"), std::string::npos) << state.out;
  EXPECT_NE(state.out.find("tray 1: 1 sheets"), std::string::npos) << state.out;
  // detach ends the serving process and takes its socket away.
  EXPECT_EQ(Emu("8 detach").rc, 0);
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = kill(pid, 0) != 0;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone) << "the emulator process ended";
  EXPECT_EQ(Emu("8 state").rc, 1);
  // The index is free again.
  ASSERT_EQ(Emu("attach 8 --background --quiet --speed 0").rc, 0);
  EXPECT_EQ(Emu("8 detach").rc, 0);
}

TEST(EmuProgram, ASecondServerInOneProcessIsRefusedAndTheFirstKeepsItsSocket) {
  auto d = std::make_shared<Device>(Instant());
  DeviceServer first(d, 9), second(std::make_shared<Device>(Instant()), 9);
  std::string error, answer;
  ASSERT_TRUE(first.Start(&error)) << error;
  {
    DeviceServer third(std::make_shared<Device>(Instant()), 9);
    EXPECT_FALSE(third.Start(&error));
  }  // destroyed: it must not remove the socket it never owned
  EXPECT_FALSE(second.Start(&error));
  EXPECT_NE(error.find("already attached"), std::string::npos);
  EXPECT_TRUE(SendControlCommand(9, "panel 7", &answer)) << answer;
  EXPECT_EQ(d->State().panel, 7);
}

}  // namespace
}  // namespace lumora::emu::test
