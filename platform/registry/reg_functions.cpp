// The Reg* functions over the hives and open keys.
#include <cstring>

#include "lumora/cp1252.h"
#include "open_keys.h"
#include "win/registry.h"

using lumora::reg::Key;
using lumora::reg::OpenKey;
using lumora::reg::Value;

namespace {

// A null name becomes the empty one, which stands for the unnamed value or, as a subkey, for the
// key itself.
std::string_view Name(LPCSTR s) { return s ? std::string_view(s) : std::string_view(); }

// A wide name as the Windows-1252 name the hives keep ('?' for what 1252 lacks).
std::string NarrowName(LPCWSTR s) {
  std::string out;
  for (; s && *s; ++s) {
    int b = lumora::UnicodeToCp1252(*s);
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

// Runs read(node) on the current tree of an open key that grants `need`.
template <class Read>
LONG ReadKey(HKEY h, REGSAM need, Read&& read) {
  // Held until read returns, because the node and the values it hands out belong to a tree that
  // another thread could change.
  std::lock_guard guard(lumora::reg::RegistryMutex());
  OpenKey* key = lumora::reg::LookupKey(h);
  if (!key) return ERROR_INVALID_HANDLE;
  // Every bit of need must be granted, not just one of them. Handle and rights are checked first,
  // so a refused call does not touch the hive.
  if ((key->access & need) != need) return ERROR_ACCESS_DENIED;
  // ResolveKey only compares serials and does not load anything, so the refresh has to come before
  // it.
  if (LONG r = key->hive->Refresh(); r != ERROR_SUCCESS) return r;
  const Key* node = lumora::reg::ResolveKey(*key);
  if (!node) return ERROR_KEY_DELETED;
  return read(*node);
}

// Runs change(node, now, changed) on the newest tree of an open key that grants `need` and
// writes the hive when it changed. A predefined root is made when missing.
template <class Change>
LONG ChangeKey(HKEY h, REGSAM need, Change&& change) {
  std::lock_guard guard(lumora::reg::RegistryMutex());
  OpenKey* key = lumora::reg::LookupKey(h);
  if (!key) return ERROR_INVALID_HANDLE;
  if ((key->access & need) != need) return ERROR_ACCESS_DENIED;
  return key->hive->Commit([&](Key& root, FILETIME now, bool* changed) -> LONG {
    // The path is walked again in the tree that Commit passes in. The node cached in the OpenKey
    // is const and may belong to an earlier tree, so it is no use for a change.
    Key* node = lumora::reg::FindPath(root, key->path);
    if (!node && key->predefined) {
      node = &root;
      // Only HKEY_CLASSES_ROOT has parts to make here, Software and then Classes; the paths of the
      // other two roots are empty.
      for (const auto& part : key->path) node = &node->EnsureSubkey(part, now);
      *changed = true;
    }
    if (!node) return ERROR_KEY_DELETED;
    return change(*node, now, changed);
  });
}

// Type and data of a value into the caller's buffer; ANSI callers get strings in 1252.
LONG CopyData(const Value& value, bool ansi, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (data && !size) return ERROR_INVALID_PARAMETER;
  // Set before the size is looked at, so the caller learns the type even when the answer is
  // ERROR_MORE_DATA.
  if (type) *type = value.type;
  // Declared at this level because src may point into it until the copy at the end. For ANSI
  // callers the sizes reported below are those of the converted text, not of the stored UTF-16.
  std::string converted;
  const BYTE* src = value.data.data();
  std::size_t n = value.data.size();
  if (ansi && lumora::reg::IsStringType(value.type)) {
    converted = lumora::reg::StoredStringToAnsi(value.data);
    src = reinterpret_cast<const BYTE*>(converted.data());
    n = converted.size();
  }
  // Without size the caller asked for the type alone. With size but no data it gets the number of
  // bytes needed.
  if (!size) return ERROR_SUCCESS;
  if (!data) {
    *size = static_cast<DWORD>(n);
    return ERROR_SUCCESS;
  }
  // A 10-byte value read with *size 4 leaves the buffer untouched, sets *size to 10 and returns
  // ERROR_MORE_DATA, so the caller can retry with a larger buffer.
  if (*size < n) {
    *size = static_cast<DWORD>(n);
    return ERROR_MORE_DATA;
  }
  // An empty vector may return a null data(), which memcpy must not be given even for zero bytes.
  if (n) std::memcpy(data, src, n);
  *size = static_cast<DWORD>(n);
  return ERROR_SUCCESS;
}

// A name into a buffer of *cch characters with its NUL; *cch becomes the length without it.
LONG CopyName(const std::string& name, LPSTR buf, LPDWORD cch) {
  if (!buf || !cch) return ERROR_INVALID_PARAMETER;
  // On entry *cch counts the NUL: the name "abc" needs at least 4, and *cch comes back as 3. When
  // the name does not fit, both buf and *cch stay as they were.
  if (name.size() + 1 > *cch) return ERROR_MORE_DATA;
  std::memcpy(buf, name.c_str(), name.size() + 1);
  *cch = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

LONG QueryValue(HKEY key, std::string_view name, bool ansi, LPDWORD type, LPBYTE data, LPDWORD size) {
  return ReadKey(key, KEY_QUERY_VALUE, [&](const Key& node) -> LONG {
    const Value* value = node.FindValue(name);
    return value ? CopyData(*value, ansi, type, data, size) : ERROR_FILE_NOT_FOUND;
  });
}

LONG SetValue(HKEY key, std::string_view name, DWORD type, const BYTE* data, DWORD size, bool ansi) {
  // Null data with size 0 is allowed and stores an empty value.
  if (!data && size) return ERROR_NOACCESS;
  // Converted before ChangeKey takes the lock, so other threads do not wait for it.
  std::vector<BYTE> stored;
  if (ansi && lumora::reg::IsStringType(type)) {
    stored = lumora::reg::AnsiToStoredString(std::string_view(reinterpret_cast<const char*>(data), size));
  } else if (size) {
    stored.assign(data, data + size);
  }
  // Storing the same data again still counts as a change and moves the key's last-write time.
  return ChangeKey(key, KEY_SET_VALUE, [&](Key& node, FILETIME now, bool* changed) {
    node.SetValue(name, type, std::move(stored));
    node.SetLastWrite(now);
    *changed = true;
    return ERROR_SUCCESS;
  });
}

// Opens (or with `create` makes) root\subKey as a new handle.
LONG OpenOrCreate(HKEY root, std::string_view subKey, REGSAM sam, bool create, PHKEY result, LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  std::lock_guard guard(lumora::reg::RegistryMutex());
  OpenKey* parent = lumora::reg::LookupKey(root);
  if (!parent) return ERROR_INVALID_HANDLE;
  // The view flags have done their work once TargetPath has run. They are left out of the stored
  // access so that later checks compare rights only.
  OpenKey opened{parent->hive, lumora::reg::TargetPath(*parent, subKey, sam), lumora::reg::RightsOf(sam), false};
  // Tested before the hive is refreshed, so an injected denial gives the same answer whether or
  // not the key exists.
  if (lumora::reg::IsDenied(opened.hive, opened.path, opened.access)) return ERROR_ACCESS_DENIED;
  if (LONG r = opened.hive->Refresh(); r != ERROR_SUCCESS) return r;
  bool created = false;
  // Node and serial are stored as a pair, which lets ResolveKey skip its first walk. After a
  // create the node is still null, and ResolveKey looks it up once the hive's serial differs from
  // the one kept here.
  opened.node = lumora::reg::FindPath(opened.hive->Root(), opened.path);
  opened.serial = opened.hive->Serial();
  if (!opened.node) {
    if (!create) return ERROR_FILE_NOT_FOUND;
    // Only making a key needs this right on the parent handle. A create call that finds the key
    // present just opens it.
    if (!(parent->access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    LONG r = opened.hive->Commit([&](Key& tree, FILETIME now, bool* changed) -> LONG {
      // The tree given to Commit may be newer than the one refreshed above. Without this test the
      // loop below would bring back a parent that has been deleted meanwhile, as one of the parts
      // of opened.path.
      if (!parent->predefined && !lumora::reg::FindPath(tree, parent->path)) return ERROR_KEY_DELETED;
      Key* node = &tree;
      for (const auto& part : opened.path) {
        bool made = false;
        node = &node->EnsureSubkey(part, now, &made);
        // True when at least one part was made. If the whole path has appeared since the lookup
        // above, it stays false: nothing is marked as changed and the disposition says the key was
        // opened.
        created = created || made;
      }
      *changed = created;
      return ERROR_SUCCESS;
    });
    if (r != ERROR_SUCCESS) return r;
  }
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = lumora::reg::InsertKey(std::move(opened));
  return ERROR_SUCCESS;
}

}  // namespace

LSTATUS RegOpenKeyExA(HKEY root, LPCSTR subKey, DWORD, REGSAM sam, PHKEY result) {
  return OpenOrCreate(root, Name(subKey), sam, false, result, nullptr);
}

LSTATUS RegOpenKeyExW(HKEY root, LPCWSTR subKey, DWORD, REGSAM sam, PHKEY result) {
  return OpenOrCreate(root, NarrowName(subKey), sam, false, result, nullptr);
}

LSTATUS RegOpenKeyA(HKEY root, LPCSTR subKey, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  // With no subkey the caller gets the same handle back rather than a new one, so closing the
  // result also closes root when root is not predefined. RegOpenKeyExA makes a new handle in this
  // case.
  if (Name(subKey).empty()) {
    // The guard lives only in this block. OpenOrCreate takes the same non-recursive mutex and
    // would deadlock if it were still held.
    std::lock_guard guard(lumora::reg::RegistryMutex());
    if (!lumora::reg::LookupKey(root)) return ERROR_INVALID_HANDLE;
    *result = root;
    return ERROR_SUCCESS;
  }
  // subKey cannot be null here, since the test above treats null as empty.
  return OpenOrCreate(root, subKey, KEY_ALL_ACCESS, false, result, nullptr);
}

// The class, the options and the security attributes are unnamed parameters and have no effect on
// the key.
LSTATUS RegCreateKeyExA(HKEY root, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM sam, LPSECURITY_ATTRIBUTES,
                        PHKEY result, LPDWORD disposition) {
  return OpenOrCreate(root, Name(subKey), sam, true, result, disposition);
}

LSTATUS RegCreateKeyExW(HKEY root, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM sam, LPSECURITY_ATTRIBUTES,
                        PHKEY result, LPDWORD disposition) {
  return OpenOrCreate(root, NarrowName(subKey), sam, true, result, disposition);
}

LSTATUS RegCreateKeyA(HKEY root, LPCSTR subKey, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  if (Name(subKey).empty()) return RegOpenKeyA(root, subKey, result);
  return OpenOrCreate(root, subKey, KEY_ALL_ACCESS, true, result, nullptr);
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
  return QueryValue(key, Name(name), true, type, data, size);
}

// Wide callers get the stored bytes without conversion, and size counts bytes, not characters.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
  return QueryValue(key, NarrowName(name), false, type, data, size);
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  return SetValue(key, Name(name), type, data, size, true);
}

// The data is kept byte for byte, even for string types, so a terminating NUL is there only if the
// caller counted it in size.
LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  return SetValue(key, NarrowName(name), type, data, size, false);
}

// Removing a value needs the same right as setting one.
LSTATUS RegDeleteValueA(HKEY key, LPCSTR name) {
  return ChangeKey(key, KEY_SET_VALUE, [&](Key& node, FILETIME now, bool* changed) -> LONG {
    if (!node.RemoveValue(Name(name))) return ERROR_FILE_NOT_FOUND;
    node.SetLastWrite(now);
    *changed = true;
    return ERROR_SUCCESS;
  });
}

// With no view flag in sam, the bitness of the process picks the view.
LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey) { return RegDeleteKeyExA(key, subKey, 0, 0); }

LSTATUS RegDeleteKeyExA(HKEY key, LPCSTR subKey, REGSAM sam, DWORD) {
  // Null is refused, but an empty string passes and names the key behind the handle itself.
  if (!subKey) return ERROR_INVALID_PARAMETER;
  std::lock_guard guard(lumora::reg::RegistryMutex());
  OpenKey* parent = lumora::reg::LookupKey(key);
  if (!parent) return ERROR_INVALID_HANDLE;
  std::vector<std::string> path = lumora::reg::TargetPath(*parent, subKey, sam);
  // Keeps the predefined roots from being deleted through an empty subkey. For HKEY_LOCAL_MACHINE
  // the path is then empty; for HKEY_CLASSES_ROOT it equals the parent's Software\Classes.
  if (path.empty() || (parent->predefined && path == parent->path)) return ERROR_ACCESS_DENIED;
  if (lumora::reg::IsDenied(parent->hive, path, lumora::reg::kDeleteRight)) return ERROR_ACCESS_DENIED;
  // Removal is done by the owning key, so the last name is split off and the rest of the path
  // leads to the owner, whose last-write time then changes.
  std::string leaf = path.back();
  path.pop_back();
  return parent->hive->Commit([&](Key& root, FILETIME now, bool* changed) -> LONG {
    Key* owner = lumora::reg::FindPath(root, path);
    const Key* target = owner ? owner->FindSubkey(leaf) : nullptr;
    if (!target) return ERROR_FILE_NOT_FOUND;
    if (!target->Subkeys().empty()) return ERROR_ACCESS_DENIED;  // as Windows refuses a key with subkeys
    owner->RemoveSubkey(leaf);
    owner->SetLastWrite(now);
    *changed = true;
    return ERROR_SUCCESS;
  });
}

LSTATUS RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD cchName) {
  // cchName is this function's own copy, so the length written back through its address is
  // dropped.
  return RegEnumKeyExA(key, index, name, &cchName, nullptr, nullptr, nullptr, nullptr);
}

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD cchName, LPDWORD, LPSTR keyClass,
                      LPDWORD cchClass, PFILETIME lastWrite) {
  return ReadKey(key, KEY_ENUMERATE_SUB_KEYS, [&](const Key& node) -> LONG {
    // The index counts through the tree as it is at this call. A key added or removed between two
    // calls can shift which subkey an index means.
    if (index >= node.Subkeys().size()) return ERROR_NO_MORE_ITEMS;
    const Key& sub = *node.Subkeys()[index];
    if (LONG r = CopyName(sub.Name(), name, cchName); r != ERROR_SUCCESS) return r;
    // The class is reported as empty, and its NUL is written only when the buffer has room for one
    // character.
    if (keyClass && cchClass && *cchClass) *keyClass = '\0';
    if (cchClass) *cchClass = 0;
    if (lastWrite) *lastWrite = sub.LastWrite();
    return ERROR_SUCCESS;
  });
}

LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD cchName, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD size) {
  return ReadKey(key, KEY_QUERY_VALUE, [&](const Key& node) -> LONG {
    if (index >= node.Values().size()) return ERROR_NO_MORE_ITEMS;
    const Value& value = node.Values()[index];
    // When the name fits but the data does not, *cchName has already become the name's length. The
    // caller must restore it before trying again: 5 for a five-letter name leaves no room for the
    // NUL.
    if (LONG r = CopyName(value.name, name, cchName); r != ERROR_SUCCESS) return r;
    return CopyData(value, true, type, data, size);
  });
}

LSTATUS RegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD cchClass, LPDWORD, LPDWORD subKeys, LPDWORD maxSubKeyLen,
                         LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen, LPDWORD maxValueLen,
                         LPDWORD securityDescriptor, PFILETIME lastWrite) {
  return ReadKey(key, KEY_QUERY_VALUE, [&](const Key& node) -> LONG {
    // Name lengths leave out the NUL, so a caller adds one when sizing a buffer for the
    // enumeration calls. Data lengths are the stored ones, which for strings means UTF-16 bytes
    // even in this ANSI function.
    std::size_t longestKey = 0, longestName = 0, longestData = 0;
    for (const auto& sub : node.Subkeys()) longestKey = std::max(longestKey, sub->Name().size());
    for (const Value& v : node.Values()) {
      longestName = std::max(longestName, v.name.size());
      longestData = std::max(longestData, v.data.size());
    }
    if (keyClass && cchClass && *cchClass) *keyClass = '\0';
    if (cchClass) *cchClass = 0;
    if (subKeys) *subKeys = static_cast<DWORD>(node.Subkeys().size());
    if (maxSubKeyLen) *maxSubKeyLen = static_cast<DWORD>(longestKey);
    if (maxClassLen) *maxClassLen = 0;
    if (values) *values = static_cast<DWORD>(node.Values().size());
    if (maxValueNameLen) *maxValueNameLen = static_cast<DWORD>(longestName);
    if (maxValueLen) *maxValueLen = static_cast<DWORD>(longestData);
    if (securityDescriptor) *securityDescriptor = 0;
    if (lastWrite) *lastWrite = node.LastWrite();
    return ERROR_SUCCESS;
  });
}

LSTATUS RegCloseKey(HKEY key) {
  // Predefined roots are not in the handle map, so RemoveKey would report them as invalid. Closing
  // any other handle a second time does give ERROR_INVALID_HANDLE.
  if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER || key == HKEY_CLASSES_ROOT) return ERROR_SUCCESS;
  std::lock_guard guard(lumora::reg::RegistryMutex());
  return lumora::reg::RemoveKey(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
