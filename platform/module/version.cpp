// File versions: the VERSIONINFO resource of a module file, read as data.
#include <cstring>
#include <string>

#include "lumora/sysroot.h"
#include "module_table.h"
#include "win/errors.h"
#include "win/resources.h"

namespace lumora::mod {
namespace {

constexpr std::uint32_t kRtVersion = 16;
constexpr std::size_t kBlockHeader = 6;  // wLength, wValueLength, wType

std::uint16_t ReadU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::size_t Align4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// The bytes of the file's first version resource, or empty with the error set.
std::vector<std::uint8_t> VersionResource(LPCSTR fileName) {
  auto host = fileName ? HostPath(fileName) : std::nullopt;
  if (!host) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return {};
  }
  DWORD error = ERROR_SUCCESS;
  auto m = OpenAsData(*host, fileName, &error);
  if (!m) {
    SetLastError(error == ERROR_MOD_NOT_FOUND ? ERROR_FILE_NOT_FOUND : error);
    return {};
  }
  const res::RESDIR_ENTRY* e = m->resources ? m->resources->FirstOfType({kRtVersion, {}}) : nullptr;
  if (!e || e->dataSize < kBlockHeader) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return {};
  }
  const std::uint8_t* p = m->resources->Data(e);
  return {p, p + e->dataSize};
}

// One block of the version tree at `at`, bounded by `end`.
struct BlockView {
  std::size_t at, length, valueAt, valueLength, childrenAt;
  bool text;
  std::u16string key;
};

bool ReadBlock(const std::uint8_t* base, std::size_t at, std::size_t end, BlockView* b) {
  if (end < at || end - at < kBlockHeader) return false;
  b->at = at;
  b->length = ReadU16(base + at);
  b->valueLength = ReadU16(base + at + 2);
  b->text = ReadU16(base + at + 4) == 1;
  if (b->length < kBlockHeader || b->length > end - at) return false;
  std::size_t blockEnd = at + b->length;
  std::size_t p = at + kBlockHeader;
  b->key.clear();
  for (;; p += 2) {
    if (p + 2 > blockEnd) return false;
    char16_t c = ReadU16(base + p);
    if (!c) break;
    b->key += c;
  }
  b->valueAt = Align4(p + 2);
  std::size_t valueBytes = b->text ? b->valueLength * 2 : b->valueLength;
  if (b->valueAt > blockEnd || valueBytes > blockEnd - b->valueAt) return false;
  b->childrenAt = Align4(b->valueAt + valueBytes);
  return true;
}

bool SameKey(const std::u16string& key, std::string_view want) {
  if (key.size() != want.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (res::FoldUnit(key[i]) != res::FoldUnit(static_cast<unsigned char>(want[i]))) return false;
  }
  return true;
}

}  // namespace
}  // namespace lumora::mod

using namespace lumora;
using namespace lumora::mod;

DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle) {
  if (handle) *handle = 0;
  return static_cast<DWORD>(VersionResource(fileName).size());
}

BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD, DWORD size, LPVOID data) {
  if (!data || size < kBlockHeader) {
    SetLastError(size ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<std::uint8_t> bytes = VersionResource(fileName);
  if (bytes.empty()) return FALSE;
  std::size_t n = std::min<std::size_t>(bytes.size(), size);
  auto* out = static_cast<std::uint8_t*>(data);
  std::memcpy(out, bytes.data(), n);
  // Every query stops at the root's end, so the root never ends past the
  // bytes copied: not for a buffer cut short, nor for a damaged file whose
  // root claims more than its resource holds.
  if (ReadU16(out) > n) {
    out[0] = static_cast<std::uint8_t>(n);
    out[1] = static_cast<std::uint8_t>(n >> 8);
  }
  return TRUE;
}

BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length) {
  if (!block || !subBlock || !buffer || !length) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto* base = static_cast<const std::uint8_t*>(block);
  BlockView cur;
  if (!ReadBlock(base, 0, ReadU16(base), &cur)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return FALSE;
  }
  std::string_view path(subBlock);
  while (!path.empty()) {
    while (!path.empty() && path.front() == '\\') path.remove_prefix(1);
    if (path.empty()) break;
    std::string_view key = path.substr(0, path.find('\\'));
    path.remove_prefix(key.size());
    std::size_t end = cur.at + cur.length;
    bool found = false;
    for (std::size_t at = cur.childrenAt; at < end;) {
      BlockView child;
      if (!ReadBlock(base, at, end, &child)) break;
      if (SameKey(child.key, key)) {
        cur = child;
        found = true;
        break;
      }
      at = Align4(at + child.length);
    }
    if (!found) {
      SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
      return FALSE;
    }
  }
  // Text values would need the ANSI copies Windows keeps; nothing asks for them.
  if (cur.text || cur.valueLength == 0) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  *buffer = const_cast<std::uint8_t*>(base + cur.valueAt);
  *length = static_cast<UINT>(cur.valueLength);
  return TRUE;
}
