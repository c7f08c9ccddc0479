// The co-installer's registry helpers and the Plug and Play finished flags.
#include "CSetupExtension.h"

namespace {

constexpr char kFlagsParent[] = "Software\\Orvane\\kqd\\c32";
// Lies directly below kFlagsParent; ClearPnPFinished deletes it as the subkey "kqd" of that key,
// so the two paths must change together.
constexpr char kFlagsKey[] = "Software\\Orvane\\kqd\\c32\\kqd";

// The size counts the ending null, as REG_SZ requires: "1" is stored as two bytes.
bool SetString(HKEY key, const char* name, const std::string& text) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
}

}  // namespace

// size goes in as the buffer's capacity, and a larger value makes the query fail, so false covers
// a missing key, a missing value and one that does not fit.
bool CSetupExtension::ReadRegValue(HKEY root, const std::string& subkey, const char* name, char* buffer,
                                   DWORD size) {
  HKEY key;
  if (RegOpenKeyA(root, subkey.c_str(), &key) != ERROR_SUCCESS) return false;
  const bool read = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) ==
                    ERROR_SUCCESS;
  RegCloseKey(key);
  return read;
}

// Creates the key only when opening fails, so an existing key is reused and its other values stay.
bool CSetupExtension::WriteRegString(HKEY root, const std::string& subkey, const char* name,
                                     const std::string& text) {
  HKEY key;
  char noClass[] = "";
  if (RegOpenKeyA(root, subkey.c_str(), &key) != ERROR_SUCCESS &&
      RegCreateKeyExA(root, subkey.c_str(), 0, noClass, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const bool ok = SetString(key, name, text);
  RegCloseKey(key);
  return ok;
}

bool CSetupExtension::DeleteRegValue(HKEY root, const std::string& subkey, const char* name) {
  HKEY key;
  if (RegOpenKeyA(root, subkey.c_str(), &key) != ERROR_SUCCESS) return false;
  const bool ok = RegDeleteValueA(key, name) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

// Deletes one key below path in the 32-bit view. RegDeleteKeyExA refuses a key that still has
// subkeys; the status is logged and returned so that the caller can stop there.
LSTATUS CSetupExtension::DeleteRegistryKey(HKEY root, const std::string& path, const std::string& subkey) {
  HKEY key;
  LSTATUS status = RegOpenKeyExA(root, path.c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &key);
  if (status != ERROR_SUCCESS) {
    m_pLogger->Printf("RegOpenKeyEx returned %d while opening %s", static_cast<int>(status), path.c_str());
    return status;
  }
  status = RegDeleteKeyExA(key, subkey.c_str(), KEY_WOW64_32KEY, 0);
  if (status != ERROR_SUCCESS) {
    m_pLogger->Printf("RegDeleteKey returned %d while removing %s%s", static_cast<int>(status), path.c_str(),
                      subkey.c_str());
  }
  RegCloseKey(key);
  return status;
}

// RegCreateKeyExA opens a key that already exists, so repeated calls only write the values again.
// If the first key fails, the parent's value is not written either.
void CSetupExtension::SetPnPFinished() {
  auto create = [this](const char* path) -> HKEY {
    HKEY key = nullptr;
    char noClass[] = "";
    const LSTATUS status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, noClass, REG_OPTION_NON_VOLATILE,
                                           KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS) return key;
    m_pLogger->Printf("RegCreateKeyEx returned %d while trying to open %s", static_cast<int>(status), path);
    return nullptr;
  };
  HKEY key = create(kFlagsKey);
  if (!key) return;
  SetString(key, "_PnPFinishedEvent", "1");
  SetString(key, GetModelValueName().c_str(), "1");
  RegCloseKey(key);
  key = create(kFlagsParent);
  if (!key) return;
  SetString(key, "kqd_PNPFinishedEvent_99", "");
  RegCloseKey(key);
}

void CSetupExtension::ClearPnPFinished() {
  HKEY key;
  LSTATUS status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kFlagsKey, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &key);
  if (status != ERROR_SUCCESS) {
    m_pLogger->Printf("RegOpenKeyEx returned %d while trying to open %s", static_cast<int>(status), kFlagsKey);
    return;
  }
  const std::string model = GetModelValueName();
  // With no buffer or size the query only tests that the value exists. Without this model's value
  // the method leaves the keys as they are.
  status = RegQueryValueExA(key, model.c_str(), nullptr, nullptr, nullptr, nullptr);
  if (status != ERROR_SUCCESS) {
    m_pLogger->Printf("RegQueryValueEx returned %d while querying %s", static_cast<int>(status), model.c_str());
    RegCloseKey(key);
    return;
  }
  DWORD count = 0;
  for (; count < 1000; ++count) {
    char name[260];
    DWORD size = sizeof name;
    // Only the end of the list stops the count; a name too long for the buffer still counts as a
    // value.
    if (RegEnumValueA(key, count, name, &size, nullptr, nullptr, nullptr, nullptr) == ERROR_NO_MORE_ITEMS) break;
  }
  m_pLogger->Printf("dwIndex = %d", static_cast<int>(count));
  // With one model there are two values, the shared flag and its own, so the keys go. A second
  // model makes three, and then only this model's value is deleted.
  if (count < 3) {
    // Only the shared flag and this model's value: the whole chain goes.
    RegCloseKey(key);
    // Innermost key first, since a key with subkeys cannot be deleted; the first failure ends the
    // climb and leaves the outer keys in place.
    if (DeleteRegistryKey(HKEY_LOCAL_MACHINE, kFlagsParent, "kqd") == ERROR_SUCCESS &&
        DeleteRegistryKey(HKEY_LOCAL_MACHINE, "Software\\Orvane\\kqd", "c32") == ERROR_SUCCESS) {
      DeleteRegistryKey(HKEY_LOCAL_MACHINE, "Software\\Orvane", "kqd");
    }
    return;
  }
  status = RegDeleteValueA(key, model.c_str());
  if (status != ERROR_SUCCESS) {
    m_pLogger->Printf("RegDeleteValue returned %d while removing %s", static_cast<int>(status), model.c_str());
  }
  RegCloseKey(key);
}
