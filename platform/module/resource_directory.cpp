/*
 * Checks a block of compiled resource bytes once and then answers lookups in it without copying
 * anything. KeyFromA and KeyFromW turn a caller's pointer into a folded Key, and Open hands out a
 * Directory after every entry has passed its range checks. Find and FirstOfType walk the entries
 * in stored order through Entry and Matches, which do no bounds checks and rely on Open for that.
 * A Directory keeps a pointer to the caller's bytes, so they must outlive it and stay unchanged.
 */
#include "resource_directory.h"

#include <cstring>

#include "lumora/cp1252.h"
#include "win/errors.h"

namespace lumora::res {
namespace {

template <class Char, class ToUnit>
Key MakeKey(const Char* p, ToUnit toUnit) {
  auto value = reinterpret_cast<ULONG_PTR>(p);
  // A pointer value below 0x10000 is the id itself, so it must be returned before p is read as
  // text.
  if ((value >> 16) == 0) return {static_cast<std::uint32_t>(value), {}};
  if (p[0] == '#') {
    // "#123" names the id 123.
    std::uint32_t id = 0;
    const Char* q = p + 1;
    // Stopping once id passes 0xFFFF keeps the sum from overflowing. "#70000", "#12a" and a lone
    // "#" all fail the next test and become text keys.
    for (; *q >= '0' && *q <= '9' && id <= 0xFFFF; ++q) id = id * 10 + static_cast<std::uint32_t>(*q - '0');
    if (!*q && q != p + 1 && id <= 0xFFFF) return {id, {}};
  }
  Key key;
  for (; *p; ++p) key.text += FoldUnit(toUnit(*p));
  return key;
}

std::uint16_t ReadU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

Key KeyFromA(LPCSTR p) {
  return MakeKey(p, [](char c) { return Cp1252ToUnicode(static_cast<unsigned char>(c)); });
}

Key KeyFromW(LPCWSTR p) {
  return MakeKey(p, [](char16_t c) { return c; });
}

std::optional<Directory> Directory::Open(const std::uint8_t* bytes, std::size_t size) {
  if (!bytes || size < sizeof(RESDIR_HEADER) || reinterpret_cast<std::uintptr_t>(bytes) % alignof(RESDIR_ENTRY)) {
    return std::nullopt;
  }
  RESDIR_HEADER header;
  std::memcpy(&header, bytes, sizeof header);
  if (std::memcmp(header.magic, kMagic, sizeof kMagic) != 0) return std::nullopt;
  if (header.totalSize < sizeof header || header.totalSize > size) return std::nullopt;
  size = header.totalSize;
  // Dividing the room left, rather than multiplying the count, avoids overflow with a huge
  // entryCount.
  if (header.entryCount > (size - sizeof header) / sizeof(RESDIR_ENTRY)) return std::nullopt;
  Directory dir(bytes, size, header.entryCount);

  auto fieldOk = [&](std::uint32_t field) {
    if (!(field & kNamed)) return field <= 0xFFFF;
    std::size_t at = field & ~kNamed;
    if (at % 2 || at >= size) return false;
    // Matches reads a name up to its NUL, so a terminator must be found inside the bytes.
    for (; at + 1 < size; at += 2) {
      if (ReadU16(bytes + at) == 0) return true;
    }
    return false;
  };
  for (std::uint32_t i = 0; i < dir.m_count; ++i) {
    const RESDIR_ENTRY* e = dir.Entry(i);
    if (!fieldOk(e->type) || !fieldOk(e->name)) return std::nullopt;
    // The offset is compared with size first, so the subtraction after it can't wrap.
    if (e->dataOffset % kDataAlign || e->dataOffset > size || e->dataSize > size - e->dataOffset) return std::nullopt;
  }
  return dir;
}

const RESDIR_ENTRY* Directory::Entry(std::uint32_t i) const {
  return reinterpret_cast<const RESDIR_ENTRY*>(m_bytes + sizeof(RESDIR_HEADER)) + i;
}

bool Directory::Matches(std::uint32_t field, const Key& key) const {
  if (!(field & kNamed)) return key.text.empty() && field == key.id;
  if (key.text.empty()) return false;
  const std::uint8_t* p = m_bytes + (field & ~kNamed);
  // Key text holds no NUL, so a shorter stored name fails at its terminator before p runs past it.
  for (char16_t want : key.text) {
    if (FoldUnit(ReadU16(p)) != want) return false;
    p += 2;
  }
  return ReadU16(p) == 0;
}

bool Directory::Holds(const void* entry) const {
  auto first = reinterpret_cast<std::uintptr_t>(Entry(0));
  auto at = reinterpret_cast<std::uintptr_t>(entry);
  return at >= first && at < first + m_count * sizeof(RESDIR_ENTRY) && (at - first) % sizeof(RESDIR_ENTRY) == 0;
}

const RESDIR_ENTRY* Directory::FirstOfType(const Key& type) const {
  for (std::uint32_t i = 0; i < m_count; ++i) {
    if (Matches(Entry(i)->type, type)) return Entry(i);
  }
  return nullptr;
}

// One pass fills each rank with its first fitting entry. For language 0x0407 and entries 0x0409
// then 0x0007, the first takes kUsEnglish and kFirst, the second kPrimaryNeutral and kSamePrimary,
// and 0x0007 is returned.
const RESDIR_ENTRY* Directory::Find(const Key& type, const Key& name, WORD language, DWORD* error) const {
  // Candidates in the order they are preferred after an exact match.
  enum { kPrimaryNeutral, kSamePrimary, kNeutral, kUsEnglish, kFirst, kRanks };
  const RESDIR_ENTRY* best[kRanks] = {};
  bool typeSeen = false;
  const WORD primary = language & 0x3FF;
  for (std::uint32_t i = 0; i < m_count; ++i) {
    const RESDIR_ENTRY* e = Entry(i);
    if (!Matches(e->type, type)) continue;
    typeSeen = true;
    if (!Matches(e->name, name)) continue;
    if (e->language == language) return e;
    auto offer = [&](int rank, bool applies) {
      if (applies && !best[rank]) best[rank] = e;
    };
    offer(kPrimaryNeutral, e->language == primary);
    offer(kSamePrimary, (e->language & 0x3FF) == primary);
    offer(kNeutral, e->language == 0);
    offer(kUsEnglish, e->language == 0x0409);
    offer(kFirst, true);
  }
  for (const RESDIR_ENTRY* e : best) {
    if (e) return e;
  }
  if (error) *error = typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND;
  return nullptr;
}

}  // namespace lumora::res
