// lumora install and uninstall of one scanner among several: the scanner
// number, a second emulated scanner that works while the first goes,
// installs at the same moment on one root, and what an uninstall ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>

#include "command_run.h"
#include "own_root.h"

namespace {

namespace fs = std::filesystem;
using lumoratest::CommandRun;
using lumoratest::Lumora;

// These tests run lumora command by command against a root of their own and follow what one
// command leaves for the next: the installed devices and the emulated scanners running in the
// background. The devices command shows what is installed, while the exit code of emu N state
// shows whether scanner N is running, so the two can be checked apart. OwnRoot detaches only
// scanners 0 and 1 at the end, so a test that attaches another number must detach it itself.
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

using Scanners = lumoratest::OwnRoot;

TEST_F(Scanners, BadArgumentsAreRefusedAndNameWhatIsWrong) {
  // Each message ends in a newline and is matched at the start of the output, so the whole first
  // line has to agree. The --scanner=1x case shows that the form with an equals sign is parsed as
  // well and reported in the form with a blank.
  const struct {
    const char* command;
    const char* message;
  } kCases[] = {
      {"install bogus", "lumora install: unknown argument bogus\n"},
      {"install --scanner", "lumora install: --scanner needs a scanner number (0 to 255)\n"},
      {"install --scanner 256", "lumora install: --scanner 256: the scanner number is a whole number from 0 to 255\n"},
      {"install --scanner -1", "lumora install: --scanner -1: the scanner number is a whole number from 0 to 255\n"},
      {"install --scanner=1x", "lumora install: --scanner 1x: the scanner number is a whole number from 0 to 255\n"},
      {"uninstall --all", "lumora uninstall: unknown argument --all\n"},
      {"devices --scanner 1", "lumora devices: unknown argument --scanner\n"},
      {"uninstall --scanner 99999999999", "lumora uninstall: --scanner 99999999999: the scanner number is a whole number from 0 to 255\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.command);
    CommandRun run = Lumora(c.command);
    EXPECT_EQ(run.rc, 2);
    EXPECT_EQ(run.out.rfind(c.message, 0), 0u) << run.out;
  }
  // Nothing was installed or attached by any of them.
  EXPECT_FALSE(fs::exists(m_Root / "drive_c/Windows/system32/imgdrv.dll"));
  // State fails when no emulated scanner is attached at that number, which proves that the refused
  // installs started none.
  EXPECT_NE(Lumora("emu 0 state").rc, 0);
  CommandRun help = Lumora("install --help");
  EXPECT_EQ(help.rc, 0);
  EXPECT_EQ(help.out.rfind("Usage: lumora install [--scanner N]\n", 0), 0u) << help.out;
}

TEST_F(Scanners, ASecondScannerIsInstalledScannedAndKeepsWorkingWhenTheFirstIsUninstalled) {
  CommandRun first = Lumora("install");
  ASSERT_EQ(first.rc, 0) << first.out;
  // The scanner number decides both names: 1 gives the port usbscan1 and the Image class instance
  // 0001. Without --scanner, install and uninstall act on scanner 0.
  CommandRun second = Lumora("install --scanner 1");
  ASSERT_EQ(second.rc, 0) << second.out;
  EXPECT_NE(second.out.find("scanner: attached at \\\\.\\usbscan1 with the test chart in the feeder"), std::string::npos)
      << second.out;
  EXPECT_NE(second.out.find("device: Orvane Lumora 5130, Image class instance 0001"), std::string::npos);
  CommandRun devices = Lumora("devices");
  EXPECT_NE(devices.out.find("0000  Orvane Lumora 5130  on \\\\.\\usbscan0"), std::string::npos) << devices.out;
  EXPECT_NE(devices.out.find("0001  Orvane Lumora 5130  on \\\\.\\usbscan1"), std::string::npos) << devices.out;

  CommandRun uninstall = Lumora("uninstall");
  ASSERT_EQ(uninstall.rc, 0) << uninstall.out;
  EXPECT_NE(uninstall.out.find("device: Orvane Lumora 5130, Image class instance 0000, removed"), std::string::npos)
      << uninstall.out;
  EXPECT_NE(uninstall.out.find("scanner: the emulated scanner at \\\\.\\usbscan0 that lumora install attached is "
                               "detached"),
            std::string::npos)
      << uninstall.out;
  EXPECT_NE(Lumora("emu 0 state").rc, 0) << "the first scanner still runs";
  EXPECT_EQ(Lumora("emu 1 state").rc, 0);
  devices = Lumora("devices");
  // The whole output is compared, so a line left over for instance 0000 would fail here.
  EXPECT_EQ(devices.out, "0001  Orvane Lumora 5130  on \\\\.\\usbscan1  driver {B7EA281C-B777-4BC6-B952-5D5011DDAAA6}\n");

  // The second scanner scans on its own; the one that went is named as gone.
  const fs::path work = m_Root / "work";
  fs::create_directories(work);
  CommandRun scan = Lumora("scan --device 0001 -o page.bmp", work.string());
  ASSERT_EQ(scan.rc, 0) << scan.out;
  // A letter page in colour at 200 dpi is 1700 * 3 * 2200 bytes, about 11 MB, so this limit rules
  // out a file with little more than a header.
  EXPECT_GT(fs::file_size(work / "page.bmp"), 1000000u);
  CommandRun gone = Lumora("scan --device 0000 -o gone.bmp", work.string());
  EXPECT_NE(gone.rc, 0);
  EXPECT_NE(gone.out.find("lumora: no scanner is installed as device 0000 (lumora devices lists the installed ones)"),
            std::string::npos)
      << gone.out;
  EXPECT_FALSE(fs::exists(work / "gone.bmp"));

  // Scanner 1 is still installed at this point, yet a plain uninstall must fail rather than fall
  // back to it.
  CommandRun again = Lumora("uninstall");
  EXPECT_EQ(again.rc, 1);
  EXPECT_NE(again.out.find("lumora: nothing to uninstall: no scanner is installed as \\\\.\\usbscan0"),
            std::string::npos)
      << again.out;
  CommandRun last = Lumora("uninstall --scanner 1");
  EXPECT_EQ(last.rc, 0) << last.out;
  EXPECT_NE(Lumora("emu 1 state").rc, 0) << "the second scanner still runs";
}

TEST_F(Scanners, AnUninstallLeavesAScannerItDidNotAttachRunningAndSaysHowToEndIt) {
  // Its server keeps no output of the test open.
  ASSERT_EQ(Lumora("emu attach 0 --background --quiet >/dev/null").rc, 0);
  // The scanner is already running when install comes, so install uses it without having attached
  // it. The uninstall below has to remember that difference and leave it running.
  CommandRun install = Lumora("install");
  ASSERT_EQ(install.rc, 0) << install.out;
  EXPECT_NE(install.out.find("scanner: already attached at \\\\.\\usbscan0"), std::string::npos);
  CommandRun uninstall = Lumora("uninstall");
  EXPECT_EQ(uninstall.rc, 0) << uninstall.out;
  EXPECT_NE(uninstall.out.find("scanner: the emulated scanner at \\\\.\\usbscan0 keeps running (lumora install did "
                               "not attach it); end it with: lumora emu 0 detach"),
            std::string::npos)
      << uninstall.out;
  EXPECT_EQ(Lumora("emu 0 state").rc, 0);
}

TEST_F(Scanners, InstallsAtTheSameMomentShareTheOneScannerTheFirstAttached) {
  // Only the first trial starts on an empty root. The later ones repeat the race with the device
  // installed and its scanner running.
  for (int trial = 0; trial < 3; ++trial) {
    SCOPED_TRACE(trial);
    // The async policy gives each install a thread of its own; the default policy could put one
    // off until get and run the two in turn.
    auto a = std::async(std::launch::async, [] { return Lumora("install"); });
    auto b = std::async(std::launch::async, [] { return Lumora("install"); });
    const CommandRun ra = a.get(), rb = b.get();
    ASSERT_EQ(ra.rc, 0) << ra.out;
    ASSERT_EQ(rb.rc, 0) << rb.out;
    const std::string both = ra.out + rb.out;
    // In trial 0 one install attaches the scanner and the other finds it, giving one line of each
    // kind; later both find it, giving 0 and 2. The two texts can be counted apart because neither
    // contains the other.
    EXPECT_EQ(Count(both, "scanner: attached at \\\\.\\usbscan0"), trial == 0 ? 1u : 0u) << both;
    EXPECT_EQ(Count(both, "scanner: already attached at \\\\.\\usbscan0"), trial == 0 ? 1u : 2u) << both;
    EXPECT_EQ(Count(both, "device: Orvane Lumora 5130, Image class instance 0000"), 2u) << both;
    EXPECT_EQ(Lumora("emu 0 state").rc, 0);
    // A race that registered the scanner twice would show as a second instance.
    EXPECT_EQ(Lumora("devices").out.find("0001"), std::string::npos);
  }
}

// A word for the shell that keeps every character of the text.
std::string ShellWord(const std::string& text) {
  std::string word = "'";
  // Inside single quotes the shell expands nothing, and only a single quote ends the word. Each
  // one is therefore written as a closing quote, an escaped quote and an opening quote: a'b
  // becomes 'a'\''b'.
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

TEST_F(Scanners, TheEmulatorStartsFromAFolderWhoseNameAShellWouldRun) {
  // The package in a folder whose name a shell command line would break at
  // the quote and run the command of.
  const fs::path built = fs::path(LUMORA_PROGRAM).parent_path();
  // The quote in the name would close a carelessly quoted word, and the shell would then run touch
  // y and leave a file y behind.
  const fs::path package = m_Root / "x'$(touch y)'";
  fs::create_directories(package);
  for (const auto& entry : fs::directory_iterator(built)) {
    const std::string name = entry.path().filename().string();
    // The two programs are real copies, because a link could lead a program that looks up its own
    // path back to the build folder, and the odd name would go untested.
    if (name == "lumora" || name == "lumora-emu") fs::copy_file(entry.path(), package / name);  // its own folder
    else fs::create_symlink(entry.path(), package / name);
  }
  const fs::path work = m_Root / "work";
  fs::create_directories(work);
  // The test quotes every path itself, so a file y can only come from a command line that lumora
  // builds.
  const std::string cmd = "cd " + ShellWord(work.string()) + " && LUMORA_SYSROOT=" + ShellWord(m_Root.string()) + " " +
                          ShellWord((package / "lumora").string()) + " install 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  // Reading ends only when every process holding the pipe has closed it, so a background scanner
  // that kept this output open would hang the test here.
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  EXPECT_EQ(pclose(p), 0) << out;
  EXPECT_NE(out.find("scanner: attached at \\\\.\\usbscan0 with the test chart in the feeder"), std::string::npos) << out;
  EXPECT_EQ(Lumora("emu 0 state").rc, 0);
  // The touch would create y in whatever folder its shell was running in, so each likely one is
  // checked.
  for (const fs::path& folder : {work, package, m_Root, fs::path(fs::current_path())}) {
    EXPECT_FALSE(fs::exists(folder / "y")) << "the folder's name ran as a command in " << folder;
  }
}

TEST_F(Scanners, TheFeederLoadedAgainGivesTheSamePagesASecondTime) {
  CommandRun install = Lumora("install");
  ASSERT_EQ(install.rc, 0) << install.out;
  const fs::path first = m_Root / "first", second = m_Root / "second";
  fs::create_directories(first);
  fs::create_directories(second);
  CommandRun one = Lumora("scan --source duplex --batch=page%d.bmp", first.string());
  ASSERT_EQ(one.rc, 0) << one.out;
  // The job emptied the feeder; the README's line loads it again.
  CommandRun empty = Lumora("scan --source duplex --batch=page%d.bmp", second.string());
  // The failed scan shows that the feeder is really empty, so the pages compared below come from
  // the newly loaded sheets.
  EXPECT_NE(empty.rc, 0);
  EXPECT_EQ(Lumora("emu 0 paper 0 3").rc, 0);
  CommandRun two = Lumora("scan --source duplex --batch=page%d.bmp", second.string());
  ASSERT_EQ(two.rc, 0) << two.out;
  ASSERT_TRUE(fs::exists(first / "page6.bmp"));
  // Three sheets give six pages. The seventh round checks that neither run wrote one more.
  for (int page = 1; page <= 7; ++page) {
    SCOPED_TRACE(page);
    const std::string name = "page" + std::to_string(page) + ".bmp";
    ASSERT_EQ(fs::exists(first / name), page <= 6);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of page data, as
    // EXPECT_EQ would.
    if (page <= 6) EXPECT_TRUE(lumora::test::ReadHostFile(first / name) == lumora::test::ReadHostFile(second / name));
    else EXPECT_FALSE(fs::exists(second / name));
  }
}

}  // namespace
