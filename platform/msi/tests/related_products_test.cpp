/*
 * Checks the packing of installer codes, the listing of related products and the refusal of bad
 * input, working on the layer's registry. The listing test expects no products under kUpgrade when
 * it starts, and it leaves kSecond registered there. The last test uses kFirst as an upgrade code,
 * which gives its malformed entry a key apart from that listing.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "lumora/msi_products.h"
#include "win/msi.h"
#include "win/registry.h"

namespace {

constexpr char kUpgrade[] = "{12345678-ABCD-EF01-2345-6789ABCDEF01}";
constexpr char kFirst[] = "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";
constexpr char kSecond[] = "{9A8B7C6D-5E4F-3A2B-1C0D-EFDCBA987654}";

TEST(MsiProducts, CodesArePackedAsTheInstallerKeepsThem) {
  EXPECT_EQ(lumora::msi::PackedCode(kUpgrade), "87654321DCBA10FE32547698BADCFE10");
  EXPECT_EQ(lumora::msi::PackedCode("{12345678-abcd-ef01-2345-6789abcdef01}"), "87654321DCBA10FE32547698BADCFE10");
  EXPECT_EQ(lumora::msi::UnpackedCode("87654321DCBA10FE32547698BADCFE10"), kUpgrade);
  // In turn: empty, without braces, one digit short, a plus sign where the first dash belongs, and
  // a letter past F.
  for (const char* bad : {"", "12345678-ABCD-EF01-2345-6789ABCDEF01", "{12345678-ABCD-EF01-2345-6789ABCDEF0}",
                          "{12345678+ABCD-EF01-2345-6789ABCDEF01}", "{1234567G-ABCD-EF01-2345-6789ABCDEF01}"})
    EXPECT_EQ(lumora::msi::PackedCode(bad), "") << bad;
  EXPECT_EQ(lumora::msi::UnpackedCode("87654321DCBA10FE32547698BADCFE1"), "");
}

TEST(MsiProducts, RelatedProductsAreListedByIndexUntilNoMoreItems) {
  char product[39];
  EXPECT_EQ(MsiEnumRelatedProductsA(kUpgrade, 0, 0, product), ERROR_NO_MORE_ITEMS);
  // kSecond goes in first, yet index 0 must give kFirst: packed, they begin D6C7B8A9 and C3D2E1F0,
  // so the order of registration does not count.
  ASSERT_TRUE(lumora::msi::RegisterProduct(kUpgrade, kSecond, "Second"));
  ASSERT_TRUE(lumora::msi::RegisterProduct(kUpgrade, kFirst, "First"));
  // In the table's order: by packed code.
  ASSERT_EQ(MsiEnumRelatedProductsA(kUpgrade, 0, 0, product), ERROR_SUCCESS);
  EXPECT_STREQ(product, kFirst);
  // The lower-case spelling reaches the same key because PackedCode folds case.
  ASSERT_EQ(MsiEnumRelatedProductsA("{12345678-abcd-ef01-2345-6789abcdef01}", 0, 1, product), ERROR_SUCCESS);
  EXPECT_STREQ(product, kSecond);
  EXPECT_EQ(MsiEnumRelatedProductsA(kUpgrade, 0, 2, product), ERROR_NO_MORE_ITEMS);

  ASSERT_TRUE(lumora::msi::UnregisterProduct(kUpgrade, kFirst));
  ASSERT_EQ(MsiEnumRelatedProductsA(kUpgrade, 0, 0, product), ERROR_SUCCESS);
  EXPECT_STREQ(product, kSecond);
}

TEST(MsiProducts, BadArgumentsAndABrokenTableAreRefused) {
  char product[39] = "unchanged";
  EXPECT_EQ(MsiEnumRelatedProductsA(nullptr, 0, 0, product), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(MsiEnumRelatedProductsA("not a guid", 0, 0, product), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(MsiEnumRelatedProductsA(kUpgrade, 1, 0, product), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(MsiEnumRelatedProductsA(kUpgrade, 0, 0, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_STREQ(product, "unchanged");

  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE,
                          ("SOFTWARE\\Classes\\Installer\\UpgradeCodes\\" + lumora::msi::PackedCode(kFirst)).c_str(), &key),
            ERROR_SUCCESS);
  // These 15 characters cannot be a packed code of 32, so the entry is found but cannot be
  // unpacked.
  RegSetValueExA(key, "no product code", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1);
  RegCloseKey(key);
  EXPECT_EQ(MsiEnumRelatedProductsA(kFirst, 0, 0, product), ERROR_BAD_CONFIGURATION);
}

}  // namespace
