// The installer's product table as set-up programs and stand-ins write it:
// HKLM "SOFTWARE\Classes\Installer\UpgradeCodes\<packed upgrade code>" holds
// one value per product of that upgrade code, named by the packed product
// code, and "...\Installer\Products\<packed product code>" its ProductName.
// A packed code is the GUID's 32 hex digits with the first three groups
// reversed and the two digits of every later byte swapped, as Windows keeps it.
#pragma once

#include <string>
#include <string_view>

namespace lumora::msi {

// The packed form of a braced GUID text, or "" when it is none.
std::string PackedCode(std::string_view bracedGuid);
// The braced GUID text (upper case) of a packed code, or "" when it is none.
std::string UnpackedCode(std::string_view packed);

// Records a product as installed with its upgrade code; false when a code is
// no GUID or the registry cannot be written.
bool RegisterProduct(std::string_view upgradeCode, std::string_view productCode, std::string_view productName);
// Removes the product from the table.
bool UnregisterProduct(std::string_view upgradeCode, std::string_view productCode);

}  // namespace lumora::msi
