// The two names the WIA minidriver keeps for the whole process from the
// device's registry data; the profile loader uses them as the first and the
// second folder below the common files folder.
#pragma once

#include <string>

// Sets both names, each null for its default ("Orvane", "Lumora"). The
// minidriver calls it while it reads the device's registry data at start-up.
void SetProfileSearchNames(const char* pszVendorName, const char* pszCommonDataFolderName);

// `VendorName`: the device's "Vendor" value, else "Orvane".
std::string VendorName();
// `CommonDataFolderName`: the device's "CommonDataFolder" value, else "Lumora".
std::string CommonDataFolderName();
