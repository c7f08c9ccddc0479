/*
 * Keeps the DLL's shared state and derives the migrate.inf path, which has to be built again
 * whenever the working folder changes.
 */
#include "MigrateState.h"

#include <cstring>

HINSTANCE g_hInstance = nullptr;
char g_szWorkingDir[MAX_PATH] = {};
std::string g_szMigrateInf;
char* g_strings[5] = {};
VENDORINFO g_vendorInfo = {};
const char g_exeNames[8] = {};

bool EndsWithBackslash(const char* text) {
  const char* last = std::strrchr(text, '\\');
  return last && last[1] == '\0';
}

void BuildMigrateInfPath() {
  g_szMigrateInf = std::string(g_szWorkingDir) + (EndsWithBackslash(g_szWorkingDir) ? "" : "\\") + "migrate.inf";
}

void FreeStrings() {
  for (char*& text : g_strings) {
    if (text) HeapFree(GetProcessHeap(), 0, text);
    // Nulled so that a second call frees nothing twice.
    text = nullptr;
  }
}
