/*
 * Checks the C-style stream and folder calls against a test root, mostly by writing through them
 * and reading the raw host bytes back, so that CR LF translation is visible. Text streams turn
 * each written newline into CR LF and undo it on reading, while ftell and fseek count bytes of the
 * file, not characters handed over. The tests also cover buffering until a flush, sharing between
 * streams, and the errno values of refused calls. Steps within a test build on the files left by
 * earlier steps, so their order matters.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sysroot_fixture.h"
#include "win/crt.h"
#include "win/files.h"

using lumora::test::ReadHostFile;
using lumora::test::TestRoot;
using lumora::test::WriteRootFile;

namespace {
// Goes through the host's path, past the stream layer under test, so the CRs stay in the result.
// The name needs the case the file was created with.
std::string HostTemp(const char* name) { return ReadHostFile(TestRoot() / "drive_c/Windows/Temp" / name); }
}  // namespace

TEST(TextStreams, WriteCrLfAndReadItBack) {
  struct Case {
    std::string written;
    // Raw bytes expected on the host. Each LF gains a CR whatever stands before it, so "cr\r\n"
    // becomes "cr\r\r\n", and a CR without an LF after it is left alone.
    std::string inFile;
  } cases[] = {
      {"line\n", "line\r\n"},
      {"a\nb\n\n", "a\r\nb\r\n\r\n"},
      {"\n\r", "\r\n\r"},
      {"cr\r\n", "cr\r\r\n"},
      {std::string("nul\0byte\n", 9), std::string("nul\0byte\r\n", 10)},
      {std::string(4095, 'x') + "\n", std::string(4095, 'x') + "\r\n"},  // CR LF across the read buffer's end
  };
  for (const auto& c : cases) {
    FILE* f = win_fopen("C:\\Windows\\Temp\\t.log", "w");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(c.written.data(), 1, c.written.size(), f), c.written.size());
    // Told before fclose, so the added CRs must count at once: "a\nb\n\n" is 5 characters written
    // but position 8.
    EXPECT_EQ(ftell(f), static_cast<long>(c.inFile.size()));  // byte offsets in the file
    fclose(f);
    EXPECT_EQ(HostTemp("t.log"), c.inFile);

    // The name differs from the created one in case only and must reach the same file. The "t"
    // asks for text mode outright.
    f = win_fopen("C:\\Windows\\Temp\\T.LOG", "rt");
    ASSERT_NE(f, nullptr);
    // Larger than the longest case, 4097 bytes in the file, so a single fread runs into the end
    // and feof must be set after it.
    std::string buf(8192, '\0');
    buf.resize(fread(buf.data(), 1, buf.size(), f));
    EXPECT_EQ(buf, c.written);
    EXPECT_TRUE(feof(f));
    fclose(f);
  }
}

TEST(TextStreams, AppendSeekTellAndLines) {
  // The stream is closed and reopened for each line: the first pass creates the file, the second
  // must add to it rather than replace it.
  for (const char* line : {"first entry\n", "second entry\n"}) {
    FILE* f = win_fopen("C:\\Windows\\Temp\\setup.log", "a");
    ASSERT_NE(f, nullptr);
    fprintf(f, "%s", line);
    fclose(f);
  }
  EXPECT_EQ(HostTemp("setup.log"), "first entry\r\nsecond entry\r\n");

  // The logger's stream: append with reading, shared, the size told at the end.
  FILE* f = _fsopen("C:\\Windows\\Temp\\setup.log", "a+", _SH_DENYNO);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(fseek(f, 0, SEEK_END), 0);
  // 13 bytes for "first entry" with its CR LF and 14 for "second entry" with its own.
  EXPECT_EQ(ftell(f), 27);
  FILE* reader = win_fopen("C:\\Windows\\Temp\\setup.log", "r");
  ASSERT_NE(reader, nullptr);  // deny-none lets both in
  // 27 - 14 = 13, the first byte of the second line.
  ASSERT_EQ(fseek(reader, -14, SEEK_END), 0);
  char line[64];
  ASSERT_NE(fgets(line, sizeof line, reader), nullptr);
  EXPECT_STREQ(line, "second entry\n");
  EXPECT_EQ(ftell(reader), 27);
  EXPECT_EQ(fgets(line, sizeof line, reader), nullptr);
  EXPECT_TRUE(feof(reader));
  // A seek also clears the end-of-file state that the failed fgets has just left on the reader.
  ASSERT_EQ(fseek(reader, 0, SEEK_SET), 0);
  ASSERT_NE(fgets(line, sizeof line, reader), nullptr);
  EXPECT_STREQ(line, "first entry\n");
  EXPECT_EQ(ftell(reader), 13);
  fclose(reader);
  fputs("third\n", f);
  // 27 + 7, since "third\n" takes seven bytes in the file; the position is right even before the
  // text is flushed.
  EXPECT_EQ(ftell(f), 34);
  fclose(f);
  EXPECT_EQ(HostTemp("setup.log"), "first entry\r\nsecond entry\r\nthird\r\n");

  // Update without truncation writes over the bytes at the position.
  f = win_fopen("C:\\Windows\\Temp\\setup.log", "r+");
  ASSERT_NE(f, nullptr);
  // Byte 6 is the "e" of "entry". Five letters replace five, so the CR LF behind them and the
  // later lines keep their places.
  fseek(f, 6, SEEK_SET);
  fputs("ENTRY", f);
  fclose(f);
  EXPECT_EQ(HostTemp("setup.log"), "first ENTRY\r\nsecond entry\r\nthird\r\n");
}

TEST(TextStreams, HoldWrittenTextUntilFlushed) {
  FILE* f = win_fopen("C:\\Windows\\Temp\\held.log", "a");
  ASSERT_NE(f, nullptr);
  fputs("one\ntwo", f);
  EXPECT_EQ(ftell(f), 8);  // the CR the held newline gains counts
  // Opening has created the file, but the text is still in the stream's buffer.
  EXPECT_EQ(HostTemp("held.log"), "");
  ASSERT_EQ(fflush(f), 0);
  EXPECT_EQ(HostTemp("held.log"), "one\r\ntwo");
  // A full buffer goes out by itself.
  std::string lines;
  for (int n = 0; n < 1000; ++n) lines += "0123456789\n";
  // The 1000 lines come to 12000 bytes with their CRs, and nothing flushes them here. Finding over
  // 4000 bytes on the host before fclose shows that the buffer empties itself.
  for (int n = 0; n < 1000; ++n) fputs("0123456789\n", f);
  EXPECT_GT(HostTemp("held.log").size(), 4000u);
  fclose(f);
  std::string inFile = lines;
  // After the insert the LF stands at at + 1, so the search resumes at at + 2. A step of one would
  // find the same LF again and never end.
  for (std::size_t at = 0; (at = inFile.find('\n', at)) != std::string::npos; at += 2) inFile.insert(at, 1, '\r');
  EXPECT_EQ(HostTemp("held.log"), "one\r\ntwo" + inFile);
}

TEST(TextStreams, LinesOfConcurrentWritersStayWhole) {
  // Each writer writes a line as the set-up logger does: the text, then its
  // newline, then fflush; every line must reach the shared file in one piece.
  constexpr int kWriters = 8, kLines = 150;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([w] {
      // A stream per thread, opened for append on one file; deny-none is what lets the eight be
      // open together.
      FILE* f = _fsopen("C:\\Windows\\Temp\\shared.log", "a+", _SH_DENYNO);
      if (!f) {
        ADD_FAILURE() << "writer " << w << " not opened: " << std::strerror(errno);
        return;
      }
      for (int n = 0; n < kLines; ++n) {
        const std::string text = "writer " + std::to_string(w) + " line " + std::to_string(n) + " " + std::string(40, 'x');
        fwrite(text.data(), 1, text.size(), f);
        fputc('\n', f);
        // Text and newline are separate calls but are held together until this flush, so the line
        // goes out whole, and at the end of the file as it then is.
        fflush(f);
      }
      fclose(f);
    });
  }
  // The writers close their streams before they end, so nothing is still buffered when the file is
  // read.
  for (auto& t : writers) t.join();
  std::istringstream in(HostTemp("shared.log"));
  std::set<std::pair<int, int>> seen;
  // getline drops the LF only, which is why the expected line below ends in CR.
  for (std::string line; std::getline(in, line);) {
    int w = -1, n = -1;
    char tail[64] = {};
    ASSERT_EQ(std::sscanf(line.c_str(), "writer %d line %d %63s", &w, &n, tail), 3) << line;
    EXPECT_EQ(line, "writer " + std::to_string(w) + " line " + std::to_string(n) + " " + std::string(40, 'x') + "\r");
    // A pair met twice fails here, and a lost one makes the count below fall short of 8 * 150 =
    // 1200.
    EXPECT_TRUE(seen.insert({w, n}).second) << line;
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kWriters * kLines));
}

TEST(TextStreams, TellAndSeekBackAcrossBufferFills) {
  // Lines of many lengths, so CR LFs fall on both sides of each buffer fill.
  std::string file;
  std::vector<std::string> lines;
  for (int n = 0; file.size() < 20000; ++n) {
    lines.push_back(std::string(static_cast<std::size_t>(n * 37 % 211), static_cast<char>('a' + n % 26)));
    file += lines.back() + "\r\n";
  }
  WriteRootFile("drive_c/Windows/Temp/lines.log", file);
  FILE* f = win_fopen("C:\\Windows\\Temp\\lines.log", "r");
  ASSERT_NE(f, nullptr);
  std::vector<long> starts;
  std::string buf(512, '\0');
  long expected = 0;
  for (const std::string& line : lines) {
    // Asked before each read, while the stream may have buffered far beyond this line; the answer
    // must be where the caller is, not how far the file has been read.
    ASSERT_EQ(ftell(f), expected);
    starts.push_back(expected);
    ASSERT_NE(fgets(buf.data(), static_cast<int>(buf.size()), f), nullptr);
    ASSERT_EQ(std::string(buf.c_str()), line + "\n");
    // fgets hands back one newline, but the line ended in two bytes.
    expected += static_cast<long>(line.size()) + 2;
  }
  // Jumps back from the end, on to the last line, back to the first and into the middle, so seeks
  // go both ways. Lines take at most 212 bytes, so there are more than 18 of them.
  for (std::size_t i : {std::size_t{17}, lines.size() - 1, std::size_t{0}, lines.size() / 2}) {
    ASSERT_EQ(fseek(f, starts[i], SEEK_SET), 0);
    ASSERT_NE(fgets(buf.data(), static_cast<int>(buf.size()), f), nullptr);
    EXPECT_EQ(std::string(buf.c_str()), lines[i] + "\n") << i;
    EXPECT_EQ(ftell(f), starts[i] + static_cast<long>(lines[i].size()) + 2);
  }
  fclose(f);
}

// Both freads below return fewer bytes than asked; only feof and ferror tell the end of the data
// from a refused read.
TEST(BinaryStreams, UnchangedAndEndToldFromError) {
  FILE* f = win_fopen("C:\\Windows\\Temp\\raw.bin", "wb");
  ASSERT_NE(f, nullptr);
  fwrite("a\nb\r\n", 1, 5, f);
  fclose(f);
  EXPECT_EQ(HostTemp("raw.bin"), "a\nb\r\n");

  f = win_fopen("C:\\Windows\\Temp\\raw.bin", "rb");
  char buf[16];
  EXPECT_EQ(fread(buf, 1, sizeof buf, f), 5u);  // a short read at the end
  EXPECT_TRUE(feof(f));
  EXPECT_FALSE(ferror(f));
  fclose(f);

  f = win_fopen("C:\\Windows\\Temp\\raw.bin", "wb");
  EXPECT_EQ(fread(buf, 1, sizeof buf, f), 0u);  // reading a write-only stream is an error
  EXPECT_TRUE(ferror(f));
  EXPECT_FALSE(feof(f));
  fclose(f);
}

TEST(Streams, OpenFailuresSetErrno) {
  struct Case {
    const char* path;
    const char* mode;
    int error;
  } cases[] = {
      {"C:\\Windows\\Temp\\missing.txt", "r", ENOENT},
      {"C:\\NoFolder\\x.txt", "w", ENOENT},
      {"C:\\Windows\\Temp\\x.txt", "q", EINVAL},
      {"C:\\Windows\\Temp", "r", EACCES},
  };
  for (const auto& c : cases) {
    // Cleared so that a value left by the row before cannot pass for this one's.
    errno = 0;
    EXPECT_EQ(win_fopen(c.path, c.mode), nullptr) << c.path;
    EXPECT_EQ(errno, c.error) << c.path;
  }
  // A stream that denies writing keeps writers out, in this process and others.
  FILE* f = _fsopen("C:\\Windows\\Temp\\locked.txt", "w", _SH_DENYWR);
  ASSERT_NE(f, nullptr);
  errno = 0;
  // Append needs write access, which the open stream denies; the sharing conflict comes out as
  // EACCES.
  EXPECT_EQ(win_fopen("C:\\Windows\\Temp\\locked.txt", "a"), nullptr);
  EXPECT_EQ(errno, EACCES);
  FILE* r = win_fopen("C:\\Windows\\Temp\\locked.txt", "r");
  EXPECT_NE(r, nullptr);  // reading is shared, and the reader denies nothing
  if (r) fclose(r);
  fclose(f);
}

// Names match without regard to case, so Mig, mig and MIG are one folder. Each step relies on the
// one before: the folder is made, filled, refused removal while it holds f.txt, emptied and then
// removed.
TEST(CrtFolders, MkdirRmdirRemoveWithErrno) {
  EXPECT_EQ(_mkdir("C:\\Windows\\Temp\\Mig"), 0);
  EXPECT_EQ(_mkdir("C:\\Windows\\Temp\\mig"), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(_mkdir("C:\\Windows\\Temp\\a\\b"), -1);
  EXPECT_EQ(errno, ENOENT);
  WriteRootFile("drive_c/Windows/Temp/Mig/f.txt", "x");
  EXPECT_EQ(_rmdir("C:\\Windows\\Temp\\MIG"), -1);
  EXPECT_EQ(errno, ENOTEMPTY);
  // win_remove takes files only. A folder is EACCES, whether or not it holds anything being beside
  // the point here.
  EXPECT_EQ(win_remove("C:\\Windows\\Temp\\mig"), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(win_remove("C:\\Windows\\Temp\\MIG\\F.TXT"), 0);
  EXPECT_EQ(win_remove("C:\\Windows\\Temp\\MIG\\F.TXT"), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(_rmdir("C:\\Windows\\Temp\\mig"), 0);
  EXPECT_EQ(_rmdir("C:\\Windows\\Temp\\mig"), -1);
  EXPECT_EQ(errno, ENOENT);
}
