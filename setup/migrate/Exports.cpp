// The exports of the migration DLL and its entry point.
#include <cstring>

#include "MigrateState.h"
#include "MigrateStrings.h"
#include "ModelTable.h"

#define MIGRATE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr UINT kStringIds = 5;

// An empty text from the heap, so every loaded text is freed the same way.
char* EmptyText() {
  auto* text = static_cast<char*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 1));
  return text;
}

void CopyField(char* field, size_t size, const char* text) {
  lstrcpynA(field, text ? text : "", static_cast<int>(size));
}

}  // namespace

MIGRATE_EXPORT LONG QueryVersion(const char** productId, unsigned* dllVersion, int** codePages, const char** exeNames,
                                 VENDORINFO** vendorInfo) {
  FreeStrings();
  for (UINT id = 1; id <= kStringIds; ++id) {
    char* text = LoadStringAlloc(id, kUserDefaultLanguage);
    // A text missing in the user's language is empty, so no field or
    // product id setup reads is ever a null pointer.
    g_strings[id - 1] = text ? text : EmptyText();
  }
  if (productId) *productId = g_strings[0] ? g_strings[0] : "";
  if (dllVersion) *dllVersion = 1;
  if (codePages) *codePages = nullptr;
  if (exeNames) *exeNames = g_exeNames;
  CopyField(g_vendorInfo.CompanyName, sizeof g_vendorInfo.CompanyName, g_strings[1]);
  CopyField(g_vendorInfo.SupportNumber, sizeof g_vendorInfo.SupportNumber, g_strings[2]);
  CopyField(g_vendorInfo.SupportUrl, sizeof g_vendorInfo.SupportUrl, g_strings[3]);
  CopyField(g_vendorInfo.InstructionsToUser, sizeof g_vendorInfo.InstructionsToUser, g_strings[4]);
  if (vendorInfo) *vendorInfo = &g_vendorInfo;
  return ERROR_SUCCESS;
}

MIGRATE_EXPORT LONG Initialize9x(const char* workingDir, const char* /*sourceDirs*/, void* /*reserved*/) {
  // A folder cut to fit would send the entries into another folder: refused,
  // the previous one stays (as InitializeNT keeps it).
  const char* folder = workingDir ? workingDir : "";
  if (std::strlen(folder) >= sizeof g_szWorkingDir) return ERROR_INVALID_PARAMETER;
  lstrcpynA(g_szWorkingDir, folder, sizeof g_szWorkingDir);
  BuildMigrateInfPath();
  return ERROR_SUCCESS;
}

MIGRATE_EXPORT LONG MigrateUser9x(HWND, const char*, HKEY, const char*, void*) { return ERROR_SUCCESS; }

MIGRATE_EXPORT LONG MigrateSystem9x(HWND, const char* answerFile, void* /*reserved*/) {
  WriteAllModelEntries(answerFile);
  return ERROR_SUCCESS;
}

MIGRATE_EXPORT LONG InitializeNT(LPCWSTR workingDir, LPCWSTR /*sourceDirs*/, void* /*reserved*/) {
  // A folder too long for the conversion's rule leaves the previous one.
  WideToAnsi(workingDir, g_szWorkingDir, sizeof g_szWorkingDir);
  BuildMigrateInfPath();
  return ERROR_SUCCESS;
}

MIGRATE_EXPORT LONG MigrateUserNT(HINF, HKEY, LPCWSTR, void*) { return ERROR_SUCCESS; }

MIGRATE_EXPORT LONG MigrateSystemNT(HINF, void*) { return ERROR_SUCCESS; }

MIGRATE_EXPORT BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(instance);
    g_hInstance = instance;
  } else if (reason == DLL_PROCESS_DETACH) {
    FreeStrings();
  }
  return TRUE;
}
