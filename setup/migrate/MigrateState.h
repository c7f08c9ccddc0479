// The module state of the migration DLL, from process attach to detach.
#pragma once

#include <string>

#include "migrate.h"

extern HINSTANCE g_hInstance;
// The working folder setup named, at most MAX_PATH - 1 characters.
extern char g_szWorkingDir[MAX_PATH];
// <working folder>\migrate.inf.
extern std::string g_szMigrateInf;
// Texts 1 to 5 of the string table, as QueryVersion loaded them.
extern char* g_strings[5];
extern VENDORINFO g_vendorInfo;
// The executable names setup is to look for: none.
extern const char g_exeNames[8];

// Whether the text's last backslash is its last character.
bool EndsWithBackslash(const char* text);
// g_szMigrateInf from g_szWorkingDir.
void BuildMigrateInfPath();
// Frees the loaded texts.
void FreeStrings();
