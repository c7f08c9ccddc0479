// A validated view of compiled resources, and the lookup by type, name and
// language that FindResource gives.
#pragma once

#include <optional>
#include <string>

#include "resource_format.h"
#include "win/types.h"

namespace lumora::res {

// A type or name as callers pass it: an id in a pointer, "#123", or a text
// (kept folded to upper case).
struct Key {
  std::uint32_t id = 0;
  std::u16string text;
};
Key KeyFromA(LPCSTR p);
Key KeyFromW(LPCWSTR p);

class Directory {
 public:
  // Nullopt unless every offset, size and name lies inside the bytes.
  static std::optional<Directory> Open(const std::uint8_t* bytes, std::size_t size);

  // The resource in `language`, else in its primary language (the neutral
  // sublanguage first), else the neutral one, else US English, else the first
  // listed; null with
  // ERROR_RESOURCE_TYPE_NOT_FOUND or ERROR_RESOURCE_NAME_NOT_FOUND.
  const RESDIR_ENTRY* Find(const Key& type, const Key& name, WORD language, DWORD* error) const;
  // The first resource of a type, whatever its name.
  const RESDIR_ENTRY* FirstOfType(const Key& type) const;
  bool Holds(const void* entry) const;
  const std::uint8_t* Data(const RESDIR_ENTRY* entry) const { return m_bytes + entry->dataOffset; }
  const std::uint8_t* Bytes() const { return m_bytes; }
  std::size_t Size() const { return m_size; }

 private:
  Directory(const std::uint8_t* bytes, std::size_t size, std::uint32_t count)
      : m_bytes(bytes), m_size(size), m_count(count) {}
  const RESDIR_ENTRY* Entry(std::uint32_t i) const;
  bool Matches(std::uint32_t field, const Key& key) const;

  const std::uint8_t* m_bytes;
  std::size_t m_size;
  std::uint32_t m_count;
};

}  // namespace lumora::res
