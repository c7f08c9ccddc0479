// Driver items and the item helpers of the service.
#include <algorithm>

#include "wia_item.h"

namespace lumora::wia {
namespace {
constexpr std::uint32_t kDrvItemMagic = 0x49415744;  // "DWAI"

// The length comes from the BSTR's own prefix, so embedded null characters survive. A null BSTR
// counts as an empty string.
std::u16string FromBstr(BSTR s) { return s ? std::u16string(s, SysStringLen(s)) : std::u16string(); }

// The caller owns the new string and frees it with SysFreeString.
HRESULT CopyBstr(const std::u16string& s, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}
}  // namespace

// One lock serves all item trees. It must be recursive, because Release deletes the item while
// holding it and the destructor can release children that take it again.
std::recursive_mutex& CWiaDrvItem::TreeLock() {
  static std::recursive_mutex lock;
  return lock;
}

CWiaDrvItem::CWiaDrvItem(LONG flags, std::u16string name, std::u16string fullName, LONG cbContext)
    : magic_(kDrvItemMagic), flags_(flags), name_(std::move(name)), fullName_(std::move(fullName)),
      context_(cbContext > 0 ? static_cast<std::size_t>(cbContext) : 0, 0) {}

CWiaDrvItem::~CWiaDrvItem() {
  magic_ = 0;
  // A child may live on through someone else's reference, so its pointer to this parent is cleared
  // before the folder's reference is dropped.
  for (CWiaDrvItem* c : children_) {
    c->parent_ = nullptr;
    c->Release();
  }
}

// Returns null for a null pointer and for an object without the magic value, so callers need only
// one check.
CWiaDrvItem* CWiaDrvItem::From(IWiaDrvItem* item) {
  auto* p = static_cast<CWiaDrvItem*>(item);
  return p && p->magic_ == kDrvItemMagic ? p : nullptr;
}

HRESULT CWiaDrvItem::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IWiaDrvItem)) return E_NOINTERFACE;
  AddRef();
  *ppv = static_cast<IWiaDrvItem*>(this);
  return S_OK;
}

ULONG CWiaDrvItem::AddRef() { return ++refs_; }

ULONG CWiaDrvItem::Release() {
  // The count is kept in a local because the object may be gone by the time it is returned.
  ULONG n = --refs_;
  if (n == 0) {
    std::lock_guard guard(TreeLock());
    delete this;
  }
  return n;
}

LONG CWiaDrvItem::Flags() const {
  std::lock_guard guard(TreeLock());
  return flags_;
}

// The vector is a copy, but its pointers carry no references, so an item can still go away once
// the lock is released.
std::vector<CWiaDrvItem*> CWiaDrvItem::Children() const {
  std::lock_guard guard(TreeLock());
  return children_;
}

HRESULT CWiaDrvItem::GetItemFlags(LONG* plFlags) {
  if (!plFlags) return E_INVALIDARG;
  *plFlags = Flags();
  return S_OK;
}

HRESULT CWiaDrvItem::GetDeviceSpecContext(BYTE** ppSpecContext) {
  if (!ppSpecContext) return E_INVALIDARG;
  *ppSpecContext = SpecContext();
  return *ppSpecContext ? S_OK : E_INVALIDARG;
}

HRESULT CWiaDrvItem::GetFullItemName(BSTR* pbstrFullItemName) { return CopyBstr(fullName_, pbstrFullItemName); }
HRESULT CWiaDrvItem::GetItemName(BSTR* pbstrItemName) { return CopyBstr(name_, pbstrItemName); }

HRESULT CWiaDrvItem::AddItemToFolder(IWiaDrvItem* pIParent) {
  CWiaDrvItem* parent = From(pIParent);
  if (!parent || parent == this) return E_INVALIDARG;
  std::lock_guard guard(TreeLock());
  // An item can be in one folder at a time, so it has to be unlinked before it is added elsewhere.
  if (parent_ || !(parent->flags_ & WiaItemTypeFolder)) return E_INVALIDARG;
  parent->children_.push_back(this);
  // The folder holds a reference to its child, while parent_ is a plain pointer. Counting both
  // directions would keep the two alive forever.
  ++refs_;
  parent_ = parent;
  return S_OK;
}

HRESULT CWiaDrvItem::UnlinkItemTree(LONG lReason) {
  std::vector<CWiaDrvItem*> children;
  {
    std::lock_guard guard(TreeLock());
    // Only the disconnected bit is taken from the reason, so other bits in it cannot change the
    // item's type.
    flags_ |= lReason & WiaItemTypeDisconnected;
    children.swap(children_);
    // With parent_ cleared, the recursive call below skips its own parent branch. The folder's
    // reference is then dropped once, by the Release in the loop.
    for (CWiaDrvItem* c : children) c->parent_ = nullptr;
    if (parent_) {
      auto& sib = parent_->children_;
      auto it = std::find(sib.begin(), sib.end(), this);
      if (it != sib.end()) sib.erase(it), --refs_;  // the parent's reference; the caller still holds one
      parent_ = nullptr;
    }
  }
  for (CWiaDrvItem* c : children) {
    c->UnlinkItemTree(lReason);
    c->Release();
  }
  return S_OK;
}

// The parent is returned without an added reference, so the caller must not release it. An item
// with no parent gives null and S_FALSE.
HRESULT CWiaDrvItem::GetParentItem(IWiaDrvItem** ppIParent) {
  if (!ppIParent) return E_INVALIDARG;
  std::lock_guard guard(TreeLock());
  *ppIParent = parent_;
  return parent_ ? S_OK : S_FALSE;
}

HRESULT CWiaDrvItem::GetFirstChildItem(IWiaDrvItem** ppIChild) {
  if (!ppIChild) return E_INVALIDARG;
  std::lock_guard guard(TreeLock());
  *ppIChild = children_.empty() ? nullptr : children_.front();
  return *ppIChild ? S_OK : S_FALSE;
}

HRESULT CWiaDrvItem::GetNextSiblingItem(IWiaDrvItem** ppISibling) {
  if (!ppISibling) return E_INVALIDARG;
  std::lock_guard guard(TreeLock());
  *ppISibling = nullptr;
  if (!parent_) return S_FALSE;
  auto& sib = parent_->children_;
  auto it = std::find(sib.begin(), sib.end(), this);
  // With children A and B, asking A gives B. Asking B moves the iterator to the end, which leaves
  // null and S_FALSE.
  if (it != sib.end() && ++it != sib.end()) *ppISibling = *it;
  return *ppISibling ? S_OK : S_FALSE;
}

}  // namespace lumora::wia

using lumora::wia::CWiaDrvItem;
using lumora::wia::ItemContext;

HRESULT wiasCreateDrvItem(LONG lObjectFlags, BSTR bstrItemName, BSTR bstrFullItemName, IWiaMiniDrv*,
                          LONG cbDevSpecContext, BYTE** ppDevSpecContext, IWiaDrvItem** ppIWiaDrvItem) {
  if (!ppIWiaDrvItem || !bstrItemName || !bstrFullItemName || cbDevSpecContext < 0) return E_INVALIDARG;
  if (cbDevSpecContext > 0 && !ppDevSpecContext) return E_INVALIDARG;
  auto* item = new (std::nothrow) CWiaDrvItem(lObjectFlags, lumora::wia::FromBstr(bstrItemName),
                                              lumora::wia::FromBstr(bstrFullItemName), cbDevSpecContext);
  if (!item) return E_OUTOFMEMORY;
  // The context bytes belong to the item, so this pointer is good only as long as the item exists.
  if (ppDevSpecContext) *ppDevSpecContext = item->SpecContext();
  *ppIWiaDrvItem = item;
  return S_OK;
}

// The item is lent without an added reference and stays owned by whoever holds it already.
HRESULT wiasGetDrvItem(BYTE* pWiasContext, IWiaDrvItem** ppIWiaDrvItem) {
  ItemContext* c = ItemContext::From(pWiasContext);
  if (!c || !ppIWiaDrvItem || !c->Item()) return E_INVALIDARG;
  *ppIWiaDrvItem = c->Item();
  return S_OK;
}

HRESULT wiasGetRootItem(BYTE* pWiasContext, BYTE** ppWiasContext) {
  ItemContext* c = ItemContext::From(pWiasContext);
  if (!c || !ppWiasContext) return E_INVALIDARG;
  *ppWiasContext = c->Root()->AsBytes();
  return S_OK;
}

HRESULT wiasGetContextFromName(BYTE* pWiasContext, LONG, BSTR bstrName, BYTE** ppWiasContext) {
  ItemContext* c = ItemContext::From(pWiasContext);
  if (!c || !bstrName || !ppWiasContext) return E_INVALIDARG;
  // The search starts at the root, so the result does not depend on which item of the tree the
  // caller passed. A name that is not found gives null and E_INVALIDARG.
  ItemContext* found = c->Root()->FindByFullName(std::u16string_view(bstrName, SysStringLen(bstrName)));
  *ppWiasContext = found ? found->AsBytes() : nullptr;
  return found ? S_OK : E_INVALIDARG;
}

HRESULT wiasGetItemType(BYTE* pWiasContext, LONG* plType) {
  ItemContext* c = ItemContext::From(pWiasContext);
  if (!c || !plType || !c->Item()) return E_INVALIDARG;
  *plType = c->Item()->Flags();
  return S_OK;
}
