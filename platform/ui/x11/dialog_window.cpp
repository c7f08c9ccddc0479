/*
 * Keeps a tree of FLTK widgets in step with snapshots of a window and turns widget callbacks into
 * posted actions. Update drives the first direction: it reuses, makes or drops widgets by window
 * handle, and Refresh then copies one control's state into its widget. In the other direction
 * callbacks reach Act, Type or a lambda, which post work holding copied values, so it does not
 * depend on the widget still existing. The model's next view confirms or corrects what the widget
 * shows. A count of edits under way keeps an older view from overwriting fresh typing.
 */
#include "dialog_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Tree.H>

#include <vector>

#include "afxdlgs.h"
#include "lumora/dialog_driver.h"
#include "post.h"
#include "widgets.h"

namespace lumora::ui::x11 {
namespace {

Fl_Align TextAlign(DWORD style) {
  Fl_Align side = (style & SS_TYPEMASK) == SS_CENTER ? FL_ALIGN_CENTER
                  : (style & SS_TYPEMASK) == SS_RIGHT ? FL_ALIGN_RIGHT
                                                      : FL_ALIGN_LEFT;
  return side | FL_ALIGN_INSIDE | FL_ALIGN_TOP | FL_ALIGN_WRAP;
}

// Nodes arrive parent first, each with its depth, and the stack holds the path to the current one.
// For depths 0, 1, 1, 0 the stack is cut to 0, 1, 1 and 0 entries, so the second and third nodes
// go under the first and the fourth under the root.
void FillTree(Fl_Tree& tree, const ControlView& view) {
  tree.clear_children(tree.root());
  std::vector<Fl_Tree_Item*> parents;
  std::vector<std::pair<Fl_Tree_Item*, bool>> expanded;
  for (const TreeNodeView& node : view.nodes) {
    parents.resize(static_cast<std::size_t>(node.depth));
    Fl_Tree_Item* parent = parents.empty() ? tree.root() : parents.back();
    // A depth that skips a level makes resize pad the stack with nulls; such a node has no parent
    // and is left out.
    if (!parent) continue;
    Fl_Tree_Item* item = tree.add(parent, LabelText(node.text).c_str());
    // The model's item handle travels with the widget item; SelectTreeNode and Act use it to get
    // from one to the other.
    item->user_data(node.item);
    if (Fl_Image* icon = ImageOf(node.icon)) item->usericon(icon);
    parents.push_back(item);
    expanded.emplace_back(item, node.expanded);
  }
  // Open or closed only once every child is in.
  for (auto [item, open] : expanded) open ? item->open() : item->close();
}

// A null selection clears the tree. The 0 passed to select and deselect suppresses the callback,
// otherwise a view from the model would return as a user action.
void SelectTreeNode(Fl_Tree& tree, HTREEITEM selected) {
  for (Fl_Tree_Item* item = tree.first(); item; item = tree.next(item)) {
    bool want = selected && item->user_data() == selected;
    if (want != static_cast<bool>(item->is_selected())) want ? tree.select(item, 0) : tree.deselect(item, 0);
  }
}

std::string MenuLabel(const std::string& text) {
  // "Close\tAlt+F4" becomes "Close"; with no tab, find returns npos and the whole text stays.
  std::string shown = text.substr(0, text.find('\t'));  // the accelerator column has no place in an FLTK menu
  return LabelText(shown);
}

}  // namespace

// Stores the view at once so callbacks have a handle, but makes no controls; that is left to
// Update. The tab strip is created while this window is FLTK's current group, which makes it child
// 0, and end() keeps later widgets from joining by accident.
DialogWindow::DialogWindow(const WindowView& view)
    : Fl_Double_Window(view.client.w, view.client.h), m_view(view) {
  color(kFace);
  m_tabs = new TabStrip;
  m_tabs->hide();
  m_tabs->onTab = [this](int index) {
    HWND sheet = m_view.hwnd;
    // The action runs later on another thread, so it captures the handle and index by value and
    // not this.
    PostToWindowThread(sheet, [sheet, index] { SendMessageA(sheet, PSM_SETCURSEL, static_cast<WPARAM>(index), 0); });
  };
  end();
  // Replaces FLTK's default close callback, which would hide the window without asking the model.
  callback(OnClose);
}

// Builds the bare widget and its fixed looks; text and state come from the Refresh that follows.
// It must run between begin() and end(), since FLTK adds a new widget to the current group.
Fl_Widget* DialogWindow::Make(const ControlView& view) {
  const Box& b = view.box;
  Fl_Widget* widget = nullptr;
  switch (view.kind) {
    case ControlKind::Label: widget = new Label(b.x, b.y, b.w, b.h); break;
    case ControlKind::Picture: widget = new IconBox(b.x, b.y, b.w, b.h); break;
    case ControlKind::GroupBox: widget = new GroupBox(b.x, b.y, b.w, b.h); break;
    case ControlKind::PushButton: widget = new PushButton(b.x, b.y, b.w, b.h); break;
    case ControlKind::CheckBox: widget = new Fl_Check_Button(b.x, b.y, b.w, b.h); break;
    case ControlKind::RadioButton: widget = new Fl_Round_Button(b.x, b.y, b.w, b.h); break;
    case ControlKind::Edit: {
      auto* input = new Fl_Input(b.x, b.y, b.w, b.h);
      input->box(FL_BORDER_BOX);
      input->textsize(kFontSize);
      // Reports each change as it is typed, so the model does not have to wait for the field to
      // lose focus.
      input->when(FL_WHEN_CHANGED);
      widget = input;
      break;
    }
    case ControlKind::ListBox: {
      auto* list = new Fl_Hold_Browser(b.x, b.y, b.w, b.h);
      list->box(FL_BORDER_BOX);
      list->color(kWindowWhite);
      list->selection_color(kAccent);
      list->textsize(kFontSize);
      list->format_char(0);  // item texts are shown as they are
      widget = list;
      break;
    }
    case ControlKind::ComboBox: {
      auto* combo = new ComboBox(b.x, b.y, b.w, b.h);
      HWND hwnd = view.hwnd;
      combo->onPick = [this, hwnd](int index) {
        // Looked up again by handle at the time of the pick, because Update moves entries between
        // maps and a captured Control reference would not survive that.
        auto it = m_controls.find(hwnd);
        if (it == m_controls.end()) return;
        HWND dlg = it->second.view.dialog;
        int id = it->second.view.id;
        PostToWindowThread(hwnd, [dlg, id, index] { SelectComboItem(dlg, id, index); });
      };
      combo->onType = [this, hwnd](const std::string& text) {
        auto it = m_controls.find(hwnd);
        if (it != m_controls.end()) Type(it->second, text);
      };
      widget = combo;
      break;
    }
    case ControlKind::TreeView: {
      auto* tree = new Fl_Tree(b.x, b.y, b.w, b.h);
      tree->box(FL_BORDER_BOX);
      tree->color(kWindowWhite);
      // FLTK's own root item is hidden, so the model's depth 0 nodes appear as the top level.
      tree->showroot(0);
      tree->selectmode(FL_TREE_SELECT_SINGLE);
      tree->connectorstyle(FL_TREE_CONNECTOR_DOTTED);
      tree->selectbox(FL_FLAT_BOX);
      tree->selection_color(kAccent);
      tree->item_labelsize(kFontSize);
      tree->marginleft(2);
      tree->margintop(2);
      tree->linespacing(1);
      tree->when(FL_WHEN_CHANGED);
      widget = tree;
      break;
    }
    case ControlKind::Unknown: {
      auto* box = new Fl_Box(b.x, b.y, b.w, b.h);
      box->box(FL_BORDER_BOX);
      box->color(kWindowWhite);
      widget = box;
      break;
    }
  }
  widget->labelsize(kFontSize);
  widget->user_data(view.hwnd);
  // A combo box reports through onPick and onType, set above, so it does not go through OnWidget.
  if (view.kind != ControlKind::ComboBox) widget->callback(OnWidget, view.hwnd);
  return widget;
}

// Fresh forces the text, box, items and nodes to be written, since a new Control has an empty view
// to compare with. The old view is a reference into the control, so it may be replaced only after
// the last comparison.
void DialogWindow::Refresh(Control& c, const ControlView& v, bool fresh) {
  Fl_Widget* w = c.widget;
  const ControlView& old = c.view;
  if (fresh || !(old.box == v.box)) w->resize(v.box.x, v.box.y, v.box.w, v.box.h);
  v.enabled ? w->activate() : w->deactivate();
  switch (v.kind) {
    case ControlKind::Label:
    case ControlKind::GroupBox:
    case ControlKind::PushButton:
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
      // FLTK's label() would keep a pointer to this temporary string; copy_label makes the widget
      // own its text.
      if (fresh || old.text != v.text) w->copy_label(LabelText(v.text).c_str());
      break;
    default: break;
  }
  switch (v.kind) {
    case ControlKind::Label: w->align(TextAlign(v.style)); break;
    case ControlKind::Picture: static_cast<IconBox*>(w)->SetIcon(v.icon); break;
    case ControlKind::PushButton: {
      auto* button = static_cast<PushButton*>(w);
      button->SetDefault(v.isDefault);
      Fl_Image* image = ImageOf(v.icon);
      button->image(image);
      if (image) button->label(nullptr);
      break;
    }
    case ControlKind::CheckBox:
    // Any state other than unchecked, the indeterminate one included, is shown as checked.
    case ControlKind::RadioButton: static_cast<Fl_Button*>(w)->value(v.check != BST_UNCHECKED); break;
    case ControlKind::Edit: {
      auto* input = static_cast<Fl_Input*>(w);
      input->readonly(v.readOnly);
      input->color(v.readOnly ? kFace : kWindowWhite);
      // While edits are on their way to the model, a view may hold older text. If "ab" has been
      // typed and a view with "a" arrives, writing it would remove the "b". Equal text is not
      // written either, so the cursor stays where it is.
      if (*c.pendingEdits == 0 && v.text != input->value()) input->value(v.text.c_str());
      break;
    }
    case ControlKind::ListBox: {
      auto* list = static_cast<Fl_Hold_Browser*>(w);
      // Rebuilt only when the items differ, because clearing the list also loses its scroll
      // position.
      if (fresh || old.items != v.items) {
        list->clear();
        for (const std::string& item : v.items) list->add(item.c_str());
      }
      list->value(v.selection + 1);  // 0 selects nothing
      break;
    }
    case ControlKind::ComboBox: {
      auto* combo = static_cast<ComboBox*>(w);
      combo->SetEditable(v.editable);
      combo->SetItems(v.items);
      if (*c.pendingEdits == 0) combo->SetText(v.text);
      break;
    }
    case ControlKind::TreeView: {
      auto* tree = static_cast<Fl_Tree*>(w);
      if (fresh || old.nodes != v.nodes) FillTree(*tree, v);
      // Runs even when the nodes are unchanged: the selection can change alone, and a refilled
      // tree has lost it.
      SelectTreeNode(*tree, v.selectedNode);
      break;
    }
    default: break;
  }
  c.view = v;
  w->redraw();
}

void DialogWindow::Update(const WindowView& view) {
  // The label is null until the first copy_label below. The constructor has already stored the
  // view, so comparing with m_view alone would find no difference and leave title and icon unset.
  bool first = !label();
  if (first || view.title != m_view.title) copy_label(view.title.c_str());
  if (first || !(view.bigIcon == m_view.bigIcon))
    if (auto* icon = dynamic_cast<Fl_RGB_Image*>(ImageOf(view.bigIcon))) this->icon(icon);
  // Replaced only after the title and icon comparisons, which need the previous view.
  m_view = view;
  if (w() != view.client.w || h() != view.client.h) size(view.client.w, view.client.h);
  if (view.sheet) {
    m_tabs->SetView(*view.sheet);
    m_tabs->show();
  } else {
    m_tabs->hide();
  }
  // Controls that left the view (destroyed, or on a page now hidden) go.
  std::map<HWND, Control> kept;
  for (const ControlView& v : view.controls) {
    auto it = m_controls.find(v.hwnd);
    if (it != m_controls.end() && it->second.view.kind == v.kind) kept.emplace(v.hwnd, std::move(it->second));
    if (it != m_controls.end()) m_controls.erase(it);
  }
  // What remains in the map is absent from the new view. delete_widget puts the deletion off until
  // the event loop is idle, so a widget is not freed in the middle of its own callback.
  for (auto& [hwnd, gone] : m_controls) Fl::delete_widget(gone.widget);
  m_controls = std::move(kept);
  int at = 1;  // after the tab strip, in the model's order, so group boxes lie under their controls
  for (const ControlView& v : view.controls) {
    auto [it, fresh] = m_controls.try_emplace(v.hwnd);
    if (fresh) {
      begin();
      it->second.widget = Make(v);
      end();
    }
    // Places new and kept widgets alike, so the stacking follows the view even when the model
    // reorders its controls: the first control becomes child 1, the second child 2.
    insert(*it->second.widget, at++);
    Refresh(it->second, v, fresh);
  }
  if (view.visible && !shown()) {
    // Centred on the first showing only: a 400 pixel wide window on a 1920 pixel screen starts at
    // x 760. Hidden and shown again, it stays where the user moved it.
    if (!m_placed) position((Fl::w() - w()) / 2, (Fl::h() - h()) / 2);
    m_placed = true;
    show();
  } else if (!view.visible && shown()) {
    hide();
  }
  redraw();
}

void DialogWindow::Type(Control& c, const std::string& text) {
  HWND dlg = c.view.dialog;
  int id = c.view.id;
  // The action shares ownership of the counter, so it can still count down after the control has
  // been removed.
  auto pending = c.pendingEdits;
  // Raised before posting, or the window's thread could finish the edit and count down first. It
  // drops only after the model has taken the text, and until then Refresh leaves the field alone.
  ++*pending;
  PostToWindowThread(c.view.hwnd, [dlg, id, text, pending] {
    lumora::ui::Type(dlg, id, text);
    --*pending;
  });
}

void DialogWindow::Act(HWND hwnd, Fl_Widget* widget) {
  auto it = m_controls.find(hwnd);
  // The control may have left the view since the widget was made, in which case there is nothing
  // to act on.
  if (it == m_controls.end()) return;
  Control& c = it->second;
  HWND dlg = c.view.dialog;
  int id = c.view.id;
  switch (c.view.kind) {
    case ControlKind::PushButton:
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
      PostToWindowThread(hwnd, [dlg, id] { Click(dlg, id); });
      break;
    case ControlKind::Edit: Type(c, static_cast<Fl_Input*>(widget)->value()); break;
    case ControlKind::ListBox: {
      int index = static_cast<Fl_Hold_Browser*>(widget)->value() - 1;
      // Read now, because FLTK's event state describes the current event and will have moved on
      // when the posted action runs.
      bool twice = Fl::event_clicks() > 0;
      if (index < 0) break;
      PostToWindowThread(hwnd, [dlg, id, index, twice] {
        twice ? DoubleClickListItem(dlg, id, index) : SelectListItem(dlg, id, index);
      });
      break;
    }
    case ControlKind::TreeView: {
      auto* tree = static_cast<Fl_Tree*>(widget);
      Fl_Tree_Item* item = tree->callback_item();
      if (!item) break;
      auto node = static_cast<HTREEITEM>(item->user_data());
      // Selecting, opening and closing are passed on; other reasons, such as an item losing the
      // selection, are ignored because the new selection reports itself.
      switch (tree->callback_reason()) {
        case FL_TREE_REASON_SELECTED:
          PostToWindowThread(hwnd, [dlg, id, node] { SelectTreeItem(dlg, id, node); });
          break;
        case FL_TREE_REASON_OPENED:
        case FL_TREE_REASON_CLOSED: {
          WPARAM how = tree->callback_reason() == FL_TREE_REASON_OPENED ? TVE_EXPAND : TVE_COLLAPSE;
          PostToWindowThread(hwnd, [hwnd, node, how] {
            SendMessageA(hwnd, TVM_EXPAND, how, reinterpret_cast<LPARAM>(node));
          });
          break;
        }
        default: break;
      }
      break;
    }
    default: break;
  }
}

void DialogWindow::OnWidget(Fl_Widget* widget, void* control) {
  if (auto* window = dynamic_cast<DialogWindow*>(widget->window()))
    window->Act(static_cast<HWND>(control), widget);
}

void DialogWindow::OnClose(Fl_Widget* window, void*) {
  auto* self = static_cast<DialogWindow*>(window);
  HWND top = self->m_view.hwnd;
  // A close request from the window manager does not pass through the input filter in handle(), so
  // a disabled window has to refuse it here too.
  if (!self->m_view.enabled) return;
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) {
    // Escape is the dialog's Cancel, whether or not it has such a button.
    PostToWindowThread(top, [top] { SendMessageA(top, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); });
    return;
  }
  // Takes the same path as the system menu's Close: DefWindowProcA turns it into WM_CLOSE, which
  // the program may refuse. The widget stays up until the model says the window is gone.
  PostToWindowThread(top, [top] { SendMessageA(top, WM_SYSCOMMAND, SC_CLOSE, 0); });
}

void DialogWindow::ShowSystemMenu(int x, int y) {
  if (m_view.systemMenu.empty()) return;
  std::vector<std::string> labels;
  // All labels are built before any entry points at one: a growing vector moves its strings, and
  // the menu keeps bare pointers to their text. The vector must also outlive the popup.
  for (const SystemMenuItem& item : m_view.systemMenu) labels.push_back(MenuLabel(item.text));
  std::vector<Fl_Menu_Item> menu;
  for (std::size_t i = 0; i < m_view.systemMenu.size(); ++i) {
    const SystemMenuItem& item = m_view.systemMenu[i];
    // An item with id 0 is a separator, which FLTK draws as a line under the entry before it.
    // Move, separator, Close gives two entries with the line under Move; a leading separator is
    // dropped.
    if (!item.id) {
      if (!menu.empty()) menu.back().flags |= FL_MENU_DIVIDER;
      continue;
    }
    Fl_Menu_Item entry{};
    entry.text = labels[i].c_str();
    entry.user_data_ = reinterpret_cast<void*>(static_cast<std::uintptr_t>(item.id));
    entry.flags = item.enabled ? 0 : FL_MENU_INACTIVE;
    entry.labelsize_ = kFontSize;
    menu.push_back(entry);
  }
  // FLTK finds the end of a menu array by an entry without text.
  menu.push_back(Fl_Menu_Item{});
  // Blocks in FLTK's own event loop until the menu closes, and gives null when nothing was picked.
  const Fl_Menu_Item* picked = menu.front().popup(x, y);
  if (!picked) return;
  HWND top = m_view.hwnd;
  auto id = static_cast<UINT>(reinterpret_cast<std::uintptr_t>(picked->user_data_));
  PostToWindowThread(top, [top, id] { ChooseSystemCommand(top, id); });
}

int DialogWindow::handle(int event) {
  bool input = event == FL_PUSH || event == FL_RELEASE || event == FL_DRAG || event == FL_KEYDOWN ||
               event == FL_KEYUP || event == FL_SHORTCUT || event == FL_MOUSEWHEEL;
  if (input && !m_view.enabled) return 1;  // the owner of a modal dialog takes no input
  // The system menu: Alt+Space, or the right button on the dialog itself.
  if ((event == FL_KEYDOWN || event == FL_SHORTCUT) && Fl::event_key() == ' ' && Fl::event_state(FL_ALT)) {
    ShowSystemMenu(0, 0);  // at the window's corner, where its menu would drop
    return 1;
  }
  // The widgets get the event first; a right click opens the system menu only when none of them
  // used it.
  int handled = Fl_Double_Window::handle(event);
  if (event == FL_PUSH && Fl::event_button() == FL_RIGHT_MOUSE && !handled) {
    ShowSystemMenu(Fl::event_x(), Fl::event_y());
    return 1;
  }
  return handled;
}

}  // namespace lumora::ui::x11
