// The tree view: items with texts, images and data under parents, expansion,
// the selection (TVN_SELCHANGING/TVN_SELCHANGED for every change, the
// program's own included) and the indent.
#include <algorithm>
#include <utility>
#include <cstring>
#include <map>

#include "../window_table.h"
#include "controls.h"

namespace lumora::ui {
namespace {

// One item, linked both ways by handle: `parent` points up and `children` keeps the order of the
// items below it. Insert and Erase must change both ends together.
struct Node {
  HTREEITEM parent = nullptr;  // null: a root item
  std::vector<HTREEITEM> children;
  std::string text;
  int image = 0, selectedImage = 0;
  LPARAM data = 0;
  UINT state = 0;
};

// `nodes` owns the items, while `roots`, `children` and `selected` hold only handles into it.
// Handles come from the counter `next`, which deleting items does not reset, so a deleted item's
// handle is not given out again and fails in Find.
struct TreeState {
  std::map<HTREEITEM, Node> nodes;
  std::vector<HTREEITEM> roots;
  HTREEITEM selected = nullptr;
  std::uintptr_t next = 0;
  int indent = 19;
  HIMAGELIST images[3] = {};
};

bool IsRootMarker(HTREEITEM item) { return !item || item == TVI_ROOT; }

// The lookup with [] would add an empty node for an unknown handle, so callers pass null, a parent
// checked with Find, or the parent of a node already in the map.
std::vector<HTREEITEM>& SiblingsOf(TreeState& tree, HTREEITEM parent) {
  return parent ? tree.nodes[parent].children : tree.roots;
}

Node* Find(TreeState& tree, HTREEITEM item) {
  auto it = tree.nodes.find(item);
  return it == tree.nodes.end() ? nullptr : &it->second;
}

// Describes an item for a notification. A null item, meaning no selection, leaves all but the mask
// zero. TVIS_SELECTED is worked out from `tree.selected`, because nodes do not store it.
void Fill(const TreeState& tree, HTREEITEM item, UINT mask, TVITEMA& out) {
  out = {};
  out.mask = mask;
  out.hItem = item;
  auto it = tree.nodes.find(item);
  if (it == tree.nodes.end()) return;
  out.state = it->second.state | (tree.selected == item ? TVIS_SELECTED : 0);
  out.iImage = it->second.image;
  out.iSelectedImage = it->second.selectedImage;
  out.lParam = it->second.data;
  out.cChildren = it->second.children.empty() ? 0 : 1;
}

HTREEITEM Insert(TreeState& tree, const TVINSERTSTRUCTA& ins) {
  HTREEITEM parent = IsRootMarker(ins.hParent) ? nullptr : ins.hParent;
  if (parent && !Find(tree, parent)) return nullptr;
  // Counting up before use makes the first handle 1, so a new item's handle is not null.
  auto item = reinterpret_cast<HTREEITEM>(++tree.next);
  Node node;
  node.parent = parent;
  const TVITEMA& src = ins.item;
  if ((src.mask & TVIF_TEXT) && src.pszText) node.text = src.pszText;
  if (src.mask & TVIF_IMAGE) node.image = src.iImage;
  if (src.mask & TVIF_SELECTEDIMAGE) node.selectedImage = src.iSelectedImage;
  if (src.mask & TVIF_PARAM) node.data = src.lParam;
  // Only the bits named in stateMask count. TVIS_SELECTED is dropped because the selection lives
  // in `selected` and changes through Select.
  if (src.mask & TVIF_STATE) node.state = src.state & src.stateMask & ~TVIS_SELECTED;
  // The move below takes the text out of `node`, and the sorted insert still needs it to compare.
  std::string text = node.text;
  tree.nodes[item] = std::move(node);
  auto& siblings = SiblingsOf(tree, parent);
  auto at = siblings.end();
  if (ins.hInsertAfter == TVI_FIRST) {
    at = siblings.begin();
  } else if (ins.hInsertAfter == TVI_SORT) {
    // Places the item before the first sibling with a greater text, so equal texts keep insertion
    // order: "b" added to "a", "b", "c" lands at index 2. The comparison is by character code,
    // which puts "Z" before "a".
    at = std::find_if(siblings.begin(), siblings.end(),
                      [&](HTREEITEM s) { return tree.nodes[s].text > text; });
  } else if (ins.hInsertAfter != TVI_LAST) {
    // An hInsertAfter that is not among these siblings leaves `at` at the end, as TVI_LAST does.
    auto after = std::find(siblings.begin(), siblings.end(), ins.hInsertAfter);
    if (after != siblings.end()) at = after + 1;
  }
  siblings.insert(at, item);
  return item;
}

void Erase(TreeState& tree, HTREEITEM item) {
  Node* node = Find(tree, item);
  if (!node) return;
  // Works on a copy of the children, since each nested Erase removes its item from
  // `node->children` and would upset a loop over the vector itself.
  for (HTREEITEM child : std::vector<HTREEITEM>(node->children)) Erase(tree, child);
  // Unlinks the item while the node still exists, because its parent handle is read from it; the
  // map entry goes last.
  std::erase(SiblingsOf(tree, node->parent), item);
  if (tree.selected == item) tree.selected = nullptr;
  tree.nodes.erase(item);
}

HTREEITEM Next(TreeState& tree, WPARAM how, HTREEITEM item) {
  // Finds the item's index among its siblings and moves by `step`. With three siblings, the last
  // gives 2 + 1 = 3, which is outside the list, so the answer is null.
  auto sibling = [&](int step) -> HTREEITEM {
    Node* node = Find(tree, item);
    if (!node) return nullptr;
    auto& siblings = SiblingsOf(tree, node->parent);
    auto at = std::find(siblings.begin(), siblings.end(), item) - siblings.begin() + step;
    return at >= 0 && at < static_cast<std::ptrdiff_t>(siblings.size()) ? siblings[static_cast<std::size_t>(at)]
                                                                         : nullptr;
  };
  switch (how) {
    case TVGN_ROOT: return tree.roots.empty() ? nullptr : tree.roots.front();
    case TVGN_NEXT: return sibling(1);
    case TVGN_PREVIOUS: return sibling(-1);
    case TVGN_PARENT: {
      Node* node = Find(tree, item);
      return node ? node->parent : nullptr;
    }
    case TVGN_CHILD: {
      if (IsRootMarker(item)) return tree.roots.empty() ? nullptr : tree.roots.front();
      Node* node = Find(tree, item);
      return node && !node->children.empty() ? node->children.front() : nullptr;
    }
    case TVGN_CARET: return tree.selected;
    default: return nullptr;
  }
}

// Changes the selection with the two notifications; the parent may refuse
// the change by answering TRUE to TVN_SELCHANGING.
bool Select(HWND hwnd, TreeState& tree, HTREEITEM item, UINT action) {
  if (item && !Find(tree, item)) return false;
  // Selecting the selected item again succeeds without any notification.
  if (item == tree.selected) return true;
  NMTREEVIEWA nm{};
  nm.action = action;
  Fill(tree, tree.selected, TVIF_HANDLE | TVIF_STATE | TVIF_PARAM, nm.itemOld);
  Fill(tree, item, TVIF_HANDLE | TVIF_STATE | TVIF_PARAM, nm.itemNew);
  nm.hdr.code = TVN_SELCHANGINGA;
  if (NotifyParent(hwnd, &nm.hdr)) return false;
  auto fresh = StateOf<TreeState>(hwnd);  // the parent may have changed the tree meanwhile
  if (item && !Find(*fresh, item)) return false;
  fresh->selected = item;
  // Filled again because the handler may have changed the item's data or state; itemOld keeps the
  // values from before the first notification.
  Fill(*fresh, item, TVIF_HANDLE | TVIF_STATE | TVIF_PARAM, nm.itemNew);
  nm.hdr.code = TVN_SELCHANGEDA;
  NotifyParent(hwnd, &nm.hdr);
  return true;
}

bool Expand(TreeState& tree, HTREEITEM item, WPARAM how) {
  Node* node = Find(tree, item);
  if (!node) return false;
  bool open = (node->state & TVIS_EXPANDED) != 0;
  // The low two bits hold the action; further flags in `how` are ignored, and zero is refused.
  switch (how & 3) {
    case TVE_EXPAND: open = true; break;
    case TVE_COLLAPSE: open = false; break;
    case TVE_TOGGLE: open = !open; break;
    default: return false;
  }
  node->state = open ? (node->state | TVIS_EXPANDED) : (node->state & ~TVIS_EXPANDED);
  return !node->children.empty();
}

BOOL GetItem(TreeState& tree, TVITEMA& item) {
  Node* node = Find(tree, item.hItem);
  if (!node) return FALSE;
  if ((item.mask & TVIF_TEXT) && item.pszText && item.cchTextMax > 0) {
    // Leaves room for the terminator: with cchTextMax 4, "Button" is cut to "But" and a null.
    std::size_t n = std::min(node->text.size(), static_cast<std::size_t>(item.cchTextMax - 1));
    std::memcpy(item.pszText, node->text.data(), n);
    item.pszText[n] = '\0';
  }
  if (item.mask & TVIF_IMAGE) item.iImage = node->image;
  if (item.mask & TVIF_SELECTEDIMAGE) item.iSelectedImage = node->selectedImage;
  if (item.mask & TVIF_PARAM) item.lParam = node->data;
  if (item.mask & TVIF_STATE) item.state = (node->state | (tree.selected == item.hItem ? TVIS_SELECTED : 0)) & item.stateMask;
  if (item.mask & TVIF_CHILDREN) item.cChildren = node->children.empty() ? 0 : 1;
  return TRUE;
}

BOOL SetItem(TreeState& tree, const TVITEMA& item) {
  Node* node = Find(tree, item.hItem);
  if (!node) return FALSE;
  if (item.mask & TVIF_TEXT) node->text = item.pszText ? item.pszText : "";
  if (item.mask & TVIF_IMAGE) node->image = item.iImage;
  if (item.mask & TVIF_SELECTEDIMAGE) node->selectedImage = item.iSelectedImage;
  if (item.mask & TVIF_PARAM) node->data = item.lParam;
  // Bits outside stateMask stay as they were: state 0x20 with mask 0x10 and new bits 0x10 becomes
  // 0x30. TVIS_SELECTED cannot be set this way.
  if (item.mask & TVIF_STATE)
    node->state = (node->state & ~item.stateMask) | (item.state & item.stateMask & ~TVIS_SELECTED);
  return TRUE;
}

}  // namespace

LRESULT TreeViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto tree = StateOf<TreeState>(hwnd);
  if (!tree) return 0;
  auto item = reinterpret_cast<HTREEITEM>(lParam);
  switch (msg) {
    case TVM_INSERTITEMA:
      return lParam ? reinterpret_cast<LRESULT>(Insert(*tree, *reinterpret_cast<TVINSERTSTRUCTA*>(lParam))) : 0;
    case TVM_DELETEITEM:
      if (IsRootMarker(item)) {
        // Clears the selection first, while the items still exist, so the parent can read them in
        // its notifications. The answer is ignored: a refusal does not stop the deletion.
        Select(hwnd, *tree, nullptr, TVC_UNKNOWN);
        tree->nodes.clear();
        tree->roots.clear();
        tree->selected = nullptr;
        return TRUE;
      }
      if (!Find(*tree, item)) return FALSE;
      Erase(*tree, item);
      return TRUE;
    case TVM_EXPAND: return Expand(*tree, item, wParam);
    case TVM_GETCOUNT: return static_cast<LRESULT>(tree->nodes.size());
    case TVM_GETINDENT: return tree->indent;
    case TVM_SETINDENT: tree->indent = std::max(static_cast<int>(wParam), 0); return 0;
    case TVM_GETIMAGELIST: return wParam < 3 ? reinterpret_cast<LRESULT>(tree->images[wParam]) : 0;
    case TVM_SETIMAGELIST: {
      if (wParam >= 3) return 0;
      // Hands back the previous list; the control does not destroy it.
      return reinterpret_cast<LRESULT>(std::exchange(tree->images[wParam], reinterpret_cast<HIMAGELIST>(lParam)));
    }
    case TVM_GETNEXTITEM: return reinterpret_cast<LRESULT>(Next(*tree, wParam, item));
    case TVM_SELECTITEM:
      if (wParam != TVGN_CARET) return FALSE;
      return Select(hwnd, *tree, item, TVC_UNKNOWN) ? TRUE : FALSE;
    case TVM_GETITEMA: return lParam ? GetItem(*tree, *reinterpret_cast<TVITEMA*>(lParam)) : FALSE;
    case TVM_SETITEMA: return lParam ? SetItem(*tree, *reinterpret_cast<TVITEMA*>(lParam)) : FALSE;
    case TVM_ENSUREVISIBLE: return Find(*tree, item) ? TRUE : FALSE;
    default: return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
}

// The headless driver's mouse selection: the action is TVC_BYMOUSE, then
// NM_CLICK follows.
bool SelectTreeItemByMouse(HWND hwnd, HTREEITEM item) {
  auto tree = StateOf<TreeState>(hwnd);
  // When the parent refuses, no NM_CLICK follows. An item already selected passes Select without a
  // change, so the parent gets NM_CLICK alone.
  if (!tree || !Select(hwnd, *tree, item, TVC_BYMOUSE)) return false;
  NMHDR click{};
  click.code = NM_CLICK;
  NotifyParent(hwnd, &click);
  return true;
}

}  // namespace lumora::ui
