// What btnpanel relies on of the document-scan application: where its
// program path is kept, its installer upgrade code, its profile enumerator
// and the message it broadcasts when profiles are added or deleted.
#pragma once

#include "win/oleauto.h"

namespace docscan {

inline constexpr char kAppKey[] = "software\\scansoft\\KQ Pagewise Software";
inline constexpr char kAppValue[] = "PWSApp";
inline constexpr char kUpgradeCode[] = "{7D2C4E81-5A36-4F19-B0E2-9C4D8A17E6B3}";
inline constexpr char kEnumeratorProgId[] = "VODOZaruroziRaro.VODOZaruroziRaro.1";
inline constexpr char kProfileChangeMessage[] = "ScanProfileAddDelete_{A41F0C63-2B7D-4E58-9D16-83C5E0F2B7A4}";

// Dispids of the enumerator's methods.
inline constexpr DISPID kGetFirstProfile = 1;
inline constexpr DISPID kGetNextProfile = 2;
inline constexpr DISPID kGetProfileCount = 3;

}  // namespace docscan
