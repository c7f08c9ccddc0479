// The items of a list box or of a combo box's list: texts with item data and
// one current selection.
#pragma once

#include <string>
#include <vector>

#include "win/types.h"

namespace lumora::ui {

class ItemList {
 public:
  // Sorted: after the items that compare less or equal (case-insensitive,
  // found by binary search); else at the end. The item's index.
  int Add(const char* text, bool sorted);
  // At `index` (-1: the end), never sorted; -1 for an index past the end.
  int Insert(int index, const char* text);
  // The count left, or -1 for a bad index.
  int Remove(int index);
  void Clear();
  int Count() const { return static_cast<int>(m_items.size()); }
  // The first item after `start` (-1: from the beginning) whose whole text
  // (exact) or start (prefix) matches in any case, wrapping round; -1 if none.
  int Find(int start, const char* text, bool exact) const;
  // Valid index or -1 (selects nothing); false for another index, which
  // clears the selection as Windows does.
  bool Select(int index);
  int Selection() const { return m_selection; }
  const std::string* Text(int index) const;
  bool SetData(int index, LPARAM data);
  // The item's data, or -1 for a bad index.
  LPARAM Data(int index) const;

 private:
  struct Item {
    std::string text;
    LPARAM data = 0;
  };
  bool Valid(int index) const { return index >= 0 && index < Count(); }
  std::vector<Item> m_items;
  int m_selection = -1;
};

// The list messages that list boxes and combo boxes share, by their meaning;
// each control maps its own message numbers onto these.
enum class ListOp { Add, Insert, Delete, Reset, SetSel, GetSel, GetText, GetTextLen, Count, Find, FindExact,
                    SelectString, GetData, SetData };
LRESULT RunListOp(ItemList& list, ListOp op, WPARAM wParam, LPARAM lParam, bool sorted);

}  // namespace lumora::ui
