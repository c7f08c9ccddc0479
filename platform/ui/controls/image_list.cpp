// Image lists: the icons added, in order.
#include <vector>

#include "controls.h"

// Holds the icon handles as given. Deleting the list destroys none of the icons, so they stay with
// whoever made them.
struct _IMAGELIST {
  int cx, cy;
  UINT flags;
  int grow;
  std::vector<HICON> icons;
};

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow) {
  if (cx <= 0 || cy <= 0 || initial < 0) return nullptr;
  auto* list = new _IMAGELIST{cx, cy, flags, grow, {}};
  // Only reserves room: the image count starts at 0 whatever `initial` is.
  list->icons.reserve(static_cast<std::size_t>(initial));
  return list;
}

BOOL ImageList_Destroy(HIMAGELIST list) {
  if (!list) return FALSE;
  delete list;
  return TRUE;
}

int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon) {
  if (!list || !icon) return -1;
  // -1 appends; any other index must name an existing icon. With 3 icons, -1 stores at 3 and
  // returns 3, while index 3 itself is refused with -1.
  if (index == -1) {
    list->icons.push_back(icon);
    return static_cast<int>(list->icons.size() - 1);
  }
  if (index < 0 || index >= static_cast<int>(list->icons.size())) return -1;
  list->icons[static_cast<std::size_t>(index)] = icon;
  return index;
}

int ImageList_GetImageCount(HIMAGELIST list) { return list ? static_cast<int>(list->icons.size()) : 0; }

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) {
  if (!list || !cx || !cy) return FALSE;
  *cx = list->cx;
  *cy = list->cy;
  return TRUE;
}

HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT) {
  if (!list || index < 0 || index >= static_cast<int>(list->icons.size())) return nullptr;
  // Returns the stored handle, not a copy, so destroying it would leave a dead handle in the list.
  return list->icons[static_cast<std::size_t>(index)];
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) { return init ? TRUE : FALSE; }
void InitCommonControls() {}
