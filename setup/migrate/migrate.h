// The upgrade migration DLL's interface as Windows setup calls it: the vendor
// record and the seven exports, all with C linkage and all returning
// ERROR_SUCCESS.
#pragma once

#include <cstddef>

#include "win/setupapi.h"
#include "windows.h"

struct VENDORINFO {
  CHAR CompanyName[256];
  CHAR SupportNumber[256];
  CHAR SupportUrl[256];
  CHAR InstructionsToUser[1024];
};
static_assert(sizeof(VENDORINFO) == 1792);
static_assert(offsetof(VENDORINFO, SupportNumber) == 256);
static_assert(offsetof(VENDORINFO, SupportUrl) == 512);
static_assert(offsetof(VENDORINFO, InstructionsToUser) == 768);

using QUERYVERSION_PROC = LONG (*)(const char** productId, unsigned* dllVersion, int** codePages,
                                   const char** exeNames, VENDORINFO** vendorInfo);
using INITIALIZE9X_PROC = LONG (*)(const char* workingDir, const char* sourceDirs, void* reserved);
using MIGRATEUSER9X_PROC = LONG (*)(HWND parent, const char* answerFile, HKEY userKey, const char* userName,
                                    void* reserved);
using MIGRATESYSTEM9X_PROC = LONG (*)(HWND parent, const char* answerFile, void* reserved);
using INITIALIZENT_PROC = LONG (*)(LPCWSTR workingDir, LPCWSTR sourceDirs, void* reserved);
using MIGRATEUSERNT_PROC = LONG (*)(HINF answerFile, HKEY userKey, LPCWSTR userName, void* reserved);
using MIGRATESYSTEMNT_PROC = LONG (*)(HINF answerFile, void* reserved);
