// Walks over a key's subkeys as the event steps do.
#pragma once

#include <vector>

#include "win/registry.h"

namespace devsetup {

// visit(name, lastWrite) for each subkey whose name fits nameSize characters
// with its NUL, in enumeration order; the walk ends at the first failure.
template <class Visit>
void ForEachSubkey(HKEY key, DWORD nameSize, Visit visit) {
  std::vector<char> name(nameSize);
  for (DWORD i = 0;; ++i) {
    DWORD size = nameSize;
    FILETIME lastWrite{};
    if (RegEnumKeyExA(key, i, name.data(), &size, nullptr, nullptr, nullptr, &lastWrite) != ERROR_SUCCESS) return;
    visit(static_cast<const char*>(name.data()), lastWrite);
  }
}

// visit(name, eventKey) for each event subkey (names up to 259 characters),
// opened with full access and closed after the visit; one that does not open
// is passed over.
template <class Visit>
void ForEachEventKey(HKEY events, Visit visit) {
  ForEachSubkey(events, 260, [&](const char* name, const FILETIME&) {
    HKEY event;
    if (RegOpenKeyExA(events, name, 0, KEY_ALL_ACCESS, &event) != ERROR_SUCCESS) return;
    visit(name, event);
    RegCloseKey(event);
  });
}

}  // namespace devsetup
