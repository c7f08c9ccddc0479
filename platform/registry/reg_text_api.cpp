// Import and export of regedit 5 text, and the registry's test hooks.
#include "open_keys.h"
#include "win/registry.h"

namespace lumora {

// Parses the whole text before taking the lock, so a syntax fault returns ERROR_INVALID_DATA with
// no hive touched. The blocks are then split by hive and each hive is committed separately, HKLM
// before HKCU, so a failure in the second does not undo the first. A null error only drops the
// message; the return code still tells the result.
LSTATUS ImportRegistryText(std::string_view text, std::string_view source, std::string* error) {
  std::string problem;
  std::vector<reg::KeyBlock> blocks;
  if (!reg::ParseRegText(text, source, &blocks, &problem)) {
    if (error) *error = problem;
    return ERROR_INVALID_DATA;
  }
  std::lock_guard guard(reg::RegistryMutex());
  for (reg::Hive* hive : {&reg::LocalMachineHive(), &reg::CurrentUserHive()}) {
    std::vector<reg::KeyBlock> mine;
    for (const auto& block : blocks) {
      if (reg::HiveRootOf(block) == hive->RootName()) mine.push_back(block);
    }
    if (mine.empty()) continue;
    // ApplyBlocks reports a fault by returning false, which becomes ERROR_INVALID_DATA here.
    LONG r = hive->Commit([&](reg::Key& root, FILETIME now, bool* changed) -> LONG {
      *changed = reg::ApplyBlocks(root, hive->RootName(), mine, now, source, &problem);
      return *changed ? ERROR_SUCCESS : ERROR_INVALID_DATA;
    });
    if (r != ERROR_SUCCESS) {
      // An empty problem means the hive itself failed rather than a block, so the message names
      // the hive file instead of the source.
      if (error && problem.empty()) {
        problem = hive->FilePath().string() +
                  (r == ERROR_REGISTRY_CORRUPT ? ": the hive is damaged; mend or remove it" : ": cannot be written");
      }
      if (error) *error = problem;
      return r;
    }
  }
  return ERROR_SUCCESS;
}

LSTATUS ExportRegistryText(HKEY root, LPCSTR subKey, REGSAM view, bool withSubkeys, std::string* text) {
  std::lock_guard guard(reg::RegistryMutex());
  reg::OpenKey* parent = reg::LookupKey(root);
  if (!parent) return ERROR_INVALID_HANDLE;
  std::vector<std::string> path = reg::TargetPath(*parent, subKey ? subKey : "", view);
  // The refresh must come before FindPath, because the key pointer is into the hive's tree and is
  // used until the text is built, all under the lock.
  if (LONG r = parent->hive->Refresh(); r != ERROR_SUCCESS) return r;
  const reg::Key* key = reg::FindPath(parent->hive->Root(), path);
  if (!key) return ERROR_FILE_NOT_FOUND;
  *text = reg::RegFileHeader();
  reg::AppendKeyText(*key, reg::StoredKeyName(*parent->hive, path), withSubkeys, text);
  return ERROR_SUCCESS;
}

// The one mask is used twice, for the target path and, through RightsOf, for the rights to refuse.
// A root that is not an open key is ignored without a report.
void DenyRegistryAccess(HKEY root, LPCSTR subKey, REGSAM denied) {
  std::lock_guard guard(reg::RegistryMutex());
  if (reg::OpenKey* parent = reg::LookupKey(root)) {
    reg::AddDenial(parent->hive, reg::TargetPath(*parent, subKey ? subKey : "", denied), reg::RightsOf(denied));
  }
}

void ClearRegistryAccessDenials() {
  std::lock_guard guard(reg::RegistryMutex());
  reg::ClearDenials();
}

LSTATUS SetRegistryKeyLastWriteTime(HKEY key, const FILETIME& lastWrite) {
  std::lock_guard guard(reg::RegistryMutex());
  reg::OpenKey* open = reg::LookupKey(key);
  if (!open) return ERROR_INVALID_HANDLE;
  // The handle holds a path and not a node, so the key is looked up again in the tree that Commit
  // passes in. If the key has gone meanwhile, the result is ERROR_KEY_DELETED. The commit's own
  // time is left unused in favour of the caller's.
  return open->hive->Commit([&](reg::Key& root, FILETIME, bool* changed) -> LONG {
    reg::Key* node = reg::FindPath(root, open->path);
    if (!node) return ERROR_KEY_DELETED;
    node->SetLastWrite(lastWrite);
    *changed = true;
    return ERROR_SUCCESS;
  });
}

}  // namespace lumora
