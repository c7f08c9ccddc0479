/*
 * Turns the bytes of an extended dialog template into a DialogTemplate. ParseDialogTemplate asks a
 * Reader for the fields in their stored order, so each read depends on the earlier ones having
 * taken the right size. The Reader remembers the first failed read and later ones yield zero or
 * empty text, so the parser tests for failure in the item loop and at the end instead of after
 * each field.
 */
#include "dialog_template.h"

#include <cstring>

namespace lumora::ui {
namespace {

// The position is the ordinal less 0x80, so 0x82 gives "Static"; reordering would change the
// mapping.
constexpr const char* kPredefined[] = {"Button", "Edit", "Static", "ListBox", "ScrollBar", "ComboBox"};

class Reader {
 public:
  Reader(const void* data, std::size_t size) : m_data(static_cast<const unsigned char*>(data)), m_size(size) {}
  bool ok() const { return m_ok; }

  WORD Word() {
    WORD v = 0;
    if (!Take(&v, 2)) return 0;
    return v;
  }
  DWORD Dword() {
    DWORD v = 0;
    if (!Take(&v, 4)) return 0;
    return v;
  }
  short Short() { return static_cast<short>(Word()); }
  BYTE Byte() {
    BYTE v = 0;
    Take(&v, 1);
    return v;
  }
  std::u16string Text() {
    std::u16string s;
    for (WORD c = Word(); m_ok && c; c = Word()) s += static_cast<char16_t>(c);
    return s;
  }
  TemplateName Name() {
    TemplateName n;
    // 0xFFFF announces an ordinal in the next word; any other value is already the first
    // character, so Peek leaves it unread.
    if (Peek() == 0xFFFF) {
      Word();
      n.isOrdinal = true;
      n.ordinal = Word();
    } else {
      n.text = Text();
    }
    return n;
  }
  void Align4() {
    // Rounds up to a multiple of four from the start of the data: 26 becomes 28, 28 stays.
    std::size_t at = (m_at + 3) & ~std::size_t{3};
    if (at > m_size) at = m_size;  // the last item may end the data unpadded
    m_at = at;
  }

 private:
  bool Take(void* out, std::size_t n) {
    // m_at never passes m_size, so the subtraction cannot wrap.
    if (!m_ok || m_size - m_at < n) return m_ok = false;
    std::memcpy(out, m_data + m_at, n);
    m_at += n;
    return true;
  }
  WORD Peek() {
    std::size_t at = m_at;
    WORD v = Word();
    m_at = at;
    return v;
  }

  const unsigned char* m_data;
  std::size_t m_size;
  std::size_t m_at = 0;
  bool m_ok = true;
};

}  // namespace

const char* PredefinedClassName(WORD ordinal) {
  return ordinal >= 0x80 && ordinal < 0x80 + std::size(kPredefined) ? kPredefined[ordinal - 0x80] : nullptr;
}

std::optional<DialogTemplate> ParseDialogTemplate(const void* data, std::size_t size) {
  if (!data) return std::nullopt;
  Reader r(data, size);
  if (r.Word() != 1 || r.Word() != 0xFFFF) return std::nullopt;
  DialogTemplate t;
  t.helpId = r.Dword();
  t.exStyle = r.Dword();
  t.style = r.Dword();
  WORD count = r.Word();
  t.x = r.Short();
  t.y = r.Short();
  t.cx = r.Short();
  t.cy = r.Short();
  t.menu = r.Name();
  t.windowClass = r.Name();
  t.title = r.Text();
  // The font fields exist only with this bit; reading them otherwise would shift the later fields.
  if (t.style & DS_SETFONT_STYLE) {
    t.pointSize = r.Word();
    t.weight = r.Word();
    r.Byte();  // italic
    r.Byte();  // charset
    t.typeFace = r.Text();
  }
  for (WORD i = 0; i < count && r.ok(); ++i) {
    r.Align4();
    DialogItemTemplate item;
    item.helpId = r.Dword();
    item.exStyle = r.Dword();
    item.style = r.Dword();
    item.x = r.Short();
    item.y = r.Short();
    item.cx = r.Short();
    item.cy = r.Short();
    item.id = r.Dword();
    item.windowClass = r.Name();
    item.title = r.Name();
    WORD extra = r.Word();
    for (WORD b = 0; b < extra; ++b) r.Byte();  // creation data: no control here reads it
    t.items.push_back(std::move(item));
  }
  if (!r.ok()) return std::nullopt;
  return t;
}

}  // namespace lumora::ui
