// The framework's common controls: image lists and the tree view.
#pragma once

#include "afxwin.h"

// Owns one image list handle and destroys it with the object. Copying is deleted because two
// owners would destroy the same list.
class CImageList {
 public:
  HIMAGELIST m_hImageList = nullptr;
  CImageList() = default;
  ~CImageList() { DeleteImageList(); }
  CImageList(const CImageList&) = delete;
  CImageList& operator=(const CImageList&) = delete;
  // Any list already held is destroyed first, so handles taken from it earlier become invalid even
  // if the new creation fails.
  BOOL Create(int cx, int cy, UINT flags, int initial, int grow) {
    DeleteImageList();
    m_hImageList = ::ImageList_Create(cx, cy, flags, initial, grow);
    return m_hImageList != nullptr;
  }
  int Add(HICON icon) { return ::ImageList_AddIcon(m_hImageList, icon); }
  int GetImageCount() const { return ::ImageList_GetImageCount(m_hImageList); }
  BOOL DeleteImageList() {
    if (!m_hImageList) return FALSE;
    ::ImageList_Destroy(m_hImageList);
    // Clearing the handle makes a second call, or the destructor after an explicit delete, do
    // nothing.
    m_hImageList = nullptr;
    return TRUE;
  }
  // The handle is only lent: it stays owned by this object and must not be destroyed by the
  // caller.
  HIMAGELIST GetSafeHandle() const { return m_hImageList; }
  operator HIMAGELIST() const { return m_hImageList; }  // NOLINT
};

// A thin layer over the tree view's window messages with no state of its own, so the control's
// window must exist before these calls mean anything. Item handles belong to the control and stop
// being valid once the item is deleted.
class CTreeCtrl : public CWnd {
 public:
  HTREEITEM InsertItem(const TVINSERTSTRUCTA* ins) {
    return reinterpret_cast<HTREEITEM>(SendMessage(TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(ins)));
  }
  HTREEITEM InsertItem(LPCSTR text, int image, int selectedImage, HTREEITEM parent = TVI_ROOT,
                       HTREEITEM after = TVI_LAST);
  HTREEITEM InsertItem(LPCSTR text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST);
  BOOL DeleteItem(HTREEITEM item) { return Bool(TVM_DELETEITEM, 0, item); }
  // Deleting the root pseudo-item empties the whole tree.
  BOOL DeleteAllItems() { return Bool(TVM_DELETEITEM, 0, TVI_ROOT); }
  BOOL Expand(HTREEITEM item, UINT code) { return Bool(TVM_EXPAND, code, item); }
  // Selects the item (TVN_SELCHANGED follows, as for a click).
  BOOL SelectItem(HTREEITEM item) { return Bool(TVM_SELECTITEM, TVGN_CARET, item); }
  // The basis of the walking methods below. It gives null when there is no such item, which is how
  // a loop over siblings ends.
  HTREEITEM GetNextItem(HTREEITEM item, UINT code) const { return Item(TVM_GETNEXTITEM, code, item); }
  HTREEITEM GetSelectedItem() const { return GetNextItem(nullptr, TVGN_CARET); }
  HTREEITEM GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }
  HTREEITEM GetChildItem(HTREEITEM item) const { return GetNextItem(item, TVGN_CHILD); }
  HTREEITEM GetNextSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXT); }
  HTREEITEM GetPrevSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PREVIOUS); }
  HTREEITEM GetParentItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PARENT); }
  // Looks for a real first child, so an item merely flagged as having children, with none inserted
  // yet, gives FALSE.
  BOOL ItemHasChildren(HTREEITEM item) const { return GetChildItem(item) != nullptr; }
  CString GetItemText(HTREEITEM item) const;
  BOOL SetItemText(HTREEITEM item, LPCSTR text);
  DWORD_PTR GetItemData(HTREEITEM item) const;
  BOOL SetItemData(HTREEITEM item, DWORD_PTR data);
  BOOL GetItemImage(HTREEITEM item, int& image, int& selectedImage) const;
  // The caller sets the mask and item handle first, and for text also the buffer and its size.
  BOOL GetItem(TVITEMA* item) const { return static_cast<BOOL>(SendMessage(TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(item))); }
  BOOL SetItem(TVITEMA* item) { return static_cast<BOOL>(SendMessage(TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(item))); }
  UINT GetIndent() const { return static_cast<UINT>(SendMessage(TVM_GETINDENT)); }
  void SetIndent(UINT indent) { SendMessage(TVM_SETINDENT, indent); }
  UINT GetCount() const { return static_cast<UINT>(SendMessage(TVM_GETCOUNT)); }
  // The control receives just the raw handle, so the CImageList must outlive its use by the tree.
  // A null list detaches the current one.
  CImageList* SetImageList(CImageList* list, int which) {
    SendMessage(TVM_SETIMAGELIST, static_cast<WPARAM>(which), reinterpret_cast<LPARAM>(list ? list->m_hImageList : nullptr));
    return nullptr;
  }
  BOOL EnsureVisible(HTREEITEM item) { return Bool(TVM_ENSUREVISIBLE, 0, item); }

 private:
  BOOL Bool(UINT msg, WPARAM w, HTREEITEM item) { return static_cast<BOOL>(SendMessage(msg, w, reinterpret_cast<LPARAM>(item))); }
  // Kept apart from Bool because the result is a handle: going through BOOL would cut it to 32
  // bits on a 64-bit build.
  HTREEITEM Item(UINT msg, WPARAM w, HTREEITEM item) const {
    return reinterpret_cast<HTREEITEM>(SendMessage(msg, w, reinterpret_cast<LPARAM>(item)));
  }
};
