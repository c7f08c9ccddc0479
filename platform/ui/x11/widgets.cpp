/*
 * Draws dialog controls in FLTK from the snapshot types of the view and reports what the person
 * does through callbacks. Setters copy their part of a view into a widget, and drawing works from
 * that copy. Texts are escaped where FLTK would read markup in them, and icons pass through one
 * cache that decodes and scales each image once per size. TabStrip does not switch pages itself:
 * it reports the tab and shows it as active only when a later SetView says so.
 */
#include "widgets.h"

#include <FL/Fl.H>
#include <FL/Fl_PNG_Image.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <map>
#include <utility>

namespace lumora::ui::x11 {
namespace {

// FLTK reads a colour with a zero low byte as RGB, here 225, 225, 225; a colour with only the low
// byte set would be a palette index.
constexpr Fl_Color kButtonFace = 0xE1E1E100;
constexpr Fl_Color kButtonBorder = 0xADADAD00;
constexpr Fl_Color kPressedFace = 0xCCE4F700;
constexpr Fl_Color kPressedBorder = 0x00549900;
constexpr Fl_Color kGroupLine = 0xDCDCDC00;
constexpr Fl_Color kTabBorder = 0xD9D9D900;
constexpr Fl_Color kInactiveTab = 0xE3E3E300;
constexpr int kDropButtonWidth = 17;

// A menu item's text as Fl_Menu_::add reads it: '/' and '\' and a leading
// '_' would be structure, '&' and '@' would be drawn as markup.
std::string MenuText(const std::string& text) {
  // For example "_a/b&c" becomes "\_a\/b&&c". An underscore further on needs no escape.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '/' || c == '\\' || (c == '_' && i == 0)) out += '\\';
    if (c == '&' || c == '@') out += c;
    out += c;
  }
  return out;
}

// Encoded PNG data is preferred; otherwise the raw pixels are used, four bytes each. Null means
// the PNG could not be decoded. The caller owns the result.
Fl_Image* Decode(const IconImage& icon) {
  if (!icon.png.empty()) {
    auto* png = new Fl_PNG_Image(nullptr, icon.png.data(), static_cast<int>(icon.png.size()));
    if (png->w() > 0 && png->h() > 0) return png;
    delete png;
    return nullptr;
  }
  // The image keeps its own copy of the pixels and frees it (alloc_array).
  auto* pixels = new uchar[icon.rgba.size()];
  std::copy(icon.rgba.begin(), icon.rgba.end(), pixels);
  auto* image = new Fl_RGB_Image(pixels, icon.width, icon.height, 4);
  image->alloc_array = 1;
  return image;
}

}  // namespace

// Only '@' is doubled, so "Button@2" becomes "Button@@2" and shows as written. Unlike MenuText it
// leaves '&' alone.
std::string LabelText(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '@') out += '@';
    out += c;
  }
  return out;
}

// The returned image belongs to the cache, so callers must not delete it. Nothing here is locked,
// so calls must come from one thread.
Fl_Image* ImageOf(const IconView& icon) {
  if (!icon.image || icon.size <= 0) return nullptr;
  int size = icon.size;
  static auto* cache = new std::map<std::pair<const IconImage*, int>, Fl_Image*>;
  // Null is stored first, so an image that fails to decode is remembered and not tried on every
  // redraw.
  auto [it, fresh] = cache->try_emplace({icon.image.get(), size}, nullptr);
  if (!fresh) return it->second;
  // The cache is keyed by address. If the image were freed, a new one at the same address would be
  // shown with the old picture.
  static auto* kept = new std::vector<std::shared_ptr<const IconImage>>;
  kept->push_back(icon.image);  // the key stays valid
  Fl_Image* image = Decode(*icon.image);
  if (image && (image->w() != size || image->h() != size)) {
    // The copy is independent of its source, so the unscaled image can be deleted at once.
    Fl_Image* scaled = image->copy(size, size);
    delete image;
    image = scaled;
  }
  it->second = image;
  return image;
}

void DrawSystemIcon(WORD id, int x, int y, int size) {
  const char* glyph = nullptr;
  Fl_Color colour = kAccent, ink = FL_WHITE;
  switch (id) {
    case 32513: colour = 0xE8112300; break;  // IDI_ERROR: a cross
    case 32514: glyph = "?"; break;          // IDI_QUESTION
    case 32515: colour = 0xFFB90000; ink = FL_BLACK; glyph = "!"; break;  // IDI_WARNING: a triangle
    case 32516: glyph = "i"; break;          // IDI_INFORMATION
    default: {                               // IDI_APPLICATION and the rest: a small window
      fl_color(FL_WHITE);
      // At size 32 this is a 28 × 24 window, and the title bar below it is 32 / 6 = 5 pixels high.
      fl_rectf(x + 2, y + 4, size - 4, size - 8);
      fl_color(kAccent);
      fl_rectf(x + 2, y + 4, size - 4, size / 6);
      fl_color(kBorder);
      fl_rect(x + 2, y + 4, size - 4, size - 8);
      return;
    }
  }
  fl_color(colour);
  if (id == 32515) {
    fl_polygon(x + size / 2, y + 1, x + size - 1, y + size - 2, x + 1, y + size - 2);
  } else {
    fl_pie(x, y, size, size, 0, 360);
  }
  fl_color(ink);
  if (!glyph) {
    // At size 32 the margin is 9 and the pen 3 wide, so the cross runs from 9 to 23. The minimum
    // of 2 keeps it visible at small sizes.
    int m = size * 3 / 10;
    fl_line_style(FL_SOLID | FL_CAP_ROUND, std::max(2, size / 10));
    fl_line(x + m, y + m, x + size - m, y + size - m);
    fl_line(x + size - m, y + m, x + m, y + size - m);
    // The line style is shared by all FLTK drawing; left set, it would thicken the lines of the
    // next widget.
    fl_line_style(0);
    return;
  }
  fl_font(FL_HELVETICA_BOLD, size * 2 / 3);
  // The triangle is wide only lower down, so its mark moves down by an eighth, 4 pixels at size
  // 32.
  fl_draw(glyph, x, y + (id == 32515 ? size / 8 : 0), size, size, FL_ALIGN_CENTER);
}

Label::Label(int x, int y, int w, int h) : Fl_Box(x, y, w, h) { set_flag(SHORTCUT_LABEL); }

IconBox::IconBox(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) {}

void IconBox::SetIcon(const IconView& icon) {
  m_icon = icon;
  redraw();
}

void IconBox::draw() {
  // A system icon wins over pixels. With neither, nothing is drawn.
  if (m_icon.systemId) {
    DrawSystemIcon(m_icon.systemId, x(), y(), m_icon.size);
  } else if (Fl_Image* image = ImageOf(m_icon)) {
    image->draw(x(), y());
  }
}

GroupBox::GroupBox(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) {
  set_flag(SHORTCUT_LABEL);
  align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_TOP);
}

void GroupBox::draw() {
  fl_font(labelfont(), labelsize());
  int tw = 0, th = 0;
  if (label() && *label()) fl_measure(label(), tw, th);
  int line = y() + fl_height() / 2;
  fl_color(kGroupLine);
  // The top line runs through the middle of the caption. The height shrinks by the same amount, so
  // the bottom edge stays at y + h.
  fl_rect(x(), line, w(), h() - (line - y()));
  // Without a caption the frame stays unbroken.
  if (!tw) return;
  fl_color(kFace);
  // Wipes the line behind the caption, leaving 2 pixels free on each side of the text, which
  // starts at 8.
  fl_rectf(x() + 6, y(), tw + 4, fl_height());
  fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
  fl_draw(label(), x() + 8, y(), tw, fl_height(), FL_ALIGN_LEFT, nullptr, 1);
}

PushButton::PushButton(int x, int y, int w, int h) : Fl_Button(x, y, w, h) {}

void PushButton::SetDefault(bool isDefault) {
  m_default = isDefault;
  // Enter presses the default button even when the focus is elsewhere; 0 takes the shortcut away
  // again.
  shortcut(isDefault ? FL_Enter : 0);
  redraw();
}

void PushButton::draw() {
  bool pressed = value() != 0;
  fl_color(pressed ? kPressedFace : kButtonFace);
  fl_rectf(x(), y(), w(), h());
  // Pressed comes first. The accent for a default or focused button needs it to be active, parents
  // included.
  fl_color(pressed ? kPressedBorder : (m_default || Fl::focus() == this) && active_r() ? kAccent : kButtonBorder);
  fl_rect(x(), y(), w(), h());
  // A second ring inside the first marks the default button; focus alone keeps a single line.
  if (m_default && active_r()) fl_rect(x() + 1, y() + 1, w() - 2, h() - 2);
  if (Fl_Image* picture = image()) {
    // An inactive button shows its greyed picture if it has one, else the normal one.
    Fl_Image* shown = active_r() ? picture : (deimage() ? deimage() : picture);
    shown->draw(x() + (w() - shown->w()) / 2, y() + (h() - shown->h()) / 2);
  } else {
    draw_label();
  }
  if (Fl::focus() == this && active_r()) draw_focus(FL_FLAT_BOX, x() + 2, y() + 2, w() - 4, h() - 4);
}

namespace {

// The combo box's drop-down button: the list opens under the whole box.
class DropButton : public Fl_Menu_Button {
 public:
  DropButton(int x, int y, int w, int h) : Fl_Menu_Button(x, y, w, h) {}
  int handle(int event) override {
    // A press is kept from the base class, which would open the list at the small button. With no
    // items it is swallowed and nothing opens.
    if (event != FL_PUSH || !menu() || !size()) return event == FL_PUSH ? 1 : Fl_Menu_Button::handle(event);
    Fl_Widget* box = parent();
    // Runs until the person picks or dismisses; a dismissal returns null and changes nothing.
    // Passing the last pick opens the list at it.
    const Fl_Menu_Item* picked = menu()->pulldown(box->x(), box->y(), box->w(), box->h(), mvalue(), this);
    // Records the choice and runs the callback that leads to onPick. `this->` is needed because
    // the local has the method's name.
    if (picked) this->picked(picked);
    return 1;
  }
  void draw() override {
    fl_color(kButtonFace);
    fl_rectf(x(), y(), w(), h());
    fl_color(active_r() ? FL_BLACK : fl_inactive(FL_BLACK));
    int cx = x() + w() / 2, cy = y() + h() / 2;
    fl_polygon(cx - 4, cy - 2, cx + 4, cy - 2, cx, cy + 2);
  }
};

}  // namespace

// The group is open from its constructor until end(), so the field and the button become its
// children; DropButton counts on that to find the box. At width 180 the field takes 161 and the
// button sits at 162, which leaves a pixel of border on each side.
ComboBox::ComboBox(int x, int y, int w, int h) : Fl_Group(x, y, w, h) {
  box(FL_BORDER_BOX);
  color(kWindowWhite);
  m_field = new Fl_Input(x + 1, y + 1, w - kDropButtonWidth - 2, h - 2);
  m_field->box(FL_FLAT_BOX);
  m_field->textsize(kFontSize);
  m_field->when(FL_WHEN_CHANGED);
  // FLTK takes a plain function pointer, so the lambda captures nothing and gets the combo box as
  // its argument.
  m_field->callback([](Fl_Widget*, void* self) {
    auto* combo = static_cast<ComboBox*>(self);
    if (combo->onType) combo->onType(combo->m_field->value());
  }, this);
  m_button = new DropButton(x + w - kDropButtonWidth - 1, y + 1, kDropButtonWidth, h - 2);
  m_button->textsize(kFontSize);
  m_button->callback([](Fl_Widget*, void* self) {
    auto* combo = static_cast<ComboBox*>(self);
    // This is an index into the menu. MenuText keeps a text such as "N/A" from becoming a submenu,
    // which would add entries and shift it.
    if (combo->onPick) combo->onPick(combo->m_button->value());
  }, this);
  end();
  // Extra width goes to the field; the button keeps its own.
  resizable(m_field);
}

void ComboBox::SetEditable(bool editable) {
  m_field->readonly(editable ? 0 : 1);
  m_field->color(editable ? kWindowWhite : kButtonFace);
}

void ComboBox::SetItems(const std::vector<std::string>& items) {
  // Rebuilding the menu drops the last pick, so an unchanged list is left alone.
  if (items == m_items) return;
  m_items = items;
  m_button->clear();
  for (const std::string& item : items) m_button->add(MenuText(item).c_str());
}

void ComboBox::SetText(const std::string& text) {
  // Setting the value moves the caret, so a refresh with the same text must not do it while
  // someone is typing.
  if (text != m_field->value()) m_field->value(text.c_str());
}

TabStrip::TabStrip() : Fl_Widget(0, 0, 0, 0) {}

void TabStrip::SetView(const TabStripView& view) {
  m_view = view;
  resize(view.box.x, view.box.y, view.box.w, view.box.h);
  redraw();
}

// The one source of tab positions for both drawing and hit testing, so they cannot disagree. The
// font must be set before measuring. A text 60 pixels wide gives a tab of 74, and the next starts
// right after it.
std::vector<Box> TabStrip::TabBoxes() const {
  std::vector<Box> boxes;
  fl_font(labelfont(), kFontSize);
  int left = x() + 2;
  for (const std::string& tab : m_view.tabs) {
    int tw = 0, th = 0;
    std::string text = LabelText(tab);
    fl_measure(text.c_str(), tw, th);
    boxes.push_back({left, y() + 2, tw + 14, 20});
    left += tw + 14;
  }
  return boxes;
}

int TabStrip::TabAt(int ex, int ey) const {
  auto boxes = TabBoxes();
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const Box& b = boxes[i];
    // The left edge counts and the right does not, so a shared edge belongs to one tab. The 2
    // pixels above are included because the active tab is raised into them.
    if (ex >= b.x && ex < b.x + b.w && ey >= b.y - 2 && ey < b.y + b.h) return static_cast<int>(i);
  }
  return -1;
}

void TabStrip::draw() {
  auto boxes = TabBoxes();
  int frameTop = y() + 22;
  fl_color(kFace);
  fl_rectf(x(), frameTop, w(), h() - 22);
  fl_color(kTabBorder);
  fl_rect(x(), frameTop, w(), h() - 22);
  fl_font(labelfont(), kFontSize);
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    Box b = boxes[i];
    bool active = static_cast<int>(i) == m_view.active;
    // Now 23 high from the strip's top, it covers the frame's upper line at 22, and with no bottom
    // line drawn the tab opens into the page.
    if (active) b = {b.x - 2, b.y - 2, b.w + 4, b.h + 3};  // raised, joined to the frame
    fl_color(active ? kFace : kInactiveTab);
    fl_rectf(b.x, b.y, b.w, b.h);
    fl_color(kTabBorder);
    fl_xyline(b.x, b.y, b.x + b.w - 1);
    fl_yxline(b.x, b.y, b.y + b.h - 1);
    fl_yxline(b.x + b.w - 1, b.y, b.y + b.h - 1);
    fl_color(FL_BLACK);
    std::string text = LabelText(m_view.tabs[i]);
    fl_draw(text.c_str(), b.x, b.y, b.w, b.h, FL_ALIGN_CENTER, nullptr, 1);
  }
}

int TabStrip::handle(int event) {
  if (event != FL_PUSH) return Fl_Widget::handle(event);
  int tab = TabAt(Fl::event_x(), Fl::event_y());
  // Returning 0 lets FLTK offer the press to other widgets. A press on the active tab is taken but
  // not reported.
  if (tab < 0) return 0;
  if (tab != m_view.active && onTab) onTab(tab);
  return 1;
}

}  // namespace lumora::ui::x11
