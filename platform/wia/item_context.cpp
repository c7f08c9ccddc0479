// Application item contexts and their property records.
#include <cstring>

#include "wia_item.h"

namespace lumora::wia {
namespace {
constexpr std::uint32_t kContextMagic = 0x58544349;  // "ICTX"
}

// Types that own memory get an allocation of their own; the rest are copied bitwise. Each case
// replaces the borrowed pointer before it can fail, so after a false return `to` holds nothing of
// `from` and may still be passed to PropVariantClear, as wiasReadMultiple does.
bool CopyPropVariant(const PROPVARIANT& from, PROPVARIANT* to) {
  std::memcpy(static_cast<void*>(to), &from, sizeof from);
  switch (from.vt) {
    case VT_BSTR:
      to->bstrVal = from.bstrVal ? SysAllocStringLen(from.bstrVal, SysStringLen(from.bstrVal)) : nullptr;
      return !from.bstrVal || to->bstrVal;
    case VT_CLSID:
      to->puuid = nullptr;
      if (!from.puuid) return true;
      to->puuid = static_cast<CLSID*>(CoTaskMemAlloc(sizeof(CLSID)));
      if (!to->puuid) return false;
      *to->puuid = *from.puuid;
      return true;
    case VT_VECTOR | VT_UI1:
      to->caub.pElems = nullptr;
      if (!from.caub.cElems) return true;
      to->caub.pElems = static_cast<UCHAR*>(CoTaskMemAlloc(from.caub.cElems));
      if (!to->caub.pElems) return false;
      std::memcpy(to->caub.pElems, from.caub.pElems, from.caub.cElems);
      return true;
    default:
      return true;
  }
}

Property::~Property() {
  PropVariantClear(&value);
  if (old) PropVariantClear(&*old);
}

bool Property::ValidLong(LONG v) const {
  // The range array holds min, nominal, max, step. With min 100, max 200 and step 25, 150 passes
  // (50 % 25 is 0) and 160 fails (60 % 25 is 10). The widening keeps v - min from overflowing.
  if (access & WIA_PROP_RANGE) {
    if (v < range[0] || v > range[2]) return false;
    return range[3] <= 0 || (static_cast<long long>(v) - range[0]) % range[3] == 0;
  }
  if (access & WIA_PROP_LIST) {
    for (LONG l : list)
      if (l == v) return true;
    // An empty list restricts nothing, and ValidGuid keeps the same rule.
    return list.empty();
  }
  if (access & WIA_PROP_FLAG) return (v & ~validBits) == 0;
  return true;
}

bool Property::ValidGuid(const GUID& g) const {
  if (!(access & WIA_PROP_LIST)) return true;
  for (const GUID& x : guids)
    if (IsEqualGUID(x, g)) return true;
  return guids.empty();
}

ItemContext::ItemContext(CWiaDrvItem* item, ItemContext* root) : magic_(kContextMagic), item_(item), root_(root) {
  if (item_) item_->AddRef();
}

ItemContext::~ItemContext() {
  // A context being torn down must no longer pass the tag check in From.
  magic_ = 0;
  children_.clear();
  if (item_) item_->Release();
}

ItemContext* ItemContext::From(BYTE* p) {
  auto* c = reinterpret_cast<ItemContext*>(p);
  return c && c->magic_ == kContextMagic ? c : nullptr;
}

ItemContext* ItemContext::FindByFullName(std::u16string_view fullName) {
  if (item_ && item_->FullName() == fullName) return this;
  for (auto& c : children_)
    if (ItemContext* f = c->FindByFullName(fullName)) return f;
  return nullptr;
}

Property* ItemContext::Find(PROPID id) {
  for (auto& p : props_)
    if (p->id == id) return p.get();
  return nullptr;
}

// Adding only after a failed Find keeps ids unique. Properties are held by pointer, so a Property*
// stays good when the vector grows.
Property& ItemContext::FindOrAdd(PROPID id) {
  if (Property* p = Find(id)) return *p;
  props_.push_back(std::make_unique<Property>());
  props_.back()->id = id;
  return *props_.back();
}

std::vector<Property*> ItemContext::All() {
  std::vector<Property*> all;
  for (auto& p : props_) all.push_back(p.get());
  return all;
}

}  // namespace lumora::wia
