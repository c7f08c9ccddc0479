// DIALOG and DIALOGEX compile to the extended dialog template as Windows lays
// it out (both forms, so the dialog layer reads one format):
//   WORD dlgVer 1, WORD signature 0xFFFF, DWORD helpID, DWORD exStyle,
//   DWORD style, WORD cDlgItems, short x, y, cx, cy, menu, windowClass,
//   title, and with DS_SETFONT: WORD pointsize, WORD weight, BYTE italic,
//   BYTE charset, typeface;
// then per control, DWORD-aligned: DWORD helpID, exStyle, style, short x, y,
//   cx, cy, DWORD id, windowClass, title, WORD extraCount 0.
// A menu, class or title is 0x0000 (none), 0xFFFF + an ordinal (the
// predefined classes 0x80 Button ... 0x85 ComboBox; an icon id), or a
// NUL-terminated UTF-16 text.
#include <cctype>
#include <optional>

#include "../resource_format.h"
#include "rc_script.h"

namespace lumora::rc {
namespace {

constexpr std::uint32_t WS_POPUP = 0x80000000;
constexpr std::uint32_t WS_CHILD = 0x40000000;
constexpr std::uint32_t WS_VISIBLE = 0x10000000;
// This value contains the WS_BORDER bit (0x00800000), so a style with a caption also has a border.
constexpr std::uint32_t WS_CAPTION = 0x00C00000;
constexpr std::uint32_t WS_BORDER = 0x00800000;
constexpr std::uint32_t WS_SYSMENU = 0x00080000;
constexpr std::uint32_t WS_GROUP = 0x00020000;
constexpr std::uint32_t WS_TABSTOP = 0x00010000;
constexpr std::uint32_t DS_SETFONT = 0x40;

constexpr std::uint16_t kButton = 0x80, kEdit = 0x81, kStatic = 0x82, kListBox = 0x83, kScrollBar = 0x84,
                        kComboBox = 0x85;

// Steers ParseControl: Text and Icon read a title before the id, NoText goes straight to the id,
// and Icon alone may leave out its width and height.
enum class Shape { Text, NoText, Icon };

struct ControlKind {
  std::string_view keyword;
  std::uint16_t classAtom;
  std::uint32_t style;  // besides WS_CHILD | WS_VISIBLE
  Shape shape;
};

// The keyword is compared with the whole identifier, so PUSHBUTTON cannot match inside
// DEFPUSHBUTTON and the order of the rows does not matter. Keywords must be upper case here, since
// only the script's side is folded.
constexpr ControlKind kControlKinds[] = {
    {"LTEXT", kStatic, 0x0 | WS_GROUP, Shape::Text},
    {"RTEXT", kStatic, 0x2 | WS_GROUP, Shape::Text},
    {"CTEXT", kStatic, 0x1 | WS_GROUP, Shape::Text},
    {"PUSHBUTTON", kButton, 0x0 | WS_TABSTOP, Shape::Text},
    {"DEFPUSHBUTTON", kButton, 0x1 | WS_TABSTOP, Shape::Text},
    {"CHECKBOX", kButton, 0x2 | WS_TABSTOP, Shape::Text},
    {"AUTOCHECKBOX", kButton, 0x3 | WS_TABSTOP, Shape::Text},
    {"RADIOBUTTON", kButton, 0x4, Shape::Text},
    {"AUTORADIOBUTTON", kButton, 0x9, Shape::Text},
    {"GROUPBOX", kButton, 0x7, Shape::Text},
    {"EDITTEXT", kEdit, 0x0 | WS_BORDER | WS_TABSTOP, Shape::NoText},
    {"LISTBOX", kListBox, 0x1 | WS_BORDER, Shape::NoText},
    {"COMBOBOX", kComboBox, 0x1 | WS_TABSTOP, Shape::NoText},
    {"SCROLLBAR", kScrollBar, 0x0, Shape::NoText},
    {"ICON", kStatic, 0x3, Shape::Icon},
};

// Names must be upper case, because ClassName folds the script's spelling before it compares.
struct ClassAtom {
  std::string_view name;
  std::uint16_t atom;
};
constexpr ClassAtom kClassAtoms[] = {{"BUTTON", kButton},       {"EDIT", kEdit},           {"STATIC", kStatic},
                                     {"LISTBOX", kListBox},     {"SCROLLBAR", kScrollBar}, {"COMBOBOX", kComboBox}};

// A text, an ordinal, or nothing.
struct NameOrOrd {
  // When set, this wins over text. With no ordinal and an empty text the value means "none".
  std::optional<std::uint16_t> ord;
  std::u16string text;
  // An ordinal 0x80 becomes the bytes FF FF 80 00. The "none" case needs no branch of its own: an
  // empty text writes just its NUL, which is the 0x0000 the template uses for an absent item.
  void Write(ByteWriter& out) const {
    if (ord) {
      out.U16(0xFFFF);
      out.U16(*ord);
    } else {
      out.Text(text);
    }
  }
};

// One control as read from the script. ParseDialog also uses it for the dialog's own position,
// styles and help id, leaving id, windowClass and title untouched there.
struct Control {
  std::uint32_t helpId = 0, exStyle = 0, style = 0, id = 0;
  std::int16_t x = 0, y = 0, cx = 0, cy = 0;
  NameOrOrd windowClass, title;
};

// Range-checks before narrowing, so 40000 is an error instead of turning into a negative position.
// The token is remembered before parsing so that the message points at the start of the
// expression.
std::int16_t Coord(TokenCursor& cur) {
  const Token& at = cur.Peek();
  std::int64_t v = ParseExpression(cur);
  if (v < -32768 || v > 32767) throw CompileError(at.pos, "coordinate out of range");
  return static_cast<std::int16_t>(v);
}

// Keeps the low 32 bits without a range check, which lets a script write -1 as a control id and
// get 0xFFFFFFFF.
std::uint32_t Dword(TokenCursor& cur) { return static_cast<std::uint32_t>(ParseExpression(cur)); }

// Only a string literal counts as text; anything else must be an expression from 0 to 0xFFFF, so a
// bare identifier fails in ParseExpression. An empty string gives the same value as "none".
NameOrOrd TextOrOrdinal(TokenCursor& cur) {
  if (cur.Peek().kind == TokKind::String) return {std::nullopt, ReadString(cur)};
  const Token& at = cur.Peek();
  std::int64_t v = ParseExpression(cur);
  if (v < 0 || v > 0xFFFF) throw CompileError(at.pos, "ordinal out of range");
  return {static_cast<std::uint16_t>(v), {}};
}

// Accepts a class as a bare word, a string or an ordinal. A predefined name in any case becomes
// its atom, so Button and "BUTTON" both give 0x80; any other name is kept as the script spells it,
// and the folded copy serves only for the comparison.
NameOrOrd ClassName(TokenCursor& cur) {
  std::u16string name;
  if (cur.Peek().kind == TokKind::Ident) {
    const std::string& t = cur.Take().text;
    name.assign(t.begin(), t.end());
  } else if (cur.Peek().kind == TokKind::String) {
    name = ReadString(cur);
  } else {
    return TextOrOrdinal(cur);
  }
  std::u16string upper;
  for (char16_t c : name) upper += res::FoldUnit(c);
  for (const auto& c : kClassAtoms) {
    if (upper == std::u16string(c.name.begin(), c.name.end())) return {c.atom, {}};
  }
  return {std::nullopt, name};
}

// Reads "x, y, cx, cy" and leaves a following comma for the caller, which takes it as the start of
// the optional tail.
void Rect(TokenCursor& cur, Control& c, bool sizeOptional) {
  c.x = Coord(cur);
  cur.ExpectPunct(",");
  c.y = Coord(cur);
  // Width and height go together: without a comma after y both stay 0, but once there is one both
  // must follow. An icon that gives a style therefore has to give its size first.
  if (sizeOptional && !cur.IsPunct(",")) return;
  cur.ExpectPunct(",");
  c.cx = Coord(cur);
  cur.ExpectPunct(",");
  c.cy = Coord(cur);
}

// The optional tail ", style, exstyle, helpId" of the short control forms.
void StyleTail(TokenCursor& cur, Control& c, std::uint32_t base) {
  c.style = base;
  if (!cur.AcceptPunct(",")) return;
  // The script's terms are applied over the defaults, so "NOT WS_TABSTOP" can take away a bit that
  // the control kind supplied.
  c.style = ParseStyle(cur, base);
  if (!cur.AcceptPunct(",")) return;
  c.exStyle = Dword(cur);
  if (cur.AcceptPunct(",")) c.helpId = Dword(cur);
}

// Reads one control statement. CONTROL spells out title, id, class and style before the rectangle,
// while the short forms get class and default style from kControlKinds and put an optional style
// after it. Both start from WS_CHILD | WS_VISIBLE, which a script can remove only with NOT.
Control ParseControl(TokenCursor& cur) {
  Control c;
  constexpr std::uint32_t kBase = WS_CHILD | WS_VISIBLE;
  if (cur.AcceptKeyword("CONTROL")) {
    c.title = TextOrOrdinal(cur);
    cur.ExpectPunct(",");
    c.id = Dword(cur);
    cur.ExpectPunct(",");
    c.windowClass = ClassName(cur);
    cur.ExpectPunct(",");
    c.style = ParseStyle(cur, kBase);
    cur.ExpectPunct(",");
    Rect(cur, c, false);
    if (cur.AcceptPunct(",")) {
      c.exStyle = Dword(cur);
      if (cur.AcceptPunct(",")) c.helpId = Dword(cur);
    }
    return c;
  }
  for (const auto& kind : kControlKinds) {
    if (!cur.AcceptKeyword(kind.keyword)) continue;
    c.windowClass = {kind.classAtom, {}};
    if (kind.shape != Shape::NoText) {
      c.title = TextOrOrdinal(cur);
      cur.ExpectPunct(",");
    }
    c.id = Dword(cur);
    cur.ExpectPunct(",");
    Rect(cur, c, kind.shape == Shape::Icon);
    if (kind.classAtom == kComboBox) {
      // A combo box's type is one value in the low bits: a given type
      // replaces the default CBS_SIMPLE rather than adding to it.
      StyleTail(cur, c, kBase | (kind.style & ~0x3u));
      // Puts the default type back if the script set none. With CBS_DROPDOWN (0x2) the low bits
      // stay 2; had the default 1 been in the base, they would have become 3, another type.
      if ((c.style & 0x3) == 0) c.style |= kind.style & 0x3;
      return c;
    }
    StyleTail(cur, c, kBase | kind.style);
    return c;
  }
  cur.Fail("expected a control");
}

}  // namespace

// Parses the whole dialog before writing anything, because the header holds the final style and
// the control count, both known only at the end. The extended flag merely allows a help id after
// the rectangle; the output layout is the same either way. The language is changed, if at all,
// through ParseCommonOption.
std::vector<std::uint8_t> ParseDialog(TokenCursor& cur, bool extended, std::uint16_t& language) {
  SkipMemoryOptions(cur);
  Control dlg;  // the dialog's own frame
  Rect(cur, dlg, false);
  if (extended && cur.AcceptPunct(",")) dlg.helpId = Dword(cur);

  // Stays empty until a STYLE statement appears, so that an explicit style of 0 is told apart from
  // no style at all.
  std::optional<std::uint32_t> style;
  bool hasCaption = false, hasFont = false;
  NameOrOrd menu, windowClass, caption;
  std::uint16_t pointSize = 0, weight = 0;
  // These defaults hold when FONT stops early: FONT 8, "Name" gives weight 0, italic 0 and charset
  // 1.
  std::uint8_t italic = 0, charset = 1;
  std::u16string face;
  while (!cur.IsBegin()) {
    if (cur.AcceptKeyword("STYLE")) {
      style = ParseStyle(cur, 0);
    } else if (cur.AcceptKeyword("EXSTYLE")) {
      dlg.exStyle = Dword(cur);
    } else if (cur.AcceptKeyword("CAPTION")) {
      caption = {std::nullopt, ReadString(cur)};
      hasCaption = true;
    } else if (cur.AcceptKeyword("CLASS")) {
      windowClass = TextOrOrdinal(cur);
    } else if (cur.AcceptKeyword("MENU")) {
      // A bare word is a menu's name and must be caught here, since ParseExpression rejects
      // identifiers.
      if (cur.Peek().kind == TokKind::Ident) {
        const std::string& t = cur.Take().text;
        for (char ch : t) menu.text += res::FoldUnit(static_cast<unsigned char>(ch));
      } else {
        menu = TextOrOrdinal(cur);
      }
    } else if (cur.AcceptKeyword("FONT")) {
      const Token& at = cur.Peek();
      std::int64_t size = ParseExpression(cur);
      if (size < 0 || size > 0xFFFF) throw CompileError(at.pos, "bad font size");
      pointSize = static_cast<std::uint16_t>(size);
      cur.ExpectPunct(",");
      face = ReadString(cur);
      if (cur.AcceptPunct(",")) {
        weight = static_cast<std::uint16_t>(ParseExpression(cur));
        if (cur.AcceptPunct(",")) {
          italic = static_cast<std::uint8_t>(ParseExpression(cur));
          if (cur.AcceptPunct(",")) charset = static_cast<std::uint8_t>(ParseExpression(cur));
        }
      }
      hasFont = true;
    } else if (!ParseCommonOption(cur, language)) {
      cur.Fail("expected a dialog option or BEGIN");
    }
  }
  // Applied after the option loop so that the order of STYLE, CAPTION and FONT does not matter.
  // With CAPTION and no STYLE, the default 0x80880000 becomes 0x80C80000.
  dlg.style = style.value_or(WS_POPUP | WS_BORDER | WS_SYSMENU);
  if (hasCaption) dlg.style |= WS_CAPTION;
  if (hasFont) dlg.style |= DS_SETFONT;

  std::vector<Control> controls;
  cur.ExpectBegin();
  while (cur.BeforeEnd()) controls.push_back(ParseControl(cur));
  cur.ExpectEnd();
  // The count is stored in 16 bits; beyond 65535 controls the cast below would write a wrong
  // number.
  if (controls.size() > 0xFFFF) cur.Fail("too many controls");

  ByteWriter out;
  out.U16(1);
  out.U16(0xFFFF);
  out.U32(dlg.helpId);
  out.U32(dlg.exStyle);
  out.U32(dlg.style);
  out.U16(static_cast<std::uint16_t>(controls.size()));
  // The cast keeps the bit pattern, so a position of -1 is stored as 0xFFFF.
  for (std::int16_t v : {dlg.x, dlg.y, dlg.cx, dlg.cy}) out.U16(static_cast<std::uint16_t>(v));
  menu.Write(out);
  windowClass.Write(out);
  caption.Write(out);
  // Tests the style bit and not hasFont, because a reader decides by this bit whether font fields
  // follow. A STYLE that sets it without a FONT statement still gets the fields, with their
  // defaults and an empty typeface.
  if (dlg.style & DS_SETFONT) {
    out.U16(pointSize);
    out.U16(weight);
    out.U8(italic);
    out.U8(charset);
    out.Text(face);
  }
  for (const Control& c : controls) {
    // Padding goes before each control, not after the last. The fixed header is 26 bytes and three
    // absent items add 6, so the first control starts at 32; a one-letter caption makes that 34,
    // padded to 36.
    out.Align(4);
    out.U32(c.helpId);
    out.U32(c.exStyle);
    out.U32(c.style);
    for (std::int16_t v : {c.x, c.y, c.cx, c.cy}) out.U16(static_cast<std::uint16_t>(v));
    out.U32(c.id);
    c.windowClass.Write(out);
    c.title.Write(out);
    out.U16(0);
  }
  // A member of a local is not moved implicitly on return, so without std::move the bytes would be
  // copied.
  return std::move(out.bytes);
}

}  // namespace lumora::rc
