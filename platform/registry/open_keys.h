// Open keys: what an HKEY stands for, the predefined roots, the WOW64 views
// and the access denials tests inject. Every function here expects the
// caller to hold RegistryMutex().
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "hive.h"
#include "win/registry.h"

namespace lumora::reg {

struct OpenKey {
  Hive* hive = nullptr;
  std::vector<std::string> path;  // below the hive's root, WOW64 redirection applied
  REGSAM access = 0;
  bool predefined = false;  // HKLM, HKCU, HKCR: always there, made on first write
  // The node found at `serial` of the hive, so repeated calls skip the walk.
  std::uint64_t serial = 0;
  const Key* node = nullptr;
};

// One lock over every hive and open key of the process.
std::mutex& RegistryMutex();

// The open key behind h, or null for a handle that is not open.
OpenKey* LookupKey(HKEY h);
HKEY InsertKey(OpenKey key);
bool RemoveKey(HKEY h);

// The key's node in its hive's current tree (after Refresh), or null when it was deleted.
const Key* ResolveKey(OpenKey& key);

// The hive path of parent\subKey as seen in the view sam selects: HKLM\Software of a
// 32-bit program, or with KEY_WOW64_32KEY, is HKLM\Software\WOW6432Node, except Classes.
std::vector<std::string> TargetPath(const OpenKey& parent, std::string_view subKey, REGSAM sam);

// The rights of sam without the view flags.
constexpr REGSAM RightsOf(REGSAM sam) { return sam & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY); }
inline constexpr REGSAM kDeleteRight = 0x10000;

void AddDenial(Hive* hive, const std::vector<std::string>& path, REGSAM rights);
void ClearDenials();
bool IsDenied(const Hive* hive, const std::vector<std::string>& path, REGSAM rights);

// The names of the keys along path as stored ("HKEY_LOCAL_MACHINE\Software\..."), for export.
std::string StoredKeyName(const Hive& hive, const std::vector<std::string>& path);

}  // namespace lumora::reg
