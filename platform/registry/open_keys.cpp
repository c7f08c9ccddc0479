/*
 * Maps HKEY values to places in a hive and keeps the denials that tests inject. A handle made by
 * InsertKey is looked up in g_keys, while the predefined roots are static entries that never enter
 * that map. Once the caller has refreshed the hive, ResolveKey turns the entry into a node,
 * walking the tree again only when the hive's serial has moved. These functions share g_mutex's
 * state without locking it, so one lock must span the lookup and every use of the returned
 * pointers.
 */
#include "open_keys.h"

#include <pthread.h>

#include <memory>
#include <unordered_map>

#include "lumora/sysroot.h"

namespace lumora::reg {
namespace {

std::mutex g_mutex;
std::unordered_map<HKEY, std::unique_ptr<OpenKey>> g_keys;
// Raised by 4 before use, so the first handle is 0x1004 and the value of a closed handle is not
// given to a later key.
std::uintptr_t g_lastHandle = 0x1000;

struct Denial {
  const Hive* hive;
  std::u16string path;  // folded, components joined by backslashes
  REGSAM rights;
};
std::vector<Denial> g_denials;

// A child forked while another thread works on the registry must not inherit a held lock.
[[maybe_unused]] const int g_forkGuard = pthread_atfork([] { g_mutex.lock(); }, [] { g_mutex.unlock(); },
                                                        [] { g_mutex.unlock(); });

std::u16string FoldedPath(const std::vector<std::string>& path) {
  std::u16string out;
  for (const auto& part : path) {
    out += FoldName(part);
    out += u'\\';
  }
  return out;
}

// The 64-bit flag wins when both are set.
bool Uses32BitView(REGSAM sam) {
  if (sam & KEY_WOW64_64KEY) return false;
  if (sam & KEY_WOW64_32KEY) return true;
  return ProcessBitness() == 32;
}

}  // namespace

std::mutex& RegistryMutex() { return g_mutex; }

OpenKey* LookupKey(HKEY h) {
  if (h == HKEY_LOCAL_MACHINE) {
    static OpenKey key{&LocalMachineHive(), {}, KEY_ALL_ACCESS, true};
    return &key;
  }
  if (h == HKEY_CURRENT_USER) {
    static OpenKey key{&CurrentUserHive(), {}, KEY_ALL_ACCESS, true};
    return &key;
  }
  if (h == HKEY_CLASSES_ROOT) {
    static OpenKey key{&LocalMachineHive(), {"Software", "Classes"}, KEY_ALL_ACCESS, true};
    return &key;
  }
  auto it = g_keys.find(h);
  return it == g_keys.end() ? nullptr : it->second.get();
}

HKEY InsertKey(OpenKey key) {
  g_lastHandle += 4;
  auto h = reinterpret_cast<HKEY>(g_lastHandle);
  g_keys.emplace(h, std::make_unique<OpenKey>(std::move(key)));
  return h;
}

bool RemoveKey(HKEY h) { return g_keys.erase(h) != 0; }

const Key* ResolveKey(OpenKey& key) {
  // A null node is cached too, so a deleted key stays deleted until the serial changes.
  if (key.serial != key.hive->Serial()) {
    key.node = FindPath(key.hive->Root(), key.path);
    key.serial = key.hive->Serial();
  }
  if (!key.node && key.predefined) {
    static const Key empty;  // a root not yet written reads as an empty key
    return &empty;
  }
  return key.node;
}

std::vector<std::string> TargetPath(const OpenKey& parent, std::string_view subKey, REGSAM sam) {
  std::vector<std::string> path = parent.path;
  for (auto& part : SplitKeyPath(subKey)) path.push_back(std::move(part));
  if (parent.hive != &LocalMachineHive() || !Uses32BitView(sam)) return path;
  if (path.empty() || FoldName(path[0]) != u"SOFTWARE") return path;
  // Software\Acme becomes Software\WOW6432Node\Acme. A path already below WOW6432Node stays as it
  // is, so opening through a redirected handle does not insert it twice.
  if (path.size() >= 2 && (FoldName(path[1]) == u"CLASSES" || FoldName(path[1]) == u"WOW6432NODE")) return path;
  path.insert(path.begin() + 1, "WOW6432Node");
  return path;
}

void AddDenial(Hive* hive, const std::vector<std::string>& path, REGSAM rights) {
  g_denials.push_back(Denial{hive, FoldedPath(path), rights});
}

void ClearDenials() { g_denials.clear(); }

bool IsDenied(const Hive* hive, const std::vector<std::string>& path, REGSAM rights) {
  if (g_denials.empty()) return false;
  std::u16string folded = FoldedPath(path);
  // One shared right is enough, but the path must match whole: a denial on a key does not cover
  // its subkeys.
  for (const Denial& d : g_denials) {
    if (d.hive == hive && (d.rights & rights) && d.path == folded) return true;
  }
  return false;
}

std::string StoredKeyName(const Hive& hive, const std::vector<std::string>& path) {
  std::string name(hive.RootName());
  const Key* key = &hive.Root();
  for (const auto& part : path) {
    // After the first missing key the rest of the path keeps the caller's spelling.
    key = key ? key->FindSubkey(part) : nullptr;
    name += '\\';
    name += key ? key->Name() : part;
  }
  return name;
}

}  // namespace lumora::reg
