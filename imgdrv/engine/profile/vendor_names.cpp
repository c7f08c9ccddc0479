/*
 * Keeps two process-wide names behind one mutex: the setter replaces both under a single lock, and
 * each getter returns a copy made under that lock, so callers hold no reference to a string that
 * may change.
 */
#include "profile/vendor_names.h"

#include <mutex>

namespace {

constexpr const char* kDefaultVendorName = "Orvane";
constexpr const char* kDefaultCommonDataFolderName = "Lumora";

// Set by one thread at start-up, read by any thread that opens a scanner.
std::mutex g_lock;
std::string g_vendorName = kDefaultVendorName;
std::string g_commonDataFolderName = kDefaultCommonDataFolderName;

}  // namespace

void SetProfileSearchNames(const char* pszVendorName, const char* pszCommonDataFolderName) {
  std::lock_guard guard(g_lock);
  // Null puts the default back rather than keeping the earlier name; an empty string is stored as
  // it is.
  g_vendorName = pszVendorName ? pszVendorName : kDefaultVendorName;
  g_commonDataFolderName = pszCommonDataFolderName ? pszCommonDataFolderName : kDefaultCommonDataFolderName;
}

std::string VendorName() {
  std::lock_guard guard(g_lock);
  return g_vendorName;
}

std::string CommonDataFolderName() {
  std::lock_guard guard(g_lock);
  return g_commonDataFolderName;
}
