// What a window front end draws of a top-level window: a plain record of the
// window and its controls, read on the window's own thread, laid out in
// pixels of the window's client area. A property sheet gets its tab strip
// here, with its pages inside it and its buttons below.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "icon_image.h"
#include "win/commctrl.h"

namespace lumora::ui {

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Box&) const = default;
};

// An icon to draw at size × size pixels: its pixels, or a system icon the
// front end draws itself.
struct IconView {
  std::shared_ptr<const IconImage> image;
  WORD systemId = 0;
  int size = 0;
  bool operator==(const IconView& o) const { return image == o.image && systemId == o.systemId && size == o.size; }
  explicit operator bool() const { return image || systemId; }
};

enum class ControlKind { Label, Picture, GroupBox, PushButton, CheckBox, RadioButton, Edit, ListBox, ComboBox, TreeView,
                         Unknown };

struct TreeNodeView {
  HTREEITEM item = nullptr;
  int depth = 0;
  std::string text;
  IconView icon;
  bool expanded = false;
  bool hasChildren = false;
  bool operator==(const TreeNodeView&) const = default;
};

struct ControlView {
  HWND hwnd = nullptr;
  HWND dialog = nullptr;  // the parent whose id space holds the control (a page)
  int id = 0;
  ControlKind kind = ControlKind::Unknown;
  Box box;
  std::string text;
  DWORD style = 0;
  bool enabled = true;
  bool isDefault = false;  // the push button that Enter presses
  bool readOnly = false;
  bool editable = false;  // a combo box with an edit field
  UINT check = BST_UNCHECKED;
  IconView icon;
  std::vector<std::string> items;  // list and combo box
  int selection = -1;
  std::vector<TreeNodeView> nodes;  // tree view, depth first
  HTREEITEM selectedNode = nullptr;
  bool operator==(const ControlView&) const = default;
};

struct SystemMenuItem {
  UINT id = 0;  // 0: a separator
  std::string text;
  bool enabled = true;
  bool operator==(const SystemMenuItem&) const = default;
};

struct TabStripView {
  Box box;  // the strip and the page frame below it
  std::vector<std::string> tabs;
  int active = -1;
  bool operator==(const TabStripView&) const = default;
};

struct WindowView {
  HWND hwnd = nullptr;
  std::string title;
  Box client;  // x, y: the position on the screen asked for
  bool visible = false;
  bool enabled = true;
  IconView bigIcon, smallIcon;
  std::vector<ControlView> controls;  // in creation (tab) order, visible ones only
  std::vector<SystemMenuItem> systemMenu;
  std::optional<TabStripView> sheet;
  bool operator==(const WindowView&) const = default;
};

// The view of a top-level window of the calling thread; nothing when it is
// not one, or is being destroyed.
std::optional<WindowView> ViewOf(HWND topLevel);

// The view's text for a control kind, for logs and tests.
const char* KindName(ControlKind kind);

}  // namespace lumora::ui
