// The dialog template as the resource compiler writes it, and templates cut
// short or of another format, which are refused.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "../dialog_template.h"
#include "dialog_ids.h"
#include "windows.h"

namespace {

std::string SampleBytes() {
  HRSRC res = FindResourceA(nullptr, MAKEINTRESOURCEA(IDD_SAMPLE), RT_DIALOG);
  if (!res) return {};
  auto* p = static_cast<const char*>(LockResource(LoadResource(nullptr, res)));
  return std::string(p, SizeofResource(nullptr, res));
}

std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

TEST(DialogTemplate, ReadsTheDialogAndItsControls) {
  std::string bytes = SampleBytes();
  ASSERT_FALSE(bytes.empty());
  auto t = lumora::ui::ParseDialogTemplate(bytes.data(), bytes.size());
  ASSERT_TRUE(t);
  EXPECT_EQ(Narrow(t->title), "KQ Lumora Panel Echo");
  EXPECT_EQ(Narrow(t->windowClass.text), "KQQLPanelEcho");
  EXPECT_EQ(Narrow(t->typeFace), "MS Sans Serif");
  EXPECT_EQ(t->pointSize, 8);
  EXPECT_EQ((std::array<short, 4>{t->x, t->y, t->cx, t->cy}), (std::array<short, 4>{10, 20, 364, 83}));
  ASSERT_EQ(t->items.size(), 6u);

  struct Want {
    DWORD id;
    const char* cls;
    const char* title;
    short x, y, cx, cy;
  } want[] = {
      {IDOK, "Button", "OK", 307, 7, 50, 14},          {IDCANCEL, "Button", "Cancel", 307, 23, 50, 14},
      {IDC_TEXT, "Edit", "", 7, 47, 350, 14},          {IDC_ENABLE, "Button", "Enable", 7, 7, 50, 10},
      {0xFFFFFFFF, "Static", "Label", 7, 30, 40, 8},   {IDC_TREE, "SysTreeView32", "", 60, 7, 100, 30},
  };
  for (std::size_t i = 0; i < std::size(want); ++i) {
    const auto& item = t->items[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(item.id, want[i].id);
    std::string cls = item.windowClass.isOrdinal ? lumora::ui::PredefinedClassName(item.windowClass.ordinal)
                                                 : Narrow(item.windowClass.text);
    EXPECT_EQ(cls, want[i].cls);
    EXPECT_EQ(Narrow(item.title.text), want[i].title);
    EXPECT_EQ((std::array<short, 4>{item.x, item.y, item.cx, item.cy}),
              (std::array<short, 4>{want[i].x, want[i].y, want[i].cx, want[i].cy}));
    EXPECT_TRUE(item.style & WS_CHILD);
  }
  EXPECT_EQ(t->items[3].style & 0xF, 0x9u);  // the automatic radio button
}

TEST(DialogTemplate, RefusesShortOrForeignData) {
  std::string bytes = SampleBytes();
  ASSERT_FALSE(bytes.empty());
  // Every prefix, in a buffer of exactly its size (so a read past it shows
  // under the sanitizers): refused until the last control's title is whole,
  // read from there on (what follows is padding).
  std::size_t firstWhole = 0;
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    std::vector<char> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    bool read = lumora::ui::ParseDialogTemplate(prefix.data(), prefix.size()).has_value();
    if (read && !firstWhole) firstWhole = n;
    EXPECT_EQ(read, firstWhole && n >= firstWhole) << n;
  }
  EXPECT_GT(firstWhole + 8, bytes.size());
  std::string foreign = bytes;
  foreign[2] = 0;  // not the extended signature
  EXPECT_FALSE(lumora::ui::ParseDialogTemplate(foreign.data(), foreign.size()));
  EXPECT_FALSE(lumora::ui::ParseDialogTemplate(nullptr, 0));
}

}  // namespace
