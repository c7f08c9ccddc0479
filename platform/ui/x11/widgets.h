// FLTK widgets that draw the standard controls the way a dialog shows them,
// where FLTK's own look differs: group boxes, icons, push buttons, combo
// boxes and a property sheet's tab strip.
#pragma once

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Widget.H>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "view.h"

namespace lumora::ui::x11 {

// The window colour and the face of controls.
inline constexpr Fl_Color kFace = 0xF0F0F000;
inline constexpr Fl_Color kWindowWhite = FL_WHITE;
inline constexpr Fl_Color kBorder = 0x7A7A7A00;
inline constexpr Fl_Color kAccent = 0x0078D700;
inline constexpr int kFontSize = 12;

// A label text as FLTK draws it: '@' would start a symbol.
std::string LabelText(const std::string& text);

// An FLTK image of the icon at its size; null when there is none. Images
// are kept for the life of the process, as the icon handles are.
Fl_Image* ImageOf(const IconView& icon);

// Draws a system icon (IDI_ERROR ...) in the box.
void DrawSystemIcon(WORD id, int x, int y, int size);

// A static text with '&' marking the mnemonic, as a dialog's label has it.
class Label : public Fl_Box {
 public:
  Label(int x, int y, int w, int h);
};

// A static icon, or a system icon drawn in place.
class IconBox : public Fl_Widget {
 public:
  IconBox(int x, int y, int w, int h);
  void SetIcon(const IconView& icon);
  void draw() override;

 private:
  IconView m_icon;
};

// A frame with its caption set into the top line.
class GroupBox : public Fl_Widget {
 public:
  GroupBox(int x, int y, int w, int h);
  void draw() override;
};

// A push button; the default one has a strong border and takes Enter.
class PushButton : public Fl_Button {
 public:
  PushButton(int x, int y, int w, int h);
  void SetDefault(bool isDefault);
  void draw() override;

 private:
  bool m_default = false;
};

// A combo box: its field (editable or not) with a drop-down button; a pick
// from the list or a change of the text is reported through the two hooks.
class ComboBox : public Fl_Group {
 public:
  ComboBox(int x, int y, int w, int h);
  void SetEditable(bool editable);
  void SetItems(const std::vector<std::string>& items);
  void SetText(const std::string& text);
  std::function<void(int index)> onPick;
  std::function<void(const std::string& text)> onType;

 private:
  Fl_Input* m_field;
  Fl_Menu_Button* m_button;
  std::vector<std::string> m_items;
};

// The tabs of a property sheet above the frame of its page; a click on a tab
// is reported through the hook.
class TabStrip : public Fl_Widget {
 public:
  TabStrip();
  void SetView(const TabStripView& view);
  std::function<void(int index)> onTab;
  void draw() override;
  int handle(int event) override;

 private:
  int TabAt(int x, int y) const;
  std::vector<Box> TabBoxes() const;
  TabStripView m_view;
};

}  // namespace lumora::ui::x11
