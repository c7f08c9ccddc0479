// The installer's product table and MsiEnumRelatedProductsA over it.
#include <cctype>
#include <cstring>
#include <string>

#include "lumora/msi_products.h"
#include "win/msi.h"
#include "win/registry.h"

namespace lumora::msi {
namespace {

// Each key under this path is named by a packed upgrade code, and the value names in it are the
// packed codes of the related products.
constexpr char kUpgradeCodes[] = "SOFTWARE\\Classes\\Installer\\UpgradeCodes\\";
constexpr char kProducts[] = "SOFTWARE\\Classes\\Installer\\Products\\";
// Where each hex digit of the braced text goes in the packed form: the first
// three groups reversed, then each byte's two digits swapped.
constexpr int kBracedDigit[32] = {8,  7,  6,  5,  4,  3,  2,  1,  13, 12, 11, 10, 18, 17, 16, 15,
                                  21, 20, 23, 22, 26, 25, 28, 27, 30, 29, 32, 31, 34, 33, 36, 35};

// Accepts exactly 38 characters: braces at 0 and 37, dashes at 9, 14, 19 and 24, hex digits of
// either case elsewhere. PackedCode relies on this to index the text unchecked.
bool IsBracedGuid(std::string_view s) {
  if (s.size() != 38 || s[0] != '{' || s[37] != '}') return false;
  for (std::size_t i = 1; i < 37; ++i) {
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string PackedCode(std::string_view braced) {
  if (!IsBracedGuid(braced)) return {};
  std::string out(32, '0');
  // Each entry is a source position: out[0] takes braced[8], so a code starting {12345678 packs to
  // 87654321. Upper-casing afterwards makes both spellings of a code lead to the same key.
  for (int i = 0; i < 32; ++i) out[i] = braced[kBracedDigit[i]];
  return Upper(out);
}

// Runs the same table the other way, filling a template that already has its braces and dashes. An
// empty result means the length was not 32 or a character was no hex digit.
std::string UnpackedCode(std::string_view packed) {
  if (packed.size() != 32) return {};
  std::string out = "{00000000-0000-0000-0000-000000000000}";
  for (int i = 0; i < 32; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(packed[i]))) return {};
    out[kBracedDigit[i]] = packed[i];
  }
  return Upper(out);
}

bool RegisterProduct(std::string_view upgradeCode, std::string_view productCode, std::string_view productName) {
  const std::string upgrade = PackedCode(upgradeCode), product = PackedCode(productCode);
  if (upgrade.empty() || product.empty()) return false;
  HKEY key = nullptr;
  if (RegCreateKeyA(HKEY_LOCAL_MACHINE, (kUpgradeCodes + upgrade).c_str(), &key) != ERROR_SUCCESS) return false;
  // The product code is the value's name because the enumeration reads names, not data.
  // Registering the same pair again sets the same value, so no duplicate appears.
  LSTATUS rc = RegSetValueExA(key, product.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || RegCreateKeyA(HKEY_LOCAL_MACHINE, (kProducts + product).c_str(), &key) != ERROR_SUCCESS)
    return false;
  const std::string name(productName);
  rc = RegSetValueExA(key, "ProductName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                      static_cast<DWORD>(name.size() + 1));
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

// True says only that both codes were well formed, whether or not the product was registered. The
// upgrade code's key stays, and once it has no values it enumerates as no more items.
bool UnregisterProduct(std::string_view upgradeCode, std::string_view productCode) {
  const std::string upgrade = PackedCode(upgradeCode), product = PackedCode(productCode);
  if (upgrade.empty() || product.empty()) return false;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (kUpgradeCodes + upgrade).c_str(), 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
    RegDeleteValueA(key, product.c_str());
    RegCloseKey(key);
  }
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, (kProducts + product).c_str());
  return true;
}

}  // namespace lumora::msi

// The buffer must hold 39 characters, 38 for the braced code and one for the terminating null, and
// is written only on success. The index goes straight to the registry's value enumeration, so
// callers count up from 0 until ERROR_NO_MORE_ITEMS.
UINT MsiEnumRelatedProductsA(LPCSTR lpUpgradeCode, DWORD dwReserved, DWORD iProductIndex, LPSTR lpProductBuf) {
  if (!lpUpgradeCode || dwReserved != 0 || !lpProductBuf) return ERROR_INVALID_PARAMETER;
  const std::string upgrade = lumora::msi::PackedCode(lpUpgradeCode);
  if (upgrade.empty()) return ERROR_INVALID_PARAMETER;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(lumora::msi::kUpgradeCodes) + upgrade).c_str(), 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return ERROR_NO_MORE_ITEMS;
  char name[64];
  DWORD size = sizeof name;
  LSTATUS rc = RegEnumValueA(key, iProductIndex, name, &size, nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(key);
  if (rc == ERROR_NO_MORE_ITEMS) return ERROR_NO_MORE_ITEMS;
  if (rc != ERROR_SUCCESS) return ERROR_BAD_CONFIGURATION;
  const std::string product = lumora::msi::UnpackedCode(std::string_view(name, size));
  if (product.empty()) return ERROR_BAD_CONFIGURATION;
  std::memcpy(lpProductBuf, product.c_str(), product.size() + 1);
  return ERROR_SUCCESS;
}
