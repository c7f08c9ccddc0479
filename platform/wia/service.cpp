// The imaging service's part in one device's session.
#include <cstdio>
#include <cstring>
#include <utility>

#include "lumora/sti_service.h"
#include "lumora/wia_service.h"
#include "win/files.h"
#include "win/registry.h"
#include "wia_item.h"

namespace lumora {
namespace {

using wia::CWiaDrvItem;
using wia::ItemContext;
using wia::Property;

// The device type goes in the high word of WIA_DIP_DEV_TYPE: 1 << 16 is 65536.
constexpr LONG kStiDeviceTypeScanner = 1;

// Owns the string for one scope. Code given `s` only borrows it and must copy what it wants to
// keep; copying a Bstr itself would free the string twice.
struct Bstr {
  BSTR s;
  explicit Bstr(const std::u16string& t) : s(SysAllocStringLen(t.data(), static_cast<UINT>(t.size()))) {}
  ~Bstr() { SysFreeString(s); }
};

PROPSPEC Spec(PROPID id) {
  PROPSPEC s{};
  s.ulKind = PRSPEC_PROPID;
  s.propid = id;
  return s;
}

// Adds the service's own read-only properties of the root item.
HRESULT AddRootProperties(BYTE* root, const WiaDeviceConfig& c, DWORD stiCaps) {
  std::u16string instance = c.deviceId.substr(c.deviceId.rfind(u'\\') + 1);
  const struct {
    PROPID id;
    const char16_t* name;
    std::u16string text;  // a string value, or empty for the long below
    LONG value;
    bool isLong;
  } rows[] = {
      {WIA_DIP_DEV_ID, u"Unique Device ID", c.deviceId, 0, false},
      {WIA_DIP_VEND_DESC, u"Manufacturer", c.vendor, 0, false},
      {WIA_DIP_DEV_DESC, u"Description", c.description, 0, false},
      {WIA_DIP_DEV_TYPE, u"Type", u"", kStiDeviceTypeScanner << 16, true},
      {WIA_DIP_PORT_NAME, u"Port", c.portName, 0, false},
      {WIA_DIP_DEV_NAME, u"Name", c.deviceName.empty() ? c.description : c.deviceName, 0, false},
      {WIA_DIP_SERVER_NAME, u"Server", u"local", 0, false},
      {WIA_DIP_REMOTE_DEV_ID, u"Remote Device ID", u"", 0, false},
      {WIA_DIP_UI_CLSID, u"UI Class ID", u"{00000000-0000-0000-0000-000000000000}", 0, false},
      {WIA_DIP_HW_CONFIG, u"Hardware Configuration", u"", 0, true},
      {WIA_DIP_BAUDRATE, u"BaudRate", u"", 0, false},
      {WIA_DIP_STI_GEN_CAPABILITIES, u"STI Generic Capabilities", u"", static_cast<LONG>(stiCaps), true},
      {WIA_DIP_WIA_VERSION, u"WIA Version", u"2.0", 0, false},
      {WIA_DIP_DRIVER_VERSION, u"Driver Version", u"1.0.0.0", 0, false},
      {WIA_DPA_CONNECT_STATUS, u"Connect Status", u"", 1, true},
  };
  // For each row the name comes first because it creates the property, then the value, then the
  // attributes. The first failure ends the loop.
  for (const auto& r : rows) {
    PROPID id = r.id;
    LPOLESTR name = const_cast<LPOLESTR>(r.name);
    HRESULT hr = wiasSetItemPropNames(root, 1, &id, &name);
    PROPSPEC spec = Spec(id);
    PROPVARIANT v{};
    Bstr text(r.text);
    if (r.isLong) {
      v.vt = VT_I4, v.lVal = r.value;
    } else {
      // Borrowed from `text`: wiasWriteMultiple stores a copy, so `v` must not be cleared here.
      v.vt = VT_BSTR, v.bstrVal = text.s;
    }
    WIA_PROPERTY_INFO info{};
    info.lAccessFlags = WIA_PROP_READ | WIA_PROP_NONE;
    info.vt = v.vt;
    if (SUCCEEDED(hr)) hr = wiasWriteMultiple(root, 1, &spec, &v);
    if (SUCCEEDED(hr)) hr = wiasSetItemPropAttribs(root, 1, &spec, &info);
    if (FAILED(hr)) return hr;
  }
  (void)instance;
  return S_OK;
}

// A snapshot of an item's values and valid values, to undo a refused write.
struct Saved {
  PROPID id;
  // Saved has no destructor, so this copy has to be either cleared or handed back to its property
  // on each way out of WriteProperties.
  PROPVARIANT value;
  ULONG access;
  LONG range[4];
  std::vector<GUID> guids;
  GUID guidNom;
};

std::string Narrow(const std::u16string& s) {
  std::string out;
  // Works per UTF-16 unit, so a character outside the basic plane becomes two question marks.
  for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

std::string GuidName(const GUID& g) {
  if (IsEqualGUID(g, WiaImgFmt_MEMORYBMP)) return "MEMORYBMP";
  if (IsEqualGUID(g, WiaImgFmt_BMP)) return "BMP";
  char16_t w[40] = {};
  StringFromGUID2(g, w, 40);
  return Narrow(w);
}

std::string ValueText(const PROPVARIANT& v) {
  switch (v.vt) {
    case VT_I4:
    case VT_UI4:
      return std::to_string(v.lVal);
    case VT_BSTR:
      // The length comes from the BSTR itself, so characters after an embedded null are kept.
      return "\"" + Narrow(v.bstrVal ? std::u16string(v.bstrVal, SysStringLen(v.bstrVal)) : u"") + "\"";
    case VT_CLSID:
      return v.puuid ? GuidName(*v.puuid) : "(null)";
    case VT_VECTOR | VT_UI1:
      return std::to_string(v.caub.cElems) + " bytes";
    default:
      return "(type " + std::to_string(v.vt) + ")";
  }
}

std::string ValidText(const Property& p) {
  std::string s;
  if (p.access & WIA_PROP_RANGE) {
    // A range stored as {75, 300, 1200, 1} reads "75..1200 step 1, nominal 300".
    return std::to_string(p.range[0]) + ".." + std::to_string(p.range[2]) + " step " + std::to_string(p.range[3]) +
           ", nominal " + std::to_string(p.range[1]);
  }
  if (p.access & WIA_PROP_FLAG) {
    char buf[48];
    // Two full 32-bit values make 35 characters, so the buffer has room to spare.
    std::snprintf(buf, sizeof buf, "bits 0x%X, nominal 0x%X", static_cast<unsigned>(p.validBits),
                  static_cast<unsigned>(p.flagNom));
    return buf;
  }
  if (p.access & WIA_PROP_LIST) {
    s = "{";
    if (p.vt == VT_CLSID) {
      for (std::size_t i = 0; i < p.guids.size(); ++i) s += (i ? ", " : "") + GuidName(p.guids[i]);
      return s + "}, nominal " + GuidName(p.guidNom);
    }
    if (p.vt == VT_BSTR) {
      for (std::size_t i = 0; i < p.strings.size(); ++i) s += (i ? ", \"" : "\"") + Narrow(p.strings[i]) + "\"";
      return s + "}";
    }
    for (std::size_t i = 0; i < p.list.size(); ++i) s += (i ? ", " : "") + std::to_string(p.list[i]);
    return s + "}, nominal " + std::to_string(p.listNom);
  }
  // A property with no range, flags or list has an empty text.
  return s;
}

}  // namespace

HRESULT WiaDevice::Start(IUnknown* driver, const WiaDeviceConfig& config, std::unique_ptr<WiaDevice>* out,
                         LONG* devErr) {
  LONG err = 0;
  if (devErr) *devErr = 0;
  if (!driver || !out) return E_INVALIDARG;
  out->reset();
  // The device owns each interface from the moment it is obtained, so an early return below
  // releases exactly what was reached, through the destructor. `out` stays null until everything
  // has succeeded.
  std::unique_ptr<WiaDevice> d(new WiaDevice());
  d->config_ = config;
  driver->AddRef();
  d->driver_ = driver;
  HRESULT hr = driver->QueryInterface(IID_IStiUSD, reinterpret_cast<void**>(&d->usd_));
  if (SUCCEEDED(hr)) hr = driver->QueryInterface(IID_IWiaMiniDrv, reinterpret_cast<void**>(&d->miniDrv_));
  if (FAILED(hr)) return hr;

  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, config.driverKeyPath.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  IStiDeviceControl* control = CreateStiDeviceControl(config.portName);
  hr = control ? d->usd_->Initialize(control, STI_VERSION_REAL, key) : E_OUTOFMEMORY;
  // The control and the key are lent for Initialize: both are given up whether it succeeded or
  // not, and a driver that keeps the control needs its own reference.
  if (control) control->Release();
  RegCloseKey(key);
  if (FAILED(hr)) return hr;
  STI_USD_CAPS caps{};
  d->usd_->GetCapabilities(&caps);

  // The session's root context exists before the driver's tree does.
  auto session = std::make_unique<ItemContext>(nullptr, nullptr);
  // The part after the last backslash: an id ending in "\0001" gives "0001\Root". Without a
  // backslash rfind returns npos, npos + 1 wraps to 0, and the whole id is used.
  std::u16string instance = config.deviceId.substr(config.deviceId.rfind(u'\\') + 1);
  Bstr id(config.deviceId), rootName(instance + u"\\Root");
  IWiaDrvItem* rootItem = nullptr;
  IUnknown* inner = nullptr;
  // The session context passed here lives only until Start returns. The root context built from
  // the driver's tree below takes over for all later calls.
  hr = d->miniDrv_->drvInitializeWia(session->AsBytes(), 0, id.s, rootName.s, nullptr, nullptr, &rootItem, &inner,
                                     &err);
  if (devErr) *devErr = err;
  if (FAILED(hr)) return hr;
  // Set only after the driver has accepted the session, and before the tree is checked, so the
  // destructor ends the session even when the root item turns out unusable.
  d->sessionOpen_ = true;
  CWiaDrvItem* root = CWiaDrvItem::From(rootItem);
  if (!root) return E_FAIL;  // no tree: nothing an application could use
  d->root_ = std::make_unique<ItemContext>(root, nullptr);
  // The root is listed first and AddContexts appends the rest, parents before children. The
  // driver's property initialisation below follows that order.
  d->items_.push_back({d->root_->AsBytes(), root->Name(), root->FullName(), root->Flags()});
  d->AddContexts(d->root_.get(), root);

  // The service's own root properties are in place before the driver is asked to add its own, so
  // the driver can already read them.
  hr = AddRootProperties(d->RootItem(), config, caps.dwGenericCaps);
  for (const WiaItemInfo& item : d->items_) {
    // Tested at the top, so a failure of AddRootProperties also keeps the driver from being
    // called.
    if (FAILED(hr)) break;
    hr = d->miniDrv_->drvInitItemProperties(item.context, 0, &err);
    if (devErr) *devErr = err;
  }
  if (FAILED(hr)) return hr;
  *out = std::move(d);
  return S_OK;
}

void WiaDevice::AddContexts(ItemContext* parent, IWiaDrvItem* item) {
  for (CWiaDrvItem* child : CWiaDrvItem::From(item)->Children()) {
    auto c = std::make_unique<ItemContext>(child, parent->Root());
    // The context stays at its address when its unique_ptr moves into the parent. The tree owns
    // it; items_ only holds the pointer and must not outlive root_.
    ItemContext* raw = c.get();
    parent->AddChild(std::move(c));
    items_.push_back({raw->AsBytes(), child->Name(), child->FullName(), child->Flags()});
    AddContexts(raw, child);
  }
}

WiaDevice::~WiaDevice() {
  // The session is ended first, while the contexts and interfaces the driver may use still exist.
  // The contexts then drop their items before the last driver reference held here goes.
  if (sessionOpen_) miniDrv_->drvUnInitializeWia(root_ ? root_->AsBytes() : nullptr);
  if (miniDrv_) miniDrv_->Release();
  if (usd_) usd_->Release();
  root_.reset();
  if (driver_) driver_->Release();
}

BYTE* WiaDevice::Item(std::u16string_view name) const {
  // Short names need not be unique: the first match in tree order wins, and a full name picks out
  // a particular item.
  for (const WiaItemInfo& i : items_)
    if (i.name == name || i.fullName == name) return i.context;
  return nullptr;
}

HRESULT WiaDevice::ReadProperties(BYTE* item, const std::vector<PROPID>& ids, std::vector<PROPVARIANT>* values,
                                  LONG* devErr) {
  if (!ItemContext::From(item) || !values) return E_INVALIDARG;
  std::vector<PROPSPEC> specs;
  for (PROPID id : ids) specs.push_back(Spec(id));
  LONG err = 0;
  // The driver gets the chance to bring the stored values up to date before they are copied out.
  HRESULT hr = miniDrv_->drvReadItemProperties(item, 0, static_cast<ULONG>(specs.size()), specs.data(), &err);
  if (devErr) *devErr = err;
  if (FAILED(hr)) return hr;
  // The entries are overwritten without being cleared, so `values` should not hold memory on
  // entry. On success the caller owns each entry and clears it with PropVariantClear.
  values->assign(ids.size(), PROPVARIANT{});
  return wiasReadMultiple(item, static_cast<ULONG>(specs.size()), specs.data(), values->data(), nullptr);
}

HRESULT WiaDevice::ReadLong(BYTE* item, PROPID id, LONG* value) {
  std::vector<PROPVARIANT> v;
  HRESULT hr = ReadProperties(item, {id}, &v);
  if (FAILED(hr)) return hr;
  *value = v[0].lVal;
  // The value is a copy owned here, and the property may turn out to hold a type with memory
  // behind it.
  PropVariantClear(&v[0]);
  return S_OK;
}

HRESULT WiaDevice::WriteProperties(BYTE* item, const std::vector<PROPID>& ids, const std::vector<PROPVARIANT>& values,
                                   LONG* devErr) {
  ItemContext* c = ItemContext::From(item);
  if (!c || ids.empty() || ids.size() != values.size()) return E_INVALIDARG;
  {
    std::lock_guard guard(c->Lock());
    // All ids are checked before anything is changed, so a refusal here needs no undoing.
    for (std::size_t i = 0; i < ids.size(); ++i) {
      Property* p = c->Find(ids[i]);
      if (!p) return E_INVALIDARG;
      if (!(p->access & WIA_PROP_WRITE)) return E_ACCESSDENIED;
      // The driver reads a property by its declared type; a value of another
      // type would be taken for one (a string's pointer as a page count).
      if (values[i].vt != p->vt) return E_INVALIDARG;
    }
  }
  // Validation of one item may change another (the root's source selection
  // refits the image item), so a refused write puts back every item.
  std::vector<std::pair<ItemContext*, std::vector<Saved>>> saved;
  bool complete = true;
  for (const WiaItemInfo& info : items_) {
    ItemContext* each = ItemContext::From(info.context);
    std::lock_guard guard(each->Lock());
    auto& props = saved.emplace_back(each, std::vector<Saved>{}).second;
    for (Property* p : each->All()) {
      Saved s{p->id, {}, p->access, {p->range[0], p->range[1], p->range[2], p->range[3]}, p->guids, p->guidNom};
      if (!wia::CopyPropVariant(p->value, &s.value)) {
        complete = false;
        break;
      }
      props.push_back(std::move(s));
    }
    if (!complete) break;
  }
  // The new values are copied before the first one is installed, so running out of memory here
  // cannot leave the item half written.
  std::vector<PROPVARIANT> copies(ids.size());
  for (std::size_t i = 0; complete && i < ids.size(); ++i) {
    if (!wia::CopyPropVariant(values[i], &copies[i])) {
      // The entry that failed holds no memory; only those before it need clearing.
      for (std::size_t k = 0; k < i; ++k) PropVariantClear(&copies[k]);
      complete = false;
    }
  }
  if (!complete) {
    for (auto& [each, props] : saved)
      for (Saved& x : props) PropVariantClear(&x.value);
    return E_OUTOFMEMORY;
  }
  {
    std::lock_guard guard(c->Lock());
    for (std::size_t i = 0; i < ids.size(); ++i) {
      Property* p = c->Find(ids[i]);
      // An id given twice keeps the value from before the whole write: 300 written as 150 and then
      // 600 ends with old 300 and value 600.
      if (!p->old) {
        p->old.emplace();
        wia::CopyPropVariant(p->value, &*p->old);
      }
      PropVariantClear(&p->value);
      // The property now owns this copy, so `copies` is not cleared afterwards.
      p->value = copies[i];
    }
  }
  std::vector<PROPSPEC> specs;
  for (PROPID id : ids) specs.push_back(Spec(id));
  LONG err = 0;
  // Called after the locks taken here are released. The driver finds the new values in the item
  // and the previous ones in `old`, and may adjust other properties or items before it answers.
  HRESULT hr = miniDrv_->drvValidateItemProperties(item, 0, static_cast<ULONG>(specs.size()), specs.data(), &err);
  if (devErr) *devErr = err;
  for (auto& [each, props] : saved) {
    std::lock_guard guard(each->Lock());
    for (Saved& s : props) {
      Property* p = each->Find(s.id);
      // Old values last for one write only, whatever its outcome. One left behind would be taken
      // as the starting value of the next write.
      if (p && p->old) PropVariantClear(&*p->old), p->old.reset();
      if (p && FAILED(hr)) {
        PropVariantClear(&p->value);
        // Hands the saved value's memory back to the property. On success, or if the property is
        // gone, the snapshot is freed instead.
        p->value = s.value;
        p->access = s.access;
        std::memcpy(p->range, s.range, sizeof s.range);
        p->guids = std::move(s.guids);
        p->guidNom = s.guidNom;
      } else {
        PropVariantClear(&s.value);
      }
    }
  }
  return hr;
}

HRESULT WiaDevice::WriteLong(BYTE* item, PROPID id, LONG value, LONG* devErr) {
  PROPVARIANT v{};
  // WriteProperties demands the declared type, so this works only for properties declared VT_I4.
  v.vt = VT_I4;
  v.lVal = value;
  return WriteProperties(item, {id}, {v}, devErr);
}

HRESULT WiaDevice::Acquire(BYTE* item, MINIDRV_TRANSFER_CONTEXT* ctx, LONG* devErr) {
  LONG err = 0;
  // The driver first applies the item's settings for this transfer and only then acquires; a
  // failure of the first step skips the second. A success code such as S_FALSE is returned as it
  // is.
  HRESULT hr = miniDrv_->drvWriteItemProperties(item, 0, ctx, &err);
  if (SUCCEEDED(hr)) hr = miniDrv_->drvAcquireItemData(item, 0, ctx, &err);
  if (devErr) *devErr = err;
  return hr;
}

// Brings the item's media type and format to those of a transfer (validated
// as an application's write would be).
static HRESULT SelectTransfer(WiaDevice* d, BYTE* item, LONG tymed, const GUID& format) {
  LONG current = 0;
  HRESULT hr = wiasReadPropLong(item, WIA_IPA_TYMED, &current, nullptr, TRUE);
  // The media type goes first because the valid formats depend on it: a driver that calls
  // wiasUpdateValidFormat while validating may replace the format here. The format is therefore
  // read afterwards, and written only if it still differs.
  if (SUCCEEDED(hr) && current != tymed) hr = d->WriteLong(item, WIA_IPA_TYMED, tymed);
  GUID f{};
  if (SUCCEEDED(hr)) hr = wiasReadPropGuid(item, WIA_IPA_FORMAT, &f, nullptr, TRUE);
  if (SUCCEEDED(hr) && !IsEqualGUID(f, format)) {
    CLSID copy = format;
    PROPVARIANT v{};
    v.vt = VT_CLSID;
    // Points at a local, so `v` must not go to PropVariantClear; WriteProperties makes its own
    // copy.
    v.puuid = &copy;
    hr = d->WriteProperties(item, {WIA_IPA_FORMAT}, {v});
  }
  return hr;
}

HRESULT WiaDevice::AcquireToCallback(BYTE* item, IWiaMiniDrvCallBack* client, LONG bufferSize, LONG* devErr) {
  if (!ItemContext::From(item) || !client || bufferSize < 0) return E_INVALIDARG;
  HRESULT hr = SelectTransfer(this, item, TYMED_CALLBACK, WiaImgFmt_MEMORYBMP);
  // A size of 0 asks for the item's minimum, read after the transfer type is set because the
  // driver may change it with the type. A minimum of zero or less is refused below.
  if (SUCCEEDED(hr) && bufferSize == 0) hr = ReadLong(item, WIA_IPA_MIN_BUFFER_SIZE, &bufferSize);
  if (FAILED(hr)) return hr;
  if (bufferSize <= 0) return E_INVALIDARG;
  std::vector<BYTE> buffer(static_cast<std::size_t>(bufferSize));
  MINIDRV_TRANSFER_CONTEXT ctx{};
  ctx.lSize = sizeof ctx;
  ctx.tymed = TYMED_CALLBACK;
  ctx.guidFormatID = WiaImgFmt_MEMORYBMP;
  ctx.lBufferSize = bufferSize;
  // With a single buffer both pointers start at the same place. The client may point
  // pTransferBuffer elsewhere during the transfer, as RecordingCallback can; `buffer` itself lives
  // until Acquire returns.
  ctx.pBaseBuffer = ctx.pTransferBuffer = buffer.data();
  ctx.bClassDrvAllocBuf = TRUE;
  ctx.bTransferDataCB = TRUE;
  ctx.lNumBuffers = 1;
  ctx.pIWiaMiniDrvCallBack = client;
  return Acquire(item, &ctx, devErr);
}

HRESULT WiaDevice::AcquireToFile(BYTE* item, const std::string& windowsPath, IWiaMiniDrvCallBack* client,
                                 LONG* devErr) {
  if (!ItemContext::From(item)) return E_INVALIDARG;
  // Done before the file is created: CREATE_ALWAYS empties an existing file, and a refused format
  // should not cost the user that file.
  HRESULT hr = SelectTransfer(this, item, TYMED_FILE, WiaImgFmt_BMP);
  if (FAILED(hr)) return hr;
  // The driver reads the file back to finish it (truncation, row order).
  HANDLE file = CreateFileA(windowsPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  // The error is read at once, before another call can replace it.
  if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
  MINIDRV_TRANSFER_CONTEXT ctx{};
  ctx.lSize = sizeof ctx;
  ctx.tymed = TYMED_FILE;
  ctx.guidFormatID = WiaImgFmt_BMP;
  ctx.hFile = reinterpret_cast<LONG_PTR>(file);
  ctx.lNumBuffers = 1;
  ctx.pIWiaMiniDrvCallBack = client;
  hr = Acquire(item, &ctx, devErr);
  // Closed on success and failure alike. After a failed transfer the file stays on disk with
  // whatever was written.
  CloseHandle(file);
  return hr;
}

HRESULT WiaDevice::NotifyPnpEvent(const GUID& event) {
  // The id string is freed on return, so the driver has it only for the duration of the call.
  Bstr id(config_.deviceId);
  return miniDrv_->drvNotifyPnpEvent(&event, id.s, 0);
}

std::vector<WiaPropertyText> WiaDevice::DescribeProperties(BYTE* item) {
  std::vector<WiaPropertyText> rows;
  ItemContext* c = ItemContext::From(item);
  if (!c) return rows;
  std::vector<PROPID> ids;
  {
    std::lock_guard guard(c->Lock());
    // Only ids are gathered under the lock, which is released before ReadProperties calls the
    // driver.
    for (Property* p : c->All()) ids.push_back(p->id);
  }
  std::vector<PROPVARIANT> values;
  // If the driver or the copying fails, the rows below fall back to the stored values, so a
  // description is still produced.
  if (FAILED(ReadProperties(item, ids, &values))) values.clear();
  std::lock_guard guard(c->Lock());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    Property* p = c->Find(ids[i]);
    rows.push_back({p->id, Narrow(p->name), ValueText(i < values.size() ? values[i] : p->value), ValidText(*p),
                    (p->access & WIA_PROP_WRITE) ? "rw" : "r"});
  }
  // ReadProperties handed over copies; after a failed read the vector is empty and nothing is
  // cleared.
  for (PROPVARIANT& v : values) PropVariantClear(&v);
  return rows;
}

}  // namespace lumora
