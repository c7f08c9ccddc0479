// Windows Installer: which installed products belong to an upgrade code.
#pragma once

#include "win/errors.h"
#include "win/types.h"

// The configuration data of the installer is corrupt.
constexpr DWORD ERROR_BAD_CONFIGURATION = 1610;

// The iProductIndex-th product code (in braces, 38 characters and a NUL, so
// lpProductBuf holds 39) installed with the upgrade code lpUpgradeCode (in
// braces). ERROR_SUCCESS; ERROR_NO_MORE_ITEMS past the last product (also for
// a code no product has); ERROR_INVALID_PARAMETER for a code that is no
// braced GUID, a non-zero dwReserved or a null buffer; ERROR_BAD_CONFIGURATION
// when the product table holds an entry that is no packed product code.
UINT MsiEnumRelatedProductsA(LPCSTR lpUpgradeCode, DWORD dwReserved, DWORD iProductIndex, LPSTR lpProductBuf);
