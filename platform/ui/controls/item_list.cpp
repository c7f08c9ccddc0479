/*
 * Keeps an ordered list of texts with item data and one selection, and runs list messages on it.
 * RunListOp unpacks wParam and lParam, calls the matching ItemList method and turns its outcome
 * into a message result, with -1 for failure. The selection is an index, so adding, inserting and
 * removing shift it to stay on the same item. Nothing here notifies a parent or touches a window;
 * that is left to the caller.
 */
#include "item_list.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

namespace lumora::ui {

int ItemList::Add(const char* text, bool sorted) {
  std::string s = text ? text : "";
  std::size_t at = m_items.size();
  if (sorted) {
    // A binary search, so items inserted out of order (InsertString) leave
    // the others where a sorted list would put them.
    auto it = std::upper_bound(m_items.begin(), m_items.end(), s, [](const std::string& text, const Item& item) {
      return strcasecmp(text.c_str(), item.text.c_str()) < 0;
    });
    at = static_cast<std::size_t>(it - m_items.begin());
  }
  m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(at), Item{std::move(s), 0});
  // An item put at or before the selected one pushes it down: with selection 2, adding at 1 makes
  // it 3, adding at 3 leaves it. No selection is -1, which is below every position and stays.
  if (m_selection >= static_cast<int>(at)) ++m_selection;
  return static_cast<int>(at);
}

int ItemList::Insert(int index, const char* text) {
  if (index == -1) index = Count();
  if (index < 0 || index > Count()) return -1;
  m_items.insert(m_items.begin() + index, Item{text ? text : "", 0});
  if (m_selection >= index) ++m_selection;
  return index;
}

int ItemList::Remove(int index) {
  if (!Valid(index)) return -1;
  m_items.erase(m_items.begin() + index);
  // Removing the selected item leaves nothing selected rather than its neighbour. With selection
  // 3, removing 1 makes it 2.
  if (m_selection == index) m_selection = -1;
  else if (m_selection > index) --m_selection;
  return Count();
}

void ItemList::Clear() {
  m_items.clear();
  m_selection = -1;
}

int ItemList::Find(int start, const char* text, bool exact) const {
  if (!text || m_items.empty()) return -1;
  int n = Count();
  // The search begins behind `start` and comes to `start` itself last: with 4 items and start 2
  // the order is 3, 0, 1, 2. An invalid start, -1 included, begins at 0.
  int first = Valid(start) ? start + 1 : 0;
  std::size_t length = std::strlen(text);
  for (int k = 0; k < n; ++k) {
    int i = (first + k) % n;
    const std::string& t = m_items[static_cast<std::size_t>(i)].text;
    // The prefix form compares only the length of `text`, so an empty text matches the first item
    // looked at.
    bool match = exact ? strcasecmp(t.c_str(), text) == 0 : strncasecmp(t.c_str(), text, length) == 0;
    if (match) return i;
  }
  return -1;
}

bool ItemList::Select(int index) {
  if (index != -1 && !Valid(index)) {
    m_selection = -1;
    return false;
  }
  m_selection = index;
  return true;
}

const std::string* ItemList::Text(int index) const {
  return Valid(index) ? &m_items[static_cast<std::size_t>(index)].text : nullptr;
}

bool ItemList::SetData(int index, LPARAM data) {
  if (!Valid(index)) return false;
  m_items[static_cast<std::size_t>(index)].data = data;
  return true;
}

// A stored value of -1 looks the same as a bad index.
LPARAM ItemList::Data(int index) const { return Valid(index) ? m_items[static_cast<std::size_t>(index)].data : -1; }

LRESULT RunListOp(ItemList& list, ListOp op, WPARAM wParam, LPARAM lParam, bool sorted) {
  // The signed step keeps a wParam of -1 as index -1, which means the end, the beginning or no
  // selection depending on the operation.
  auto index = static_cast<int>(static_cast<INT_PTR>(wParam));
  auto text = reinterpret_cast<const char*>(lParam);
  switch (op) {
    case ListOp::Add: return list.Add(text, sorted);
    case ListOp::Insert: return list.Insert(index, text);
    case ListOp::Delete: return list.Remove(index);
    case ListOp::Reset: list.Clear(); return 0;
    // -1 comes back for a bad index and also for -1 itself, which does succeed in clearing the
    // selection.
    case ListOp::SetSel: return list.Select(index) ? index : -1;
    case ListOp::GetSel: return list.Selection();
    case ListOp::GetText: {
      const std::string* t = list.Text(index);
      if (!t) return -1;
      // Copies the terminating zero too, so the caller's buffer needs one byte more than the
      // length returned here or by GetTextLen.
      if (lParam) std::memcpy(reinterpret_cast<char*>(lParam), t->c_str(), t->size() + 1);
      return static_cast<LRESULT>(t->size());
    }
    case ListOp::GetTextLen: {
      const std::string* t = list.Text(index);
      return t ? static_cast<LRESULT>(t->size()) : -1;
    }
    case ListOp::Count: return list.Count();
    case ListOp::Find: return list.Find(index, text, false);
    case ListOp::FindExact: return list.Find(index, text, true);
    case ListOp::SelectString: {
      int found = list.Find(index, text, false);
      // When nothing matches, the old selection stays.
      if (found >= 0) list.Select(found);
      return found;
    }
    case ListOp::GetData: return list.Data(index);
    case ListOp::SetData: return list.SetData(index, lParam) ? 0 : -1;
  }
  return -1;
}

}  // namespace lumora::ui
