// Menus as lists of items, and a window's system menu.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "window_table.h"

namespace {

struct Menu {
  struct Item {
    UINT flags;
    UINT_PTR id;
    std::string text;
  };
  std::vector<Item> items;
};

Menu* Of(HMENU menu) { return reinterpret_cast<Menu*>(menu); }

// Finds an item by position, or by id when MF_BYPOSITION is not set. Separators are skipped by id,
// so their id of 0 never matches a search for 0. The pointer goes into the item vector and is good
// only until the next append.
Menu::Item* ItemOf(HMENU handle, UINT item, UINT flags) {
  Menu* menu = Of(handle);
  if (!menu) return nullptr;
  if (flags & MF_BYPOSITION) return item < menu->items.size() ? &menu->items[item] : nullptr;
  auto it = std::find_if(menu->items.begin(), menu->items.end(),
                         [item](const Menu::Item& i) { return !(i.flags & MF_SEPARATOR) && i.id == item; });
  return it == menu->items.end() ? nullptr : &*it;
}

HMENU StandardSystemMenu() {
  HMENU menu = CreatePopupMenu();
  constexpr struct {
    UINT id;
    const char* text;
  } kItems[] = {{SC_RESTORE, "&Restore"}, {SC_MOVE, "&Move"}, {SC_SIZE, "&Size"}, {SC_MINIMIZE, "Mi&nimize"},
                {SC_MAXIMIZE, "Ma&ximize"}, {0, nullptr}, {SC_CLOSE, "&Close\tAlt+F4"}};
  // The entry without text becomes the separator above Close.
  for (const auto& item : kItems) AppendMenuA(menu, item.text ? MF_STRING : MF_SEPARATOR, item.id, item.text);
  return menu;
}

}  // namespace

HMENU CreateMenu() { return reinterpret_cast<HMENU>(new Menu); }
HMENU CreatePopupMenu() { return CreateMenu(); }

BOOL DestroyMenu(HMENU menu) {
  if (!menu) return FALSE;
  delete Of(menu);
  return TRUE;
}

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text) {
  if (!menu) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Separators and null texts are stored as an empty string, so readers never meet a null.
  Of(menu)->items.push_back({flags, id, (flags & MF_SEPARATOR) || !text ? "" : text});
  return TRUE;
}

int GetMenuItemCount(HMENU menu) { return menu ? static_cast<int>(Of(menu)->items.size()) : -1; }

UINT GetMenuItemID(HMENU menu, int pos) {
  // A bad menu or position gives -1, while a separator gives 0.
  if (!menu || pos < 0 || pos >= GetMenuItemCount(menu)) return static_cast<UINT>(-1);
  const auto& item = Of(menu)->items[static_cast<std::size_t>(pos)];
  return item.flags & MF_SEPARATOR ? 0 : static_cast<UINT>(item.id);
}

int GetMenuStringA(HMENU menu, UINT item, LPSTR buf, int size, UINT flags) {
  auto* found = ItemOf(menu, item, flags);
  if (!found) return 0;
  // Without a buffer the answer is the full length, not counting the terminator.
  if (!buf || size <= 0) return static_cast<int>(found->text.size());
  // Leaves room for the terminator: with size 5, "&Restore" is copied as "&Res" and 4 is returned.
  std::size_t n = std::min(found->text.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(buf, found->text.data(), n);
  buf[n] = '\0';
  return static_cast<int>(n);
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  auto* found = ItemOf(menu, item, flags);
  return found ? found->flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_SEPARATOR) : static_cast<UINT>(-1);
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable) {
  auto* found = ItemOf(menu, item, enable & MF_BYPOSITION);
  // A missing item gives -1, which callers must tell apart from the old state returned below.
  if (!found) return -1;
  UINT old = found->flags & (MF_GRAYED | MF_DISABLED);
  // Both state bits are cleared before the new ones go in, so passing neither enables the item;
  // its checked and separator bits stay.
  found->flags = (found->flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
  return static_cast<BOOL>(old);
}

HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
  auto w = lumora::ui::FindLocalWindow(hwnd);
  if (!w) return nullptr;
  std::lock_guard guard(lumora::ui::TableLock());
  // Reverting drops the window's menu with all changes made to it, and the next call without
  // revert builds a fresh one. DestroyMenu accepts null, so this also works before a menu was ever
  // built. Handles handed out earlier are dangling afterwards.
  if (revert) {
    DestroyMenu(w->frame.systemMenu);
    w->frame.systemMenu = nullptr;
    return nullptr;
  }
  if (!w->frame.systemMenu) w->frame.systemMenu = StandardSystemMenu();
  return w->frame.systemMenu;
}
