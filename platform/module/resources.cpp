// FindResource, LoadResource, LoadString and the user's language.
#include "win/resources.h"

#include <atomic>
#include <cstring>

#include "lumora/cp1252.h"
#include "module_table.h"
#include "win/errors.h"

namespace lumora::mod {
namespace {

// The integer type id under which string table blocks are stored.
constexpr std::uint32_t kRtString = 6;

// The language used by lookups that take none from their caller, string loads included. It is
// atomic because it may be set while other threads search.
std::atomic<LANGID> g_userLanguage{0x0409};

// The handle returned is the address of the entry inside the module's directory. EntryOf relies on
// this when it turns a handle back into an entry.
HRSRC Find(HMODULE module, const res::Key& type, const res::Key& name, WORD language) {
  auto m = FindModule(module);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!m->resources) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);  // the module has no resources at all
    return nullptr;
  }
  DWORD error = ERROR_SUCCESS;
  const res::RESDIR_ENTRY* e = m->resources->Find(type, name, language, &error);
  if (!e) SetLastError(error);
  return reinterpret_cast<HRSRC>(const_cast<res::RESDIR_ENTRY*>(e));
}

// The entry behind a resource handle, when it belongs to the module.
const res::RESDIR_ENTRY* EntryOf(HMODULE module, HRSRC resource, std::shared_ptr<Module>* owner) {
  auto m = FindModule(module);
  // Holds accepts just the addresses where an entry starts, so a handle from another module is
  // turned down before it is read. On success the caller shares ownership through owner, which
  // keeps the module alive while the entry is in use.
  if (!m || !m->resources || !resource || !m->resources->Holds(resource)) return nullptr;
  *owner = m;
  return reinterpret_cast<const res::RESDIR_ENTRY*>(resource);
}

// The text of string `id` in the module's table, or false when absent.
bool FindString(HINSTANCE instance, UINT id, const char16_t** text, std::size_t* length) {
  // Strings are stored in blocks of 16, and blocks are named from 1. Id 37 is in block 37 / 16 + 1
  // = 3, at position 37 % 16 = 5.
  HRSRC block = Find(instance, {kRtString, {}}, {id / 16 + 1, {}}, GetUserDefaultLangID());
  if (!block) return false;
  std::shared_ptr<Module> owner;
  const res::RESDIR_ENTRY* e = EntryOf(instance, block, &owner);
  const std::uint8_t* p = owner->resources->Data(e);
  const std::uint8_t* end = p + e->dataSize;
  auto readU16 = [](const std::uint8_t* q) { return static_cast<std::size_t>(q[0] | (q[1] << 8)); };
  for (UINT i = 0;; ++i) {
    if (end - p < 2) return false;
    // Each string is a count of UTF-16 units followed by the units, with no terminator. Earlier
    // strings must be stepped over one by one, and both reads are checked against the end of the
    // block.
    std::size_t n = readU16(p);
    p += 2;
    if (static_cast<std::size_t>(end - p) < n * 2) return false;
    if (i == id % 16) {
      *text = reinterpret_cast<const char16_t*>(p);
      *length = n;
      // An unused position in a block has a count of zero, so an empty string is reported as
      // absent.
      return n != 0;
    }
    p += n * 2;
  }
}

}  // namespace
}  // namespace lumora::mod

using namespace lumora;
using namespace lumora::mod;

// Name comes before type here, but FindResourceExA takes type first. Find expects type first in
// both cases.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
  return Find(module, res::KeyFromA(type), res::KeyFromA(name), GetUserDefaultLangID());
}

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  return Find(module, res::KeyFromW(type), res::KeyFromW(name), GetUserDefaultLangID());
}

HRSRC FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, WORD language) {
  return Find(module, res::KeyFromA(type), res::KeyFromA(name), language);
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
  std::shared_ptr<Module> owner;
  const res::RESDIR_ENTRY* e = EntryOf(module, resource, &owner);
  if (!e) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  // This is the address of the data within the directory, not a copy, which is why LockResource
  // can return its argument and FreeResource has nothing to release.
  return const_cast<std::uint8_t*>(owner->resources->Data(e));
}

LPVOID LockResource(HGLOBAL resData) { return resData; }

DWORD SizeofResource(HMODULE module, HRSRC resource) {
  std::shared_ptr<Module> owner;
  const res::RESDIR_ENTRY* e = EntryOf(module, resource, &owner);
  if (!e) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return 0;
  }
  return e->dataSize;
}

// For this call FALSE means success.
BOOL FreeResource(HGLOBAL) { return FALSE; }

int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size) {
  const char16_t* text = nullptr;
  std::size_t length = 0;
  if (!buffer || size <= 0) return 0;
  if (!FindString(instance, id, &text, &length)) {
    buffer[0] = '\0';
    return 0;
  }
  // One place is kept for the terminator: 16 units and a size of 8 give 7 characters and a return
  // value of 7.
  std::size_t n = std::min<std::size_t>(length, static_cast<std::size_t>(size) - 1);
  for (std::size_t i = 0; i < n; ++i) {
    char16_t c;
    std::memcpy(&c, text + i, sizeof c);
    // A negative result marks a character with no place in code page 1252.
    int b = UnicodeToCp1252(c);
    buffer[i] = b < 0 ? '?' : static_cast<char>(b);
  }
  buffer[n] = '\0';
  return static_cast<int>(n);
}

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int size) {
  const char16_t* text = nullptr;
  std::size_t length = 0;
  if (!buffer || size < 0) return 0;
  bool found = FindString(instance, id, &text, &length);
  // Here buffer is really the address of a pointer and must have room for one. The text behind it
  // isn't terminated, so the caller has to use the returned length.
  if (size == 0) {
    // The caller gets a read-only pointer into the resource.
    const char16_t* ptr = found ? text : nullptr;
    std::memcpy(buffer, &ptr, sizeof ptr);
    return found ? static_cast<int>(length) : 0;
  }
  if (!found) {
    buffer[0] = 0;
    return 0;
  }
  std::size_t n = std::min<std::size_t>(length, static_cast<std::size_t>(size) - 1);
  std::memcpy(buffer, text, n * sizeof(char16_t));
  buffer[n] = 0;
  return static_cast<int>(n);
}

LANGID GetUserDefaultLangID() { return g_userLanguage; }

void lumora::SetUserDefaultLangID(LANGID language) { g_userLanguage = language; }
