// The FLTK window of one top-level window of the model: widgets made and
// updated from the window's views, and the person's input handed back to the
// model as the headless driver's user actions, on the window's own thread.
#pragma once

#include <FL/Fl_Double_Window.H>

#include <atomic>
#include <map>
#include <memory>

#include "view.h"

namespace lumora::ui::x11 {

class TabStrip;

class DialogWindow : public Fl_Double_Window {
 public:
  explicit DialogWindow(const WindowView& view);
  void Update(const WindowView& view);
  int handle(int event) override;

 private:
  struct Control {
    ControlView view;
    Fl_Widget* widget = nullptr;
    std::shared_ptr<std::atomic<int>> pendingEdits = std::make_shared<std::atomic<int>>(0);
  };
  static void OnWidget(Fl_Widget* widget, void* control);
  static void OnClose(Fl_Widget* window, void*);
  Fl_Widget* Make(const ControlView& view);
  void Refresh(Control& control, const ControlView& view, bool fresh);
  void Act(HWND control, Fl_Widget* widget);
  void Type(Control& control, const std::string& text);
  void ShowSystemMenu(int x, int y);

  std::map<HWND, Control> m_controls;
  TabStrip* m_tabs;
  WindowView m_view;
  bool m_placed = false;
};

}  // namespace lumora::ui::x11
