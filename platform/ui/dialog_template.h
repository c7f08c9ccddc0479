// The extended dialog template (DIALOGEX as the resource compiler writes it),
// read into a plain record. Templates come from resource libraries too, so a
// truncated or malformed one is refused rather than read past its end.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "win/types.h"

namespace lumora::ui {

// A menu, class or title field: a text, or an ordinal (a predefined control
// class 0x80..0x85, an icon id).
struct TemplateName {
  std::u16string text;
  WORD ordinal = 0;
  bool isOrdinal = false;
};

struct DialogItemTemplate {
  DWORD helpId = 0;
  DWORD exStyle = 0;
  DWORD style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  DWORD id = 0;
  TemplateName windowClass;
  TemplateName title;
};

struct DialogTemplate {
  DWORD helpId = 0;
  DWORD exStyle = 0;
  DWORD style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  TemplateName menu;
  TemplateName windowClass;  // empty: the dialog class "#32770"
  std::u16string title;
  WORD pointSize = 0;  // with DS_SETFONT
  WORD weight = 0;
  std::u16string typeFace;
  std::vector<DialogItemTemplate> items;
};

inline constexpr DWORD DS_SETFONT_STYLE = 0x40;

// The template in `data`, or nothing when it is not a whole extended template.
std::optional<DialogTemplate> ParseDialogTemplate(const void* data, std::size_t size);

// The class name of a predefined control ordinal ("Button" for 0x80 ...), or
// null.
const char* PredefinedClassName(WORD ordinal);

}  // namespace lumora::ui
