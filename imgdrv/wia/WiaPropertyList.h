// The builder of one item's property table: rows are added one by one and
// handed to the imaging service in one commit. The first failing add is kept
// (the sticky error): every later add does nothing and the commit returns
// it, so a table reaches its item whole or not at all.
#pragma once

#include <memory>
#include <vector>

#include "win/wia.h"

class WiaPropertyList {
 public:
  WiaPropertyList() = default;
  ~WiaPropertyList() { Clear(); }
  WiaPropertyList(const WiaPropertyList&) = delete;
  WiaPropertyList& operator=(const WiaPropertyList&) = delete;

  HRESULT GetHResult() const { return m_hr; }
  // A new table starts without the error of the last one.
  void ResetError() { m_hr = S_OK; }

  // Each adder replaces (and moves to the end) an entry of the same id. The
  // name is the caller's constant and is not copied.
  void AddLong(PROPID id, LPCOLESTR pszName, ULONG ulAccess, LONG lValue);
  void AddFlag(PROPID id, LPCOLESTR pszName, ULONG ulAccess, LONG lValue, LONG lValidBits);
  // Not added (and no error) unless min < max (min <= max with bDegenerateOk),
  // value and nominal lie in min..max and the step is positive.
  void AddRange(PROPID id, LPCOLESTR pszName, ULONG ulAccess, LONG lValue, LONG lNom, LONG lMin, LONG lMax, LONG lStep,
                bool bDegenerateOk = false);
  void AddList(PROPID id, LPCOLESTR pszName, ULONG ulAccess, LONG lValue, LONG lNom, const LONG* pList, LONG cList);
  void AddString(PROPID id, LPCOLESTR pszName, ULONG ulAccess, LPCOLESTR pszValue);
  // A string property whose valid values are an empty list.
  void AddStringList(PROPID id, LPCOLESTR pszName, ULONG ulAccess, LPCOLESTR pszValue);
  void AddGuid(PROPID id, LPCOLESTR pszName, ULONG ulAccess, const GUID& guidValue);
  void AddGuidList(PROPID id, LPCOLESTR pszName, ULONG ulAccess, const GUID& guidValue, const GUID& guidNom,
                   const GUID* pList, LONG cList);
  void AddBytes(PROPID id, LPCOLESTR pszName, ULONG ulAccess, ULONG cb, const BYTE* pData);

  void Remove(PROPID id);
  void Clear();
  size_t Count() const { return m_entries.size(); }

  // Names, values, then attributes of every entry, in list order. The list
  // keeps its entries.
  HRESULT Commit(BYTE* pWiasContext);

 private:
  struct Entry;
  struct EntryDeleter {
    void operator()(Entry* p) const;
  };
  using EntryPtr = std::unique_ptr<Entry, EntryDeleter>;
  // A zeroed entry of the id, or null (with the sticky error set).
  EntryPtr NewEntry(PROPID id, LPCOLESTR pszName, ULONG ulAccess, VARTYPE vt);
  void Append(EntryPtr entry);

  std::vector<EntryPtr> m_entries;
  HRESULT m_hr = S_OK;
};
