/*
 * Collects WIA properties as rows and writes them to one item through the wias service functions.
 * An adder takes a row from NewEntry, fills in its value and valid values, and hands it to Append
 * for storage. The first failure stays in m_hr; from then on NewEntry returns null and adders
 * store nothing until ResetError. Commit copies the rows into parallel arrays for the service.
 */
#include "WiaPropertyList.h"

#include <algorithm>
#include <cstring>
#include <new>

// One row, whose value and info may point into its own longs, guids, guidValue or bytes. It must
// therefore stay at one address and not be copied; m_entries holds pointers, so its growth moves
// no row.
struct WiaPropertyList::Entry {
  LPCOLESTR pszName = nullptr;
  PROPID id = 0;
  PROPVARIANT value{};
  PROPSPEC spec{};
  WIA_PROPERTY_INFO info{};
  // The storage the records point into.
  std::vector<LONG> longs;
  std::vector<GUID> guids;
  GUID guidValue{};
  std::vector<BYTE> bytes;
};

// Only the BSTR is freed apart from the row. PropVariantClear would be wrong here: it would also
// free puuid and the byte vector, which are parts of the row and not task memory.
void WiaPropertyList::EntryDeleter::operator()(Entry* p) const {
  if (p && p->value.vt == VT_BSTR) SysFreeString(p->value.bstrVal);
  delete p;
}

WiaPropertyList::EntryPtr WiaPropertyList::NewEntry(PROPID id, LPCOLESTR pszName, ULONG ulAccess, VARTYPE vt) {
  if (FAILED(m_hr)) return nullptr;
  if (!pszName) {
    m_hr = E_INVALIDARG;
    return nullptr;
  }
  EntryPtr e(new (std::nothrow) Entry);
  if (!e) {
    m_hr = E_OUTOFMEMORY;
    return nullptr;
  }
  e->pszName = pszName;
  e->id = id;
  e->spec.ulKind = PRSPEC_PROPID;
  e->spec.propid = id;
  e->value.vt = vt;
  e->info.lAccessFlags = ulAccess;
  e->info.vt = vt;
  return e;
}

void WiaPropertyList::Append(EntryPtr entry) {
  // Taking out the old row first keeps ids unique. If push_back then fails, the new row is freed
  // with the parameter and m_hr makes Commit refuse the table.
  Remove(entry->id);
  try {
    m_entries.push_back(std::move(entry));
  } catch (const std::bad_alloc&) {
    m_hr = E_OUTOFMEMORY;
  }
}

void WiaPropertyList::AddLong(PROPID id, LPCOLESTR pszName, ULONG ulAccess, LONG lValue) {
  if (EntryPtr e = NewEntry(id, pszName, ulAccess, VT_I4)) {
    e->value.lVal = lValue;
    Append(std::move(e));
  }
}

void WiaPropertyList::AddFlag(PROPID id, LPCOLESTR pszName, ULONG ulAccess, LONG lValue, LONG lValidBits) {
  if (EntryPtr e = NewEntry(id, pszName, ulAccess, VT_I4)) {
    e->value.lVal = lValue;
    e->info.ValidVal.Flag.Nom = lValue;
    e->info.ValidVal.Flag.ValidBits = lValidBits;
    Append(std::move(e));
  }
}

void WiaPropertyList::AddRange(PROPID id, LPCOLESTR pszName, ULONG ulAccess, LONG lValue, LONG lNom, LONG lMin,
                               LONG lMax, LONG lStep, bool bDegenerateOk) {
  // With lMin, lMax, value and nominal all 10 and step 1, the row is added only when bDegenerateOk
  // is true. A refused range returns before Append, so an earlier row of this id stays.
  const bool bBounds = bDegenerateOk ? lMin <= lMax : lMin < lMax;
  if (!bBounds || lNom < lMin || lNom > lMax || lValue < lMin || lValue > lMax || lStep <= 0) return;
  if (EntryPtr e = NewEntry(id, pszName, ulAccess, VT_I4)) {
    e->value.lVal = lValue;
    e->info.ValidVal.Range.Min = lMin;
    e->info.ValidVal.Range.Nom = lNom;
    e->info.ValidVal.Range.Max = lMax;
    e->info.ValidVal.Range.Inc = lStep;
    Append(std::move(e));
  }
}

void WiaPropertyList::AddList(PROPID id, LPCOLESTR pszName, ULONG ulAccess, LONG lValue, LONG lNom, const LONG* pList,
                              LONG cList) {
  // Setting m_hr is what stops the call: NewEntry sees the failure and returns null, so pList is
  // not read. The SUCCEEDED test keeps an earlier error from being overwritten.
  if (SUCCEEDED(m_hr) && (!pList || cList <= 0)) m_hr = E_INVALIDARG;
  EntryPtr e = NewEntry(id, pszName, ulAccess, VT_I4);
  if (!e) return;
  try {
    e->longs.assign(pList, pList + cList);
  } catch (const std::bad_alloc&) {
    m_hr = E_OUTOFMEMORY;
    return;
  }
  e->value.lVal = lValue;
  e->info.ValidVal.List.cNumList = cList;
  e->info.ValidVal.List.Nom = lNom;
  // Taken only after assign, which may reallocate; nothing changes longs afterwards.
  e->info.ValidVal.List.pList = reinterpret_cast<BYTE*>(e->longs.data());
  Append(std::move(e));
}

void WiaPropertyList::AddString(PROPID id, LPCOLESTR pszName, ULONG ulAccess, LPCOLESTR pszValue) {
  if (SUCCEEDED(m_hr) && !pszValue) m_hr = E_INVALIDARG;
  EntryPtr e = NewEntry(id, pszName, ulAccess, VT_BSTR);
  if (!e) return;
  e->value.bstrVal = SysAllocString(pszValue);
  if (!e->value.bstrVal) {
    m_hr = E_OUTOFMEMORY;
    return;
  }
  Append(std::move(e));
}

void WiaPropertyList::AddStringList(PROPID id, LPCOLESTR pszName, ULONG ulAccess, LPCOLESTR pszValue) {
  AddString(id, pszName, ulAccess, pszValue);  // the list's union stays zero: no entries
}

void WiaPropertyList::AddGuid(PROPID id, LPCOLESTR pszName, ULONG ulAccess, const GUID& guidValue) {
  if (EntryPtr e = NewEntry(id, pszName, ulAccess, VT_CLSID)) {
    e->guidValue = guidValue;
    e->value.puuid = &e->guidValue;
    Append(std::move(e));
  }
}

void WiaPropertyList::AddGuidList(PROPID id, LPCOLESTR pszName, ULONG ulAccess, const GUID& guidValue,
                                  const GUID& guidNom, const GUID* pList, LONG cList) {
  if (SUCCEEDED(m_hr) && (!pList || cList <= 0)) m_hr = E_INVALIDARG;
  EntryPtr e = NewEntry(id, pszName, ulAccess, VT_CLSID);
  if (!e) return;
  try {
    e->guids.assign(pList, pList + cList);
  } catch (const std::bad_alloc&) {
    m_hr = E_OUTOFMEMORY;
    return;
  }
  e->guidValue = guidValue;
  e->value.puuid = &e->guidValue;
  e->info.ValidVal.ListGuid.cNumList = cList;
  e->info.ValidVal.ListGuid.Nom = guidNom;
  e->info.ValidVal.ListGuid.pList = e->guids.data();
  Append(std::move(e));
}

void WiaPropertyList::AddBytes(PROPID id, LPCOLESTR pszName, ULONG ulAccess, ULONG cb, const BYTE* pData) {
  // A null pData is refused even when cb is 0; a non-null one with cb 0 gives a row with an empty
  // vector.
  if (SUCCEEDED(m_hr) && !pData) m_hr = E_INVALIDARG;
  EntryPtr e = NewEntry(id, pszName, ulAccess, VT_VECTOR | VT_UI1);
  if (!e) return;
  try {
    e->bytes.assign(pData, pData + cb);
  } catch (const std::bad_alloc&) {
    m_hr = E_OUTOFMEMORY;
    return;
  }
  e->value.caub.cElems = cb;
  e->value.caub.pElems = e->bytes.data();
  Append(std::move(e));
}

// Erasing the first match is enough because Append lets no id occur twice.
void WiaPropertyList::Remove(PROPID id) {
  auto it = std::find_if(m_entries.begin(), m_entries.end(), [id](const EntryPtr& e) { return e->id == id; });
  if (it != m_entries.end()) m_entries.erase(it);
}

// Leaves m_hr alone: after a failure even an emptied list refuses new rows until ResetError.
void WiaPropertyList::Clear() { m_entries.clear(); }

HRESULT WiaPropertyList::Commit(BYTE* pWiasContext) {
  if (!pWiasContext) return E_INVALIDARG;
  if (FAILED(m_hr)) return m_hr;
  if (m_entries.empty()) return S_OK;
  const size_t n = m_entries.size();
  std::vector<LPOLESTR> names;
  std::vector<PROPID> ids;
  std::vector<PROPVARIANT> values;
  std::vector<PROPSPEC> specs;
  std::vector<WIA_PROPERTY_INFO> infos;
  try {
    // Reserving up front confines allocation failure to this block; the push_backs below need no
    // more memory.
    names.reserve(n), ids.reserve(n), values.reserve(n), specs.reserve(n), infos.reserve(n);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  for (const EntryPtr& e : m_entries) {
    names.push_back(const_cast<LPOLESTR>(e->pszName));
    ids.push_back(e->id);
    // A shallow copy: strings, GUIDs and arrays still belong to the rows, so the copies must not
    // be cleared and m_entries must not change before the calls return.
    values.push_back(e->value);
    specs.push_back(e->spec);
    infos.push_back(e->info);
  }
  const LONG count = static_cast<LONG>(n);
  HRESULT hr = wiasSetItemPropNames(pWiasContext, count, ids.data(), names.data());
  // A failed call skips those after it. Its result is returned but not stored in m_hr, so Commit
  // can be called again.
  if (SUCCEEDED(hr)) hr = wiasWriteMultiple(pWiasContext, static_cast<ULONG>(n), specs.data(), values.data());
  if (SUCCEEDED(hr)) hr = wiasSetItemPropAttribs(pWiasContext, count, specs.data(), infos.data());
  return hr;
}
