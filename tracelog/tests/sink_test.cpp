/*
 * Sends the same entries to the log file and to the outside sink, then compares the two byte for
 * byte. The sink module is installed, registered and told its output file before the settings are
 * made. Entries come from the main thread and then from a second one, one after the other, so both
 * outputs have a fixed order. Both are read back only after the settings have been released.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "lumora/sysroot.h"
#include "sysroot_fixture.h"
#include "trace_fixture.h"
#include "win/modules.h"

namespace {

constexpr const char* kLogPath = "C:\\Windows\\Temp\\both.log";
constexpr const char* kSinkPath = "C:\\Windows\\Temp\\sink.bin";

struct SinkRecord {
  DWORD pid;
  std::string bytes;  // as many as the length the sink was given
};

// A record is a 4-byte process id, a 4-byte length and that many bytes. With a length of 11 the
// next record starts 19 bytes further on.
std::vector<SinkRecord> ReadSink() {
  std::string raw = lumora::test::ReadHostFile(*lumora::HostPath(kSinkPath));
  std::vector<SinkRecord> out;
  for (size_t at = 0; at + 8 <= raw.size();) {
    DWORD pid, length;
    std::memcpy(&pid, raw.data() + at, 4);
    std::memcpy(&length, raw.data() + at + 4, 4);
    out.push_back({pid, raw.substr(at + 8, length)});
    at += 8 + length;
  }
  return out;
}

std::vector<std::string> FileEntriesWithLf() {
  std::string raw = lumora::test::ReadHostFile(*lumora::HostPath(kLogPath));
  std::string lf;
  for (size_t i = 0; i < raw.size(); ++i) {
    // The file has CR LF where the sink gets a bare LF, so only a CR right before an LF is
    // dropped.
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    lf += raw[i];
  }
  std::vector<std::string> entries;
  size_t start = 0;
  for (size_t nul = lf.find('\0'); nul != std::string::npos; start = nul + 1, nul = lf.find('\0', start)) {
    entries.push_back(lf.substr(start, nul - start + 1));  // with its NUL
  }
  return entries;
}

}  // namespace

TEST(TraceSink, ReceivesTheFileEntriesInOrderAlsoFromAnotherThread) {
  ASSERT_TRUE(lumora::InstallModule("C:\\Windows\\system32\\logsink.dll", LOGSINK_FILE));
  HMODULE sink = LoadLibraryA("C:\\Windows\\system32\\logsink.dll");
  ASSERT_NE(sink, nullptr);
  auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(sink, "DllRegisterServer"));
  ASSERT_EQ(reg(), S_OK);
  HKEY key = nullptr;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Orvane\\Lumora\\LogSink", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                  &key, nullptr);
  RegSetValueExA(key, "File", 0, REG_SZ, reinterpret_cast<const BYTE*>(kSinkPath),
                 static_cast<DWORD>(strlen(kSinkPath) + 1));
  RegCloseKey(key);

  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  tracetest::WriteTraceSettings(1, 0xF00000FF, LOGDEST_FILE | LOGDEST_SINK, kLogPath);
  {
    // This block ends before CoUninitialize, so the settings are given back while COM is still up
    // on this thread.
    tracetest::ScopedSettings settings;
    {
      // The inner scope makes the destructor write the exit line before the other thread starts,
      // which keeps it third.
      CHRESULT call("scanlib::Sunk", 0x10, nullptr, 0);
      call.Log().WriteLine("from the sink's thread");
    }
    std::thread([] {
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      // The temporary CLog is destroyed at the end of this statement, before its thread leaves
      // COM.
      CLog().WriteLine("from another thread");
      CoUninitialize();
    }).join();
  }
  CoUninitialize();

  auto entries = FileEntriesWithLf();
  auto records = ReadSink();
  // Equal counts must hold before the loop, which uses one index for both vectors.
  ASSERT_EQ(records.size(), entries.size());
  ASSERT_EQ(entries.size(), 4u);  // entry, line, exit, and the other thread's line
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(records[i].pid, GetCurrentProcessId());
    // The text with its NUL, then the one byte more that the length counts.
    EXPECT_EQ(records[i].bytes, entries[i] + std::string(1, '\0')) << i;
  }
  EXPECT_NE(records.back().bytes.find("from another thread"), std::string::npos);
}
