/*
 * Turns a live top-level window into a plain snapshot that can be compared and drawn without
 * asking the window again. ViewOf copies the window's record under the table lock, then fetches
 * icons, menu entries and control state through calls and messages made after the lock is
 * released. Ordinary windows keep the positions of their controls, with nested dialogs flattened
 * into one list. Property sheets are laid out afresh, and their client size is replaced to fit.
 * The icon cache is the only state kept between calls.
 */
#include "view.h"

#include <strings.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "../icons.h"
#include "../window_table.h"
#include "afxdlgs.h"

namespace lumora::ui {
namespace {

// A closed combo box shows one row; its template height includes the list.
constexpr int kComboRowHeight = 21;
// The sheet: margins, the tab strip above the page and the page's inset
// inside the frame, and the gap between buttons.
constexpr int kMargin = 7;
// TabStrip::draw starts the page frame 22 pixels down with a number of its own, so the two must
// change together.
constexpr int kTabHeight = 22;
constexpr int kPageInset = 4;
constexpr int kButtonGap = 6;
// CPropertySheet::DoModal sizes its frame for the largest page (built or
// not) with 16 pixels beside it and 64 below.
constexpr int kSheetExtraWidth = 16;
// A 330 × 227 page thus means a 346 × 291 client area; LayOutSheet subtracts these again to learn
// the size of pages not yet built.
constexpr int kSheetExtraHeight = 64;

// Icons are decoded once per handle and size, so views of an unchanged
// window compare equal. Without a size the icon is drawn at the size it was
// loaded for, as a static or a button shows it.
IconView IconOf(HICON icon, int size = 0) {
  // A null handle or one that cannot be described gives this empty view, which tests as false.
  IconView view;
  IconInfo info;
  if (!icon || !DescribeIcon(icon, &info)) return view;
  // The longer side counts: an icon loaded at 32 × 16 gets size 32.
  if (!size) size = std::max(info.cx, info.cy);
  view.size = size;
  // A system icon carries only its id and never enters the cache, since the front end draws it
  // itself.
  if ((view.systemId = SystemIconId(icon))) return view;
  // The cache serves windows of every thread, hence the lock. It is never deleted, so it stays
  // usable while the program exits.
  static std::mutex lock;
  static auto* cache = new std::map<std::pair<HICON, int>, std::shared_ptr<const IconImage>>;
  std::lock_guard guard(lock);
  // A failed decode leaves a null entry behind, so it is not tried again and the view simply has
  // no image.
  auto [it, fresh] = cache->try_emplace({icon, size});
  if (fresh)
    if (auto image = LoadIconImage(icon, size)) it->second = std::make_shared<const IconImage>(std::move(*image));
  view.image = it->second;
  return view;
}

// A copy of what the view needs, so nothing is read from the window object once the lock is
// released.
struct Record {
  std::string cls, text;
  DWORD style = 0;
  int id = 0;
  RECT rect{};
};

// A window's record; nothing once it is being destroyed.
std::optional<Record> Read(HWND hwnd) {
  auto w = FindLocalWindow(hwnd);
  if (!w) return std::nullopt;
  // Held just for the copy. The messages sent later run window procedures, which must not find the
  // table locked by their caller.
  std::lock_guard guard(TableLock());
  if (w->destroying) return std::nullopt;
  return Record{w->cls->name, w->text, w->style, w->id, w->rect};
}

// Asks for the length first, then gives the control one byte more for the closing zero: "A4" has
// length 2, needs 3 bytes and is cut back to 2. A negative length is an error and yields an empty
// text.
std::string ItemText(HWND control, UINT lenMsg, UINT textMsg, int index) {
  LRESULT length = SendMessageA(control, lenMsg, static_cast<WPARAM>(index), 0);
  if (length < 0) return {};
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  SendMessageA(control, textMsg, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// List and combo boxes differ only in message numbers, so the caller passes them. A failed count
// of -1 reads no items, and a selection of -1 means none.
void ReadItems(ControlView& c, UINT countMsg, UINT lenMsg, UINT textMsg, UINT selMsg) {
  auto count = static_cast<int>(SendMessageA(c.hwnd, countMsg, 0, 0));
  for (int i = 0; i < count; ++i) c.items.push_back(ItemText(c.hwnd, lenMsg, textMsg, i));
  c.selection = static_cast<int>(SendMessageA(c.hwnd, selMsg, 0, 0));
}

HTREEITEM NextItem(HWND tree, WPARAM how, HTREEITEM item) {
  return reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(item)));
}

void ReadTree(ControlView& c) {
  auto images = reinterpret_cast<HIMAGELIST>(SendMessageA(c.hwnd, TVM_GETIMAGELIST, TVSIL_NORMAL, 0));
  int cx = 16, cy = 16;
  if (images) ImageList_GetIconSize(images, &cx, &cy);
  c.selectedNode = NextItem(c.hwnd, TVGN_CARET, nullptr);
  // Depth first, the children of collapsed items included.
  std::vector<std::pair<HTREEITEM, int>> stack;
  for (HTREEITEM root = NextItem(c.hwnd, TVGN_ROOT, nullptr); root; root = NextItem(c.hwnd, TVGN_NEXT, root))
    stack.emplace_back(root, 0);
  // The stack is popped from its end, so the order is turned round to bring out the first root
  // first.
  std::reverse(stack.begin(), stack.end());
  while (!stack.empty()) {
    // Taken by value: a reference would dangle after pop_back.
    auto [item, depth] = stack.back();
    stack.pop_back();
    char text[260] = "";
    TVITEMA tv{};
    tv.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE | TVIF_CHILDREN;
    tv.hItem = item;
    tv.pszText = text;
    tv.cchTextMax = sizeof text;
    // The tree reports only the state bits asked for here; without this the expanded flag would be
    // lost.
    tv.stateMask = TVIS_EXPANDED;
    // An item that cannot be read is left out together with its descendants, which are pushed only
    // further down.
    if (!SendMessageA(c.hwnd, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&tv))) continue;
    TreeNodeView node{item, depth, text, {}, (tv.state & TVIS_EXPANDED) != 0, tv.cChildren != 0};
    int image = item == c.selectedNode ? tv.iSelectedImage : tv.iImage;
    if (images) node.icon = IconOf(ImageList_GetIcon(images, image, 0), std::max(cx, cy));
    c.nodes.push_back(std::move(node));
    std::vector<std::pair<HTREEITEM, int>> children;
    for (HTREEITEM child = NextItem(c.hwnd, TVGN_CHILD, item); child; child = NextItem(c.hwnd, TVGN_NEXT, child))
      children.emplace_back(child, depth + 1);
    // Children go on top in reverse, ahead of the waiting siblings. With "Color" under "Button 1"
    // and then "Button@2", the order out is "Button 1", "Color", "Button@2".
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
}

void ReadButton(ControlView& c) {
  switch (c.style & BS_TYPEMASK) {
    case BS_PUSHBUTTON: c.kind = ControlKind::PushButton; break;
    case BS_DEFPUSHBUTTON: c.kind = ControlKind::PushButton; c.isDefault = true; break;
    // A group box has neither check state nor icon, so it returns before both are read.
    case BS_GROUPBOX: c.kind = ControlKind::GroupBox; return;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: c.kind = ControlKind::RadioButton; break;
    default: c.kind = ControlKind::CheckBox; break;
  }
  c.check = static_cast<UINT>(SendMessageA(c.hwnd, BM_GETCHECK, 0, 0));
  if (c.style & BS_ICON) {
    auto icon = reinterpret_cast<HICON>(SendMessageA(c.hwnd, BM_GETIMAGE, IMAGE_ICON, 0));
    c.icon = IconOf(icon);
  }
}

// The control's state by its class; Unknown for a class the view does not know.
void ReadControl(ControlView& c, const std::string& cls) {
  // Window class names ignore case, so the comparisons do too.
  if (strcasecmp(cls.c_str(), "Button") == 0) {
    ReadButton(c);
  } else if (strcasecmp(cls.c_str(), "Static") == 0) {
    bool picture = (c.style & SS_TYPEMASK) == SS_ICON;
    c.kind = picture ? ControlKind::Picture : ControlKind::Label;
    if (picture) c.icon = IconOf(reinterpret_cast<HICON>(SendMessageA(c.hwnd, STM_GETICON, 0, 0)));
  } else if (strcasecmp(cls.c_str(), "Edit") == 0) {
    c.kind = ControlKind::Edit;
    c.readOnly = (c.style & ES_READONLY) != 0;
  } else if (strcasecmp(cls.c_str(), "ListBox") == 0) {
    c.kind = ControlKind::ListBox;
    ReadItems(c, LB_GETCOUNT, LB_GETTEXTLEN, LB_GETTEXT, LB_GETCURSEL);
  } else if (strcasecmp(cls.c_str(), "ComboBox") == 0) {
    c.kind = ControlKind::ComboBox;
    // The low two bits hold the combo box's type. Only the drop-down list lacks an edit field.
    c.editable = (c.style & 3) != CBS_DROPDOWNLIST;
    // The smaller height wins, so a box already lower than one row is not stretched.
    c.box.h = std::min(c.box.h, kComboRowHeight);
    ReadItems(c, CB_GETCOUNT, CB_GETLBTEXTLEN, CB_GETLBTEXT, CB_GETCURSEL);
  } else if (strcasecmp(cls.c_str(), WC_TREEVIEWA) == 0) {
    c.kind = ControlKind::TreeView;
    ReadTree(c);
  }
}

bool IsDialog(const Record& r) { return strcasecmp(r.cls.c_str(), WC_DIALOG) == 0; }

// A control's view; its box moved by (dx, dy).
ControlView ReadControlWindow(HWND hwnd, HWND parent, const Record& r, int dx, int dy) {
  ControlView c;
  c.hwnd = hwnd;
  c.dialog = parent;
  c.id = r.id;
  // A window's rectangle is relative to its parent, so the offsets add up the parents in between:
  // a control at 10 in a page at 11 lands at 21.
  c.box = {r.rect.left + dx, r.rect.top + dy, r.rect.right - r.rect.left, r.rect.bottom - r.rect.top};
  c.text = r.text;
  c.style = r.style;
  c.enabled = !(r.style & WS_DISABLED);
  // Comes last because it reads the handle and style set above and may cut the box height.
  ReadControl(c, r.cls);
  return c;
}

// The visible controls under `parent`, their boxes moved by (dx, dy); a child
// dialog (a property page) adds its own controls.
void ReadChildren(HWND parent, int dx, int dy, std::vector<ControlView>& out) {
  for (HWND child : ChildrenOf(parent)) {
    auto r = Read(child);
    // A hidden child dialog is skipped with all it contains, which keeps the controls of inactive
    // pages out of the view.
    if (!r || !(r->style & WS_VISIBLE)) continue;
    if (IsDialog(*r)) ReadChildren(child, dx + r->rect.left, dy + r->rect.top, out);
    else out.push_back(ReadControlWindow(child, parent, *r, dx, dy));
  }
}

std::vector<SystemMenuItem> ReadSystemMenu(HWND hwnd) {
  std::vector<SystemMenuItem> items;
  HMENU menu = GetSystemMenu(hwnd, FALSE);
  // For a missing menu the count is -1, so the loop does not run and the list stays empty.
  for (int i = 0, n = GetMenuItemCount(menu); i < n; ++i) {
    auto pos = static_cast<UINT>(i);
    UINT state = GetMenuState(menu, pos, MF_BYPOSITION);
    char text[256] = "";
    if (!(state & MF_SEPARATOR)) GetMenuStringA(menu, pos, text, sizeof text, MF_BYPOSITION);
    items.push_back({state & MF_SEPARATOR ? 0 : GetMenuItemID(menu, i), text, !(state & (MF_GRAYED | MF_DISABLED))});
  }
  return items;
}

// A property sheet: the tab strip framing the page area, the pages' controls
// inside it and the sheet's own buttons in a row below, to the right.
void LayOutSheet(CPropertySheet& sheet, WindowView& view) {
  int pageW = view.client.w - kSheetExtraWidth, pageH = view.client.h - kSheetExtraHeight;
  TabStripView strip;
  for (int i = 0; i < sheet.GetPageCount(); ++i) {
    CPropertyPage* page = sheet.GetPage(i);
    strip.tabs.emplace_back(static_cast<const char*>(page->m_caption));
    // A page without a window has no rectangle yet; the size derived from the frame stands in for
    // it.
    if (auto r = page->m_hWnd ? Read(page->m_hWnd) : std::nullopt) {
      pageW = std::max<int>(pageW, r->rect.right - r->rect.left);
      pageH = std::max<int>(pageH, r->rect.bottom - r->rect.top);
    }
  }
  strip.active = sheet.GetActiveIndex();
  // For a 330 × 227 page: 338 wide and 22 + 227 + 8 = 257 high, placed at 7, 7.
  strip.box = {kMargin, kMargin, pageW + 2 * kPageInset, kTabHeight + pageH + 2 * kPageInset};
  view.controls.clear();
  std::vector<ControlView> buttons;
  for (HWND child : ChildrenOf(view.hwnd)) {
    auto r = Read(child);
    if (!r || !(r->style & WS_VISIBLE)) continue;
    if (IsDialog(*r))
      ReadChildren(child, strip.box.x + kPageInset + r->rect.left, strip.box.y + kTabHeight + kPageInset + r->rect.top,
                   view.controls);
    else
      buttons.push_back(ReadControlWindow(child, view.hwnd, *r, 0, 0));
  }
  int right = strip.box.x + strip.box.w, top = strip.box.y + strip.box.h + kMargin, tallest = 0;
  int x = right;
  // Takes off a gap per button, one too many, which the next line gives back. Two buttons 75 wide
  // with a right edge of 345: 345 − 162 + 6 = 189, so they start at 189 and 270 and end at 345.
  for (const ControlView& b : buttons) x -= b.box.w + kButtonGap;
  x += kButtonGap;
  for (ControlView& b : buttons) {
    b.box.x = x;
    b.box.y = top;
    x += b.box.w + kButtonGap;
    tallest = std::max(tallest, b.box.h);
    view.controls.push_back(std::move(b));
  }
  // Replaces the size read from the window, so the drawn window holds the strip, the tallest
  // button and a margin. The position stays as it was.
  view.client.w = right + kMargin;
  view.client.h = top + tallest + kMargin;
  view.sheet = std::move(strip);
}

}  // namespace

std::optional<WindowView> ViewOf(HWND topLevel) {
  auto r = Read(topLevel);
  if (!r || (r->style & WS_CHILD)) return std::nullopt;
  WindowView view;
  view.hwnd = topLevel;
  view.title = r->text;
  view.client = {r->rect.left, r->rect.top, r->rect.right - r->rect.left, r->rect.bottom - r->rect.top};
  view.visible = (r->style & WS_VISIBLE) != 0;
  view.enabled = !(r->style & WS_DISABLED);
  view.bigIcon = IconOf(reinterpret_cast<HICON>(SendMessageA(topLevel, WM_GETICON, ICON_BIG, 0)));
  view.smallIcon = IconOf(reinterpret_cast<HICON>(SendMessageA(topLevel, WM_GETICON, ICON_SMALL, 0)));
  if (r->style & WS_SYSMENU) view.systemMenu = ReadSystemMenu(topLevel);
  // Sheets are told by their C++ object, not by window class. A window without a permanent object
  // gives null here and takes the plain path.
  if (auto* sheet = dynamic_cast<CPropertySheet*>(CWnd::FromHandlePermanent(topLevel)))
    LayOutSheet(*sheet, view);
  else
    ReadChildren(topLevel, 0, 0, view.controls);
  return view;
}

const char* KindName(ControlKind kind) {
  // Indexed by the enum's value, so the names must stay in the order of ControlKind.
  constexpr const char* kNames[] = {"label", "picture", "group box", "push button", "check box", "radio button",
                                    "edit", "list box", "combo box", "tree view", "unknown"};
  return kNames[static_cast<int>(kind)];
}

}  // namespace lumora::ui
