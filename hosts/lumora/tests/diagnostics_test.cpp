// The diagnostic traces of a scan as support switches them on: every file
// they write inside the system root, the trace log's entries handed to the
// log sink the install registered, and the modules' file versions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "command_run.h"
#include "own_root.h"
#include "win/registry.h"
#include "win/resources.h"

namespace {

namespace fs = std::filesystem;
using lumoratest::CommandRun;
using lumoratest::Lumora;

// Both ids serve as registry subkey names: the first test writes the same three trace values under
// each of them.
constexpr const char* kDriverClass = "{B7EA281C-B777-4BC6-B952-5D5011DDAAA6}";
constexpr const char* kScannerClass = "{8A3B5E10-2C44-4D1B-9F0E-5130A0000001}";

// Creates the key when it is missing, so a test can switch on settings that nothing has written
// yet. A failed ASSERT leaves only this function: the test counts as failed, but its caller runs
// on.
void SetDword(const std::string& path, const char* name, DWORD value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
}

// Keeps every byte, the NULs and CR LFs included, because both entry parsers depend on them. A
// file that cannot be opened gives an empty string, so a missing log shows up as a failed check
// and not as an exception.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Collects regular files at any depth, not the folders themselves. A folder that does not exist
// gives an empty set, so a before and after comparison also works when nothing was ever written
// there.
std::set<fs::path> FilesBelow(const fs::path& dir) {
  std::set<fs::path> files;
  std::error_code ec;
  // The error code forms are used so that an error ends the walk, with the files found so far,
  // instead of throwing.
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec)) files.insert(it->path());
  }
  return files;
}

// The log sink's file: per call the writer's process id and the length it
// gave (u32 each), then that many bytes of the entry.
std::vector<std::string> SinkEntries(const std::string& bytes) {
  std::vector<std::string> entries;
  // Stops when fewer than 8 bytes remain, too few for a header. A first record of length 5 has its
  // text at bytes 8 to 12, and the next header starts at 13.
  for (std::size_t at = 0; at + 8 <= bytes.size();) {
    std::uint32_t length = 0;
    // Copied rather than read through a pointer, since an odd length leaves the next header
    // unaligned. The process id in the first four bytes is skipped: only the texts are compared.
    std::memcpy(&length, bytes.data() + at + 4, 4);
    at += 8;
    // The header is known to fit, so the subtraction cannot wrap below zero. A record cut short
    // ends the parse and keeps the entries before it.
    if (length > bytes.size() - at) break;
    const std::string record = bytes.substr(at, length);
    // Drops the NUL and what follows it, to match the form FileEntries returns; without a NUL the
    // whole record is kept.
    entries.push_back(record.substr(0, record.find('\0')));
    at += length;
  }
  return entries;
}

// The trace log's file: entries that each end with their NUL, lines with CR LF.
std::vector<std::string> FileEntries(std::string text) {
  std::string lf;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Drops a CR only when an LF follows, so "a\r\nb" becomes "a\nb" and a lone CR stays.
    // SinkEntries converts nothing, so the two lists can only be equal if the file's line ends are
    // reduced here.
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += text[i];
  }
  std::vector<std::string> entries;
  // Text after the last NUL is not returned: "a", NUL, "b", NUL, "c" gives "a" and "b".
  for (std::size_t at = 0, nul; (nul = lf.find('\0', at)) != std::string::npos; at = nul + 1) {
    entries.push_back(lf.substr(at, nul - at));
  }
  return entries;
}

using Diagnostics = lumoratest::OwnRoot;

TEST_F(Diagnostics, ATracedScanWritesOnlyInsideTheRootAndEveryEntryReachesTheLogSink) {
  CommandRun install = Lumora("install");
  ASSERT_EQ(install.rc, 0) << install.out;
  EXPECT_NE(install.out.find("log sink: C:\\Windows\\system32\\logsink.dll records to C:\\Windows\\Temp\\logsink.dat"),
            std::string::npos)
      << install.out;
  // Every trace on; the device trace without a folder of its own.
  for (const char* owner : {kDriverClass, kScannerClass}) {
    const std::string key = std::string("Software\\Orvane\\Lumora\\Nuvaro\\") + owner;
    SetDword(key, "LogEnabled", 1);
    SetDword(key, "LogLevel", 0xF00000FF);
    SetDword(key, "LogDestination", 5);  // the file and the log sink
  }
  SetDword("SOFTWARE\\_ZEM", "DebugIsEnable", 1);
  SetDword("SOFTWARE\\_ZEM", "DebugMode", 2);
  const fs::path program = fs::canonical(LUMORA_PROGRAM);
  // The scan runs with this as its current folder, so a trace file opened by a bare relative name
  // would land here and break the check for page.bmp alone.
  const fs::path work = m_Previous / "diagnostics-work";
  fs::create_directories(work);
  // Earlier runs may have left files here, so the test compares the set before and after the scan
  // and does not expect it to be empty.
  const auto besideProgram = FilesBelow(program.parent_path() / "Log");
  const auto rootBefore = FilesBelow(m_Root);

  CommandRun scan = Lumora("scan -o page.bmp", work.string());
  ASSERT_EQ(scan.rc, 0) << scan.out;

  EXPECT_EQ(FilesBelow(program.parent_path() / "Log"), besideProgram);
  EXPECT_EQ(FilesBelow(work), std::set<fs::path>{work / "page.bmp"});
  // Gathered only for the failure message below, to show where the device trace went if it is not
  // in its expected folder.
  std::vector<fs::path> made;
  for (const fs::path& f : FilesBelow(m_Root)) {
    if (!rootBefore.count(f)) made.push_back(fs::relative(f, m_Root));
  }
  const fs::path deviceLog = m_Root / "drive_c/Windows/system32/Log";
  const auto deviceLogs = FilesBelow(deviceLog);
  // Has to be an ASSERT: the next check dereferences the first element of the set.
  ASSERT_EQ(deviceLogs.size(), 1u) << "new in the root: " << testing::PrintToString(made);
  EXPECT_NE(ReadFile(*deviceLogs.begin()).find("#### Start ####"), std::string::npos);

  const std::string log = ReadFile(m_Root / "drive_c/Windows/Temp/nuvaro.log");
  EXPECT_NE(log.find("Module: C:\\Windows\\system32\\imgdrv.dll, Version: 1.0.0.0\r\n"), std::string::npos);
  EXPECT_NE(log.find("(C:\\Windows\\system32\\lumora.exe)"), std::string::npos);
  EXPECT_EQ(log.find("Z:\\"), std::string::npos) << "a host path in the trace";
  std::vector<std::string> entries = FileEntries(log);
  // Keeps the comparison below from passing on two empty lists, as when neither log was written.
  ASSERT_GT(entries.size(), 10u);
  // The scan thread and the caller's thread each commit to both places in
  // turn, so the two orders may interleave differently; the entries are the same.
  std::vector<std::string> sunk = SinkEntries(ReadFile(m_Root / "drive_c/Windows/Temp/logsink.dat"));
  // Sorting removes the order but keeps duplicates, so an entry written twice in one place and
  // once in the other still fails.
  std::sort(entries.begin(), entries.end());
  std::sort(sunk.begin(), sunk.end());
  EXPECT_TRUE(sunk == entries) << sunk.size() << " entries in the sink, " << entries.size() << " in the file";
}

TEST_F(Diagnostics, EveryModuleOfThePackageCarriesItsFileVersion) {
  CommandRun install = Lumora("install");
  ASSERT_EQ(install.rc, 0) << install.out;
  const struct {
    const char* file;
    const char* version;
  } kModules[] = {
      {"C:\\Windows\\system32\\scanlib.dll", "1.0.0.0"},
      {"C:\\Windows\\system32\\imgdrv.dll", "1.0.0.0"},
      {"C:\\Windows\\system32\\devsetup.dll", "1.0.0.0"},
      {"C:\\Windows\\system32\\migrate.dll", "1.0.0.0"},
      {"C:\\Windows\\system32\\devcatalog.dll", "1.0.3.12"},
      {"C:\\Program Files\\Orvane\\Lumora\\evtlaunch.exe", "1.0.0.0"},
      {"C:\\Program Files\\Orvane\\Lumora\\btnpanel.exe", "1.0.0.0"},
      {"C:\\Program Files\\Orvane\\Lumora\\BtnSwitch.exe", "1.0.0.0"},
      {"C:\\Program Files\\Orvane\\Lumora\\LcdView.exe", "1.0.0.0"},
      {"C:\\Program Files\\Orvane\\Lumora\\dsregtool.exe", "1.0.0.0"},
  };
  for (const auto& m : kModules) {
    SCOPED_TRACE(m.file);
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(m.file, &handle);
    ASSERT_GT(size, 0u) << GetLastError();
    // Must live as long as fixed is used, because VerQueryValueA returns a pointer into this
    // buffer.
    std::vector<BYTE> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(m.file, 0, size, info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<LPVOID*>(&fixed), &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    const std::string version = std::to_string(fixed->dwFileVersionMS >> 16) + "." +
                                std::to_string(fixed->dwFileVersionMS & 0xFFFF) + "." +
                                std::to_string(fixed->dwFileVersionLS >> 16) + "." +
                                std::to_string(fixed->dwFileVersionLS & 0xFFFF);
    EXPECT_EQ(version, m.version);
  }
}

}  // namespace
