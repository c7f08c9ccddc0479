// The test program's own compiled resources: string tables by language,
// RCDATA, named types, the dialog template and the version resource.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "resource.h"
#include "windows.h"

namespace lumora::test {
namespace {

// Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty string, which
// the table in FindResourceByIdNameAndType takes as "not found".
std::string FileBytes(const char* name) {
  std::ifstream in(std::string(MODULE_TEST_DATA) + "/" + name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string ResourceBytes(HMODULE h, HRSRC r) {
  HGLOBAL g = LoadResource(h, r);
  return g ? std::string(static_cast<const char*>(LockResource(g)), SizeofResource(h, r)) : std::string("<none>");
}

class ResourceTest : public testing::Test {
 protected:
  // Runs even when an ASSERT ends a test early, so a language set by one test does not reach the
  // next.
  void TearDown() override { SetUserDefaultLangID(0x0409); }
};

// The language is chosen for a whole block, not for one string. String 17 is in block 17 / 16 + 1
// = 2, which German lacks, so English answers. String 2 is in block 1, which German has, so the
// search ends there with an empty text.
TEST_F(ResourceTest, LoadStringPicksTheUserLanguageAndCutsToTheBuffer) {
  struct Case {
    LANGID language;
    UINT id;
    int size;
    const char* text;
    int result;
  } cases[] = {
      {0x0409, IDS_HELLO, 64, "Hello", 5},
      {0x0407, IDS_HELLO, 64, "Hallo", 5},
      {0x0807, IDS_HELLO, 64, "Hallo", 5},            // another German: the first German table
      {0x040c, IDS_HELLO, 64, "Hello", 5},            // no French: US English
      {0x0407, IDS_LAST, 64, "Seventeen", 9},         // the German table has no block 2
      {0x0407, IDS_SIZE, 64, "", 0},                  // its block 1 lacks the string
      {0x0409, IDS_SIZE, 64, "Gr\xf6\xdf" "e \x80 5", 9},  // converted to 1252
      {0x0409, IDS_QUOTE, 64, "Say \"hi\"\tnow", 12},
      {0x0409, IDS_HELLO, 4, "Hel", 3},
      {0x0409, IDS_HELLO, 1, "", 0},
      {0x0409, IDS_EMPTY, 64, "", 0},
      {0x0409, 999, 64, "", 0},
  };
  for (const auto& c : cases) {
    SetUserDefaultLangID(c.language);
    EXPECT_EQ(GetUserDefaultLangID(), c.language);
    char buf[64];
    // The fill proves that LoadStringA writes the terminator itself, also for a missing string
    // with result 0.
    std::memset(buf, 'x', sizeof buf);
    // A null module means the program itself. The result counts characters without the terminator:
    // size 4 leaves room for "Hel" and gives 3.
    EXPECT_EQ(LoadStringA(nullptr, c.id, buf, c.size), c.result) << c.id << " " << c.language;
    EXPECT_STREQ(buf, c.text) << c.id << " " << c.language;
  }

  WCHAR wide[8];
  // The size counts WCHARs, not bytes: 8 hold the five letters and the terminator.
  EXPECT_EQ(LoadStringW(GetModuleHandleA(nullptr), IDS_HELLO, wide, 8), 5);
  EXPECT_EQ(std::u16string(wide), u"Hello");
  const WCHAR* inPlace = nullptr;
  // With size 0 the buffer argument is the address of a pointer, which is set to the text inside
  // the resource. That text has no terminator of its own, so the length 5 must be used to read it.
  EXPECT_EQ(LoadStringW(nullptr, IDS_HELLO, reinterpret_cast<LPWSTR>(&inPlace), 0), 5);
  ASSERT_NE(inPlace, nullptr);
  EXPECT_EQ(std::u16string(inPlace, 5), u"Hello");
}

TEST_F(ResourceTest, StringBlocksAreFoundByLanguageAndWalkedByTheCaller) {
  // String n is entry n % 16 of block n / 16 + 1, so IDS_HELLO is entry 1 of block 1.
  HRSRC block = FindResourceExA(nullptr, RT_STRING, MAKEINTRESOURCEA(IDS_HELLO / 16 + 1), MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN));
  ASSERT_NE(block, nullptr);
  std::string bytes = ResourceBytes(nullptr, block);
  ASSERT_EQ(bytes.size(), 2u * 16 + 2 * 5);  // 16 counts and "Hallo"
  EXPECT_EQ(bytes.substr(0, 4), std::string("\0\0\5\0", 4));  // entry 0 empty, entry 1 of 5
  // Two bytes of count for entry 0 and two for entry 1 come first, so the text starts at byte 4.
  EXPECT_EQ(bytes[4], 'H');
}

// "#200" is the text form of id 200, and names and types match in either case. An unknown type has
// its own error, distinct from an unknown name within a known type.
TEST_F(ResourceTest, FindResourceByIdNameAndType) {
  const std::string profile = FileBytes("profile.bin");
  struct Case {
    LPCSTR name;
    LPCSTR type;
    std::string bytes;  // empty: not found with `error`
    DWORD error;
  } cases[] = {
      {MAKEINTRESOURCEA(IDR_PROFILE), RT_RCDATA, profile, 0},
      {"#200", RT_RCDATA, profile, 0},
      {"kqql5130", RT_RCDATA, profile, 0},
      {"KQQL5130", MAKEINTRESOURCEA(10), profile, 0},
      {MAKEINTRESOURCEA(IDR_INLINE), RT_RCDATA, std::string("\x34\x12\xEF\xCD\xAB\x89" "abc\0", 10), 0},
      {MAKEINTRESOURCEA(IDR_REGISTRY), "REGISTRY", FileBytes("scanner.rgs"), 0},
      {MAKEINTRESOURCEA(IDR_REGISTRY), "registry", FileBytes("scanner.rgs"), 0},
      {MAKEINTRESOURCEA(1), "TYPELIB", FileBytes("scanner.tlb"), 0},
      {MAKEINTRESOURCEA(999), RT_RCDATA, "", ERROR_RESOURCE_NAME_NOT_FOUND},
      {"kqql9999", RT_RCDATA, "", ERROR_RESOURCE_NAME_NOT_FOUND},
      {MAKEINTRESOURCEA(1), "NOSUCHTYPE", "", ERROR_RESOURCE_TYPE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    // Cleared so that an old error code cannot satisfy the check below.
    SetLastError(0);
    HRSRC r = FindResourceA(nullptr, c.name, c.type);
    if (c.bytes.empty()) {
      EXPECT_EQ(r, nullptr);
      EXPECT_EQ(GetLastError(), c.error);
      continue;
    }
    ASSERT_NE(r, nullptr) << GetLastError();
    EXPECT_EQ(ResourceBytes(nullptr, r), c.bytes);
    // The data must start at a multiple of 8, so a caller can read structures straight from the
    // locked pointer.
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(LockResource(LoadResource(nullptr, r))) % 8, 0u);
  }
  EXPECT_NE(FindResourceW(nullptr, u"KqQl5130", MAKEINTRESOURCEW(10)), nullptr);
  // A resource handle belongs to its module.
  HRSRC r = FindResourceA(nullptr, MAKEINTRESOURCEA(IDR_PROFILE), RT_RCDATA);
  EXPECT_EQ(LoadResource(GetModuleHandleA("kernel32"), r), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);
  // FreeResource returns FALSE on success.
  EXPECT_FALSE(FreeResource(LoadResource(nullptr, r)));
}

// Reads the extended dialog template the compiler writes.
class TemplateReader {
 public:
  // Only a reference is kept, so the string must outlive the reader; a temporary would leave it
  // dangling.
  explicit TemplateReader(const std::string& bytes) : m_bytes(bytes) {}
  // Past the end this gives 0 but still moves on. Text() therefore stops on a cut template, and
  // the overrun shows in Offset().
  WORD Word() {
    WORD v = 0;
    if (m_at + 2 <= m_bytes.size()) std::memcpy(&v, m_bytes.data() + m_at, 2);
    m_at += 2;
    return v;
  }
  DWORD Dword() {
    // The low word is read in its own statement because the operands of | have no fixed order.
    // Words 0x0000 and 0x8000 give 0x80000000.
    DWORD lo = Word();
    return lo | (static_cast<DWORD>(Word()) << 16);
  }
  std::u16string Text() {
    std::u16string s;
    // The closing zero is consumed too, so an empty text takes one word.
    for (WORD c = Word(); c; c = Word()) s += static_cast<char16_t>(c);
    return s;
  }
  // A text, or "#n" for an ordinal.
  std::u16string TextOrOrdinal() {
    // 0xFFFF announces an ordinal in the next word: 0xFFFF, 0x0080 gives "#128". Peek leaves the
    // position alone, so a text is still read from its first character.
    if (Peek() == 0xFFFF) {
      Word();
      std::string n = "#" + std::to_string(Word());
      return std::u16string(n.begin(), n.end());
    }
    return Text();
  }
  // Rounds up to a multiple of 4, counted from the start of the template: 22 becomes 24, and 24
  // stays.
  void Align4() { m_at = (m_at + 3) & ~std::size_t{3}; }
  std::size_t Offset() const { return m_at; }

 private:
  WORD Peek() {
    std::size_t at = m_at;
    WORD v = Word();
    m_at = at;
    return v;
  }
  const std::string& m_bytes;
  std::size_t m_at = 0;
};

TEST_F(ResourceTest, DialogTemplateHasTheExtendedLayout) {
  constexpr DWORD WS_POPUP = 0x80000000, WS_CHILD = 0x40000000, WS_VISIBLE = 0x10000000, WS_CAPTION = 0x00C00000,
                  WS_BORDER = 0x00800000, WS_SYSMENU = 0x00080000, WS_GROUP = 0x00020000, WS_TABSTOP = 0x00010000,
                  DS_SETFONT = 0x40, DS_MODALFRAME = 0x80;
  HRSRC r = FindResourceA(nullptr, MAKEINTRESOURCEA(IDD_PANEL), RT_DIALOG);
  ASSERT_NE(r, nullptr);
  std::string bytes = ResourceBytes(nullptr, r);
  TemplateReader t(bytes);
  EXPECT_EQ(t.Word(), 1);       // dlgVer
  EXPECT_EQ(t.Word(), 0xFFFF);  // signature
  EXPECT_EQ(t.Dword(), 0u);     // helpID
  EXPECT_EQ(t.Dword(), 0u);     // exStyle
  EXPECT_EQ(t.Dword(), DS_MODALFRAME | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_SETFONT);
  EXPECT_EQ(t.Word(), 6);  // controls
  // Position and size: x 0, y 0, width 364, height 83.
  for (WORD v : {0, 0, 364, 83}) EXPECT_EQ(t.Word(), v);
  EXPECT_EQ(t.TextOrOrdinal(), u"");  // menu
  EXPECT_EQ(t.TextOrOrdinal(), u"KQQLPanelEcho");
  EXPECT_EQ(t.Text(), u"Panel Echo");
  // The font fields are in the template because the style has DS_SETFONT; without that bit the
  // controls would follow the title.
  EXPECT_EQ(t.Word(), 8);  // point size
  EXPECT_EQ(t.Word(), 0);  // weight
  EXPECT_EQ(t.Word(), 0x0100);  // italic 0, charset 1
  EXPECT_EQ(t.Text(), u"MS Sans Serif");

  // Class ordinals 128, 129 and 130 are the predefined Button, Edit and Static classes. In the
  // last row the title "#128" is a resource id instead, the value of IDI_APP.
  struct Control {
    DWORD id;
    DWORD style;
    WORD x, y, cx, cy;
    std::u16string windowClass, title;
  } controls[] = {
      {1, WS_CHILD | WS_VISIBLE | WS_TABSTOP | 0x1, 307, 7, 50, 14, u"#128", u"OK"},
      {2, WS_CHILD | WS_VISIBLE, 307, 23, 50, 14, u"#128", u"Cancel"},
      {IDC_TEXT, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | 0x4 | 0x800, 7, 7, 290, 69, u"#129", u""},
      {IDC_ENABLE, WS_CHILD | WS_VISIBLE | WS_GROUP | 0x9, 7, 80, 50, 10, u"#128", u"Enable"},
      {0xFFFFFFFF, WS_CHILD | WS_VISIBLE | WS_GROUP, 7, 90, 40, 8, u"#130", u"Label"},
      {0xFFFFFFFF, WS_CHILD | WS_VISIBLE | 0x3, 7, 100, 0, 0, u"#130", u"#128"},
  };
  for (const auto& c : controls) {
    // Each control starts on a 4-byte boundary, but no padding follows the last one. Aligning here
    // and not at the loop's end lets the final offset equal the size.
    t.Align4();
    EXPECT_EQ(t.Offset() % 4, 0u);
    EXPECT_EQ(t.Dword(), 0u);  // helpID
    EXPECT_EQ(t.Dword(), 0u);  // exStyle
    EXPECT_EQ(t.Dword(), c.style) << c.id;
    for (WORD v : {c.x, c.y, c.cx, c.cy}) EXPECT_EQ(t.Word(), v) << c.id;
    EXPECT_EQ(t.Dword(), c.id);
    EXPECT_EQ(t.TextOrOrdinal(), c.windowClass) << c.id;
    EXPECT_EQ(t.TextOrOrdinal(), c.title) << c.id;
    EXPECT_EQ(t.Word(), 0);  // extra data
  }
  // Since reads past the end still advance, this catches both leftover bytes and a template that
  // is too short.
  EXPECT_EQ(t.Offset(), bytes.size());
}

TEST_F(ResourceTest, VersionResourceCarriesTheFixedFileInfo) {
  HRSRC r = FindResourceA(nullptr, MAKEINTRESOURCEA(1), RT_VERSION);
  ASSERT_NE(r, nullptr);
  std::string bytes = ResourceBytes(nullptr, r);
  // The fixed part starts at 40: three header words take 6 bytes, "VS_VERSION_INFO" with its
  // terminator takes 32, and 38 is padded to a multiple of 4.
  ASSERT_GE(bytes.size(), 40u + sizeof(VS_FIXEDFILEINFO));
  WORD header[3];
  std::memcpy(header, bytes.data(), sizeof header);
  // The header words are the length of the whole block, the length of its value (52, the size of
  // VS_FIXEDFILEINFO) and the type, 0 for binary.
  EXPECT_EQ(header[0], bytes.size());
  EXPECT_EQ(header[1], 52);
  EXPECT_EQ(header[2], 0);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(bytes.data() + 6)), u"VS_VERSION_INFO");
  VS_FIXEDFILEINFO info;
  std::memcpy(&info, bytes.data() + 40, sizeof info);
  EXPECT_EQ(info.dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(info.dwStrucVersion, 0x00010000u);
  // Each half holds one part of the version, so this value and the next spell 1.2.3.4.
  EXPECT_EQ(info.dwFileVersionMS, 0x00010002u);
  EXPECT_EQ(info.dwFileVersionLS, 0x00030004u);
  EXPECT_EQ(info.dwProductVersionMS, 0x00010002u);
  EXPECT_EQ(info.dwFileFlagsMask, 0x3Fu);
  EXPECT_EQ(info.dwFileOS, 0x00040004u);
  EXPECT_EQ(info.dwFileType, 1u);
}

}  // namespace
}  // namespace lumora::test
