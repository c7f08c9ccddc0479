/*
 * Checks that debug text reaches an installed sink and that FormatMessageA produces system texts
 * in both buffer modes. The sink test replaces process-wide state, so it puts the previous sink
 * back before it ends.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win/debug.h"
#include "win/errors.h"
#include "win/memory.h"

TEST(OutputDebugString, ReachesTheInstalledSink) {
  std::vector<std::string> seen;
  // The lambda holds a reference to seen, so it must be uninstalled before the vector goes away.
  auto before = lumora::SetDebugSink([&](std::string_view t) { seen.emplace_back(t); });
  OutputDebugStringA("ZSC : ==> Start\n");
  OutputDebugStringW(u"wide \u00E9 \u4E2D");
  OutputDebugStringA(nullptr);
  lumora::SetDebugSink(before);
  OutputDebugStringA("not captured");
  // Two entries only: the null text is dropped before the sink, and the last call comes after the
  // restore.
  EXPECT_EQ(seen, (std::vector<std::string>{"ZSC : ==> Start\n", "wide \xE9 ?"}));
}

TEST(FormatMessage, SystemTextsEndInCrLf) {
  struct Case {
    DWORD code;
    const char* text;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
      {ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
      {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists.\r\n"},
      {static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS)), "No more data is available.\r\n"},
      {static_cast<DWORD>(E_FAIL), "Unspecified error\r\n"},
  };
  const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS;
  for (const auto& c : cases) {
    LPSTR text = nullptr;
    // Size 0 sets no minimum, so the function allocates what the text needs and text must be freed
    // below.
    DWORD n = FormatMessageA(flags, nullptr, c.code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                             reinterpret_cast<LPSTR>(&text), 0, nullptr);
    ASSERT_NE(text, nullptr) << c.code;
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(n, std::string(c.text).size());
    LocalFree(text);
  }
}

TEST(FormatMessage, CallerBufferAndUnknownCodes) {
  const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  char buf[64];
  EXPECT_EQ(FormatMessageA(flags, nullptr, ERROR_ACCESS_DENIED, 0, buf, sizeof buf, nullptr), 19u);
  EXPECT_STREQ(buf, "Access is denied.\r\n");
  EXPECT_EQ(FormatMessageA(flags, nullptr, ERROR_ACCESS_DENIED, 0, buf, 19, nullptr), 0u);  // no room for the NUL
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // A non-null start value, never dereferenced, so the null at the end proves that the failed call
  // cleared it.
  LPSTR text = reinterpret_cast<LPSTR>(0x1);
  EXPECT_EQ(FormatMessageA(flags | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, 0xDEAD, 0,
                           reinterpret_cast<LPSTR>(&text), 0, nullptr),
            0u);
  EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
  EXPECT_EQ(text, nullptr);
}
