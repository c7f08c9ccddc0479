// A hive in memory: keys with their values, each list kept sorted by the
// case-folded name so lookups are binary searches and enumeration indices
// follow the case-insensitive order.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "win/types.h"

namespace lumora::reg {

// The name as Windows compares it: each 1252 character as its upper-case
// UTF-16 unit, so order and equality ignore case.
std::u16string FoldName(std::string_view ansi);

// A key path split at backslashes; empty components are dropped.
std::vector<std::string> SplitKeyPath(std::string_view path);

struct Value {
  std::string name;  // Windows-1252, case kept; "" is the default value
  std::u16string fold;
  DWORD type = 0;
  std::vector<BYTE> data;  // as stored: string types as UTF-16LE
};

class Key {
 public:
  Key() = default;
  explicit Key(std::string_view name);
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  const std::string& Name() const { return name_; }
  FILETIME LastWrite() const { return lastWrite_; }
  void SetLastWrite(FILETIME ft) { lastWrite_ = ft; }

  const std::vector<std::unique_ptr<Key>>& Subkeys() const { return subkeys_; }
  const std::vector<Value>& Values() const { return values_; }

  Key* FindSubkey(std::string_view name) const;
  // The subkey named so, made (with time `now`) when missing.
  Key& EnsureSubkey(std::string_view name, FILETIME now, bool* created = nullptr);
  bool RemoveSubkey(std::string_view name);

  const Value* FindValue(std::string_view name) const;
  void SetValue(std::string_view name, DWORD type, std::vector<BYTE> data);
  bool RemoveValue(std::string_view name);

 private:
  std::vector<std::unique_ptr<Key>>::const_iterator SubkeyPosition(const std::u16string& fold, bool* match) const;
  std::vector<Value>::const_iterator ValuePosition(const std::u16string& fold, bool* match) const;

  std::string name_;
  std::u16string fold_;
  FILETIME lastWrite_{};
  std::vector<std::unique_ptr<Key>> subkeys_;
  std::vector<Value> values_;
};

// String data as stored: each Windows-1252 byte as its UTF-16LE unit (NULs
// included, so REG_MULTI_SZ lists and a missing terminator come through as given).
bool IsStringType(DWORD type);
std::vector<BYTE> AnsiToStoredString(std::string_view ansi);
// Back to Windows-1252; units 1252 lacks become '?', an odd last byte stands for itself.
std::string StoredStringToAnsi(const std::vector<BYTE>& data);

// The key at path below root, or null.
Key* FindPath(const Key& root, const std::vector<std::string>& path);

}  // namespace lumora::reg
