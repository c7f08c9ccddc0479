/*
 * Lays out a message box in its constructor, draws it by hand above a strip of buttons, and
 * reports one answer through a callback. Buttons, Escape and the close box all lead to the same
 * answering method, which takes the callback out, hides the window and queues its deletion. The
 * body height and text rectangle measured at construction are what drawing uses later, so both
 * must use the same font.
 */
#include "message_box_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <utility>

#include "widgets.h"

namespace lumora::ui::x11 {
namespace {

constexpr int kPad = 24, kIconSize = 32, kMaxTextWidth = 380, kButtonW = 75, kButtonH = 23, kGap = 8,
              kStripHeight = 42;

const char* ButtonText(int id) {
  switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "&Abort";
    case IDRETRY: return "&Retry";
    case IDIGNORE: return "&Ignore";
    case IDYES: return "&Yes";
    case IDNO: return "&No";
    default: return "?";
  }
}

// The icon choice is a value within bits 4 to 7 of the type, not a set of flags, so it is masked
// out and compared whole. 0 means no icon, and the layout then reserves no room for one.
WORD IconFor(UINT type) {
  switch (type & 0xF0) {
    case MB_ICONERROR: return 32513;
    case MB_ICONQUESTION: return 32514;
    case MB_ICONWARNING: return 32515;
    case MB_ICONINFORMATION: return 32516;
    default: return 0;
  }
}

class MessageBoxWindow : public Fl_Double_Window {
 public:
  MessageBoxWindow(const MessageBoxRequest& box, std::function<void(int)> done)
      : Fl_Double_Window(100, 100), m_text(LabelText(box.text)), m_icon(IconFor(box.type)), m_done(std::move(done)) {
    color(kFace);
    copy_label(box.caption.c_str());
    fl_font(FL_HELVETICA, kFontSize);
    // The width goes in as the wrapping limit and comes back as the measured width, so the font
    // has to be set before this.
    int tw = kMaxTextWidth, th = 0;
    fl_measure(m_text.c_str(), tw, th);
    int textX = kPad + (m_icon ? kIconSize + 12 : 0);
    m_body = std::max(th, m_icon ? kIconSize : 0) + 2 * kPad;
    int buttons = static_cast<int>(box.buttons.size()) * (kButtonW + kGap) - kGap;
    // Two buttons take 2 * 83 - 8 = 158 pixels, 182 with margins, so a short text leaves the box
    // at the minimum of 220.
    int width = std::max({textX + tw + kPad, buttons + 2 * 12, 220});
    // Text lower than the icon is centred beside it: a height of 16 moves it down by 8.
    m_textBox = {textX, kPad + std::max(0, (m_icon ? kIconSize : 0) - th) / 2, tw, th};
    size(width, m_body + kStripHeight);
    begin();
    int x = width - 12 - buttons;
    for (int id : box.buttons) {
      auto* button = new PushButton(x, m_body + (kStripHeight - kButtonH) / 2, kButtonW, kButtonH);
      button->labelsize(kFontSize);
      button->label(ButtonText(id));
      button->callback([](Fl_Widget* b, void* answer) {
        static_cast<MessageBoxWindow*>(b->window())->Answer(static_cast<int>(reinterpret_cast<std::intptr_t>(answer)));
      }, reinterpret_cast<void*>(static_cast<std::intptr_t>(id)));
      if (id == box.defaultButton) {
        button->SetDefault(true);
        m_default = button;
      }
      x += kButtonW + kGap;
    }
    end();
    // Escape and the close box answer Cancel where there is one; a box with
    // only OK answers OK; a question without Cancel needs a button.
    bool hasCancel = std::count(box.buttons.begin(), box.buttons.end(), IDCANCEL) > 0;
    // With 0, as for Yes and No alone, the window callback does nothing and the box stays open.
    m_escape = hasCancel ? IDCANCEL : box.buttons == std::vector<int>{IDOK} ? IDOK : 0;
    callback([](Fl_Widget* w, void*) {
      auto* self = static_cast<MessageBoxWindow*>(w);
      if (self->m_escape) self->Answer(self->m_escape);
    });
    set_modal();
    position((Fl::w() - w()) / 2, (Fl::h() - h()) / 2);
  }

  void Open() {
    show();
    if (m_default) m_default->take_focus();
  }

  void draw() override {
    fl_color(kWindowWhite);
    fl_rectf(0, 0, w(), m_body);
    fl_color(kFace);
    fl_rectf(0, m_body, w(), h() - m_body);
    if (m_icon) DrawSystemIcon(m_icon, kPad, kPad, kIconSize);
    fl_color(FL_BLACK);
    fl_font(FL_HELVETICA, kFontSize);
    fl_draw(m_text.c_str(), m_textBox.x, m_textBox.y, m_textBox.w, m_textBox.h,
            FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_WRAP | FL_ALIGN_INSIDE, nullptr, 0);
    draw_children();
  }

 private:
  void Answer(int id) {
    // Answering empties `m_done`, so a second click before the deletion is ignored.
    if (!m_done) return;
    auto done = std::exchange(m_done, nullptr);
    hide();
    // Deletion is deferred because the callback of a button inside this window is still running.
    // `done` is a local by now and does not depend on the window.
    Fl::delete_widget(this);
    done(id);
  }

  std::string m_text;
  WORD m_icon;
  std::function<void(int)> m_done;
  Box m_textBox;
  int m_body = 0;
  int m_escape = 0;
  PushButton* m_default = nullptr;
};

}  // namespace

void ShowMessageBox(const MessageBoxRequest& box, std::function<void(int)> done) {
  (new MessageBoxWindow(box, std::move(done)))->Open();
}

}  // namespace lumora::ui::x11
