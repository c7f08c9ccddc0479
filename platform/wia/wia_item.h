// The service's side of items: driver items (the tree the minidriver builds)
// and application item contexts (what a BYTE* pWiasContext points at), each
// with its property storage.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "win/wia.h"

namespace lumora::wia {

// A deep copy of a value of the types the service stores (plain values, BSTR,
// CLSID, byte vector); false when out of memory.
bool CopyPropVariant(const PROPVARIANT& from, PROPVARIANT* to);

// One property: its name, value, and attributes with copies of its valid lists.
struct Property {
  PROPID id = 0;
  std::u16string name;
  PROPVARIANT value{};
  std::optional<PROPVARIANT> old;  // the value before the running write
  ULONG access = WIA_PROP_READ | WIA_PROP_NONE;
  VARTYPE vt = VT_EMPTY;
  LONG range[4] = {0, 0, 0, 0};  // min, nominal, max, step
  std::vector<LONG> list;
  LONG listNom = 0;
  std::vector<GUID> guids;
  GUID guidNom{};
  std::vector<std::u16string> strings;
  LONG flagNom = 0, validBits = 0;

  Property() = default;
  Property(const Property&) = delete;
  Property& operator=(const Property&) = delete;
  ~Property();
  // Whether a long value is among the valid ones.
  bool ValidLong(LONG v) const;
  bool ValidGuid(const GUID& g) const;
};

class ItemContext;

class CWiaDrvItem final : public IWiaDrvItem {
 public:
  CWiaDrvItem(LONG flags, std::u16string name, std::u16string fullName, LONG cbContext);
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetItemFlags(LONG* plFlags) override;
  HRESULT STDMETHODCALLTYPE GetDeviceSpecContext(BYTE** ppSpecContext) override;
  HRESULT STDMETHODCALLTYPE GetFullItemName(BSTR* pbstrFullItemName) override;
  HRESULT STDMETHODCALLTYPE GetItemName(BSTR* pbstrItemName) override;
  HRESULT STDMETHODCALLTYPE AddItemToFolder(IWiaDrvItem* pIParent) override;
  HRESULT STDMETHODCALLTYPE UnlinkItemTree(LONG lReason) override;
  HRESULT STDMETHODCALLTYPE GetParentItem(IWiaDrvItem** ppIParent) override;
  HRESULT STDMETHODCALLTYPE GetFirstChildItem(IWiaDrvItem** ppIChild) override;
  HRESULT STDMETHODCALLTYPE GetNextSiblingItem(IWiaDrvItem** ppISibling) override;

  const std::u16string& Name() const { return name_; }
  const std::u16string& FullName() const { return fullName_; }
  LONG Flags() const;
  std::vector<CWiaDrvItem*> Children() const;
  BYTE* SpecContext() { return context_.empty() ? nullptr : context_.data(); }
  // Items made by wiasCreateDrvItem are ours; anything else is refused.
  static CWiaDrvItem* From(IWiaDrvItem* item);

 private:
  ~CWiaDrvItem();
  static std::recursive_mutex& TreeLock();
  std::uint32_t magic_;
  std::atomic<ULONG> refs_{1};
  LONG flags_;
  std::u16string name_, fullName_;
  std::vector<BYTE> context_;
  CWiaDrvItem* parent_ = nullptr;     // not counted: the parent holds us
  std::vector<CWiaDrvItem*> children_;  // counted
};

// An application item context: the property storage of one driver item.
class ItemContext {
 public:
  ItemContext(CWiaDrvItem* item, ItemContext* root);
  ~ItemContext();
  ItemContext(const ItemContext&) = delete;
  ItemContext& operator=(const ItemContext&) = delete;

  // The context behind a driver's BYTE*, or null for anything we did not make.
  static ItemContext* From(BYTE* p);
  BYTE* AsBytes() { return reinterpret_cast<BYTE*>(this); }

  CWiaDrvItem* Item() const { return item_; }
  ItemContext* Root() { return root_ ? root_ : this; }
  void AddChild(std::unique_ptr<ItemContext> child) { children_.push_back(std::move(child)); }
  const std::vector<std::unique_ptr<ItemContext>>& Children() const { return children_; }
  ItemContext* FindByFullName(std::u16string_view fullName);

  // The storage; callers hold Lock() while they use a Property.
  std::mutex& Lock() { return lock_; }
  Property* Find(PROPID id);
  Property& FindOrAdd(PROPID id);
  std::vector<Property*> All();

 private:
  std::uint32_t magic_;
  CWiaDrvItem* item_;  // counted
  ItemContext* root_;  // null for the root itself
  std::vector<std::unique_ptr<ItemContext>> children_;
  std::mutex lock_;
  std::vector<std::unique_ptr<Property>> props_;
};

}  // namespace lumora::wia
