// The document-scan application stand-in: its program, its profile
// enumerator, its registry value and its installer record.
//
// Profiles are scripted per image-class instance index (standin/script.h):
//   kProfilesScript, a REG_MULTI_SZ value named by the index ("0000"): the
//     profile names in order (an empty name inside the list is kept);
//   kCountsScript, a DWORD value named by the index: the count that
//     GetProfileCount reports instead of the list's length (it may be
//     negative; a test may change it between calls).
//   kAppScript "ConfigureAdds" REG_SZ: a profile that the program's
//     " -a CONFIGURE" run appends to every index's list before it broadcasts
//     the profile-change message.
// Records: kEnumeratorRecord, one line per call (the operation, the index,
// and the count or name answered); kAppRecord, the program's "start" line with
// its whole command line and a "switches" line with the values of -a, -p, -s.
#pragma once

#include <string>
#include <vector>

#include "win/oleauto.h"
#include "win/types.h"

namespace pagewise {

inline constexpr char kProgId[] = "VODOZaruroziRaro.VODOZaruroziRaro.1";
// {4E6A1C20-37B5-4D8E-9C41-0A6E5D7B2F01}
inline constexpr CLSID CLSID_PagewiseProfiles{
    0x4E6A1C20, 0x37B5, 0x4D8E, {0x9C, 0x41, 0x0A, 0x6E, 0x5D, 0x7B, 0x2F, 0x01}};
inline constexpr DISPID kGetFirstProfile = 1, kGetNextProfile = 2, kGetProfileCount = 3;

// The application's installer upgrade code and product code.
inline constexpr char kUpgradeCode[] = "{7D2C4E81-5A36-4F19-B0E2-9C4D8A17E6B3}";
inline constexpr char kProductCode[] = "{7D2C4E82-5A36-4F19-B0E2-9C4D8A17E6B3}";
// The registered message it broadcasts when profiles are added or deleted.
inline constexpr char kProfileChangeMessage[] = "ScanProfileAddDelete_{A41F0C63-2B7D-4E58-9D16-83C5E0F2B7A4}";

// HKLM (32-bit view) key and value of the program path.
inline constexpr char kAppKey[] = "software\\scansoft\\KQ Pagewise Software";
inline constexpr char kAppValue[] = "PWSApp";
inline constexpr char kProgramPath[] = "C:\\Program Files\\ScanSoft\\KQ Pagewise\\Pagewise.exe";
inline constexpr char kEnumeratorPath[] = "C:\\Program Files\\ScanSoft\\KQ Pagewise\\PWSProfiles.dll";

inline constexpr char kAppScript[] = "Pagewise";
inline constexpr char kProfilesScript[] = "Pagewise\\Profiles";
inline constexpr char kCountsScript[] = "Pagewise\\Counts";
inline constexpr char kEnumeratorRecord[] = "PagewiseProfiles";
inline constexpr char kAppRecord[] = "Pagewise";

// Installs the program and the enumerator (registered), writes PWSApp and the
// installer record; false when a step fails. Each part can be left out, as a
// test of a missing application needs.
struct Parts {
  bool program = true, enumerator = true, registryValue = true, installerRecord = true;
};
bool Install(const std::string& builtProgram, const std::string& builtEnumerator, Parts parts = {});

// The profiles of an instance index, as the enumerator will list them.
bool SetProfiles(const std::string& index, const std::vector<std::string>& names);
// The count GetProfileCount reports for the index, whatever the list holds.
bool SetProfileCount(const std::string& index, LONG count);

// What the enumerator lists for an index, read as the button panel reads it:
// the count, the first name, then the next ones; false when a call fails.
struct Listing {
  LONG count = 0;
  std::vector<std::string> names;
};
bool ListProfiles(IDispatch* profiles, const char16_t* index, Listing* out);

}  // namespace pagewise
