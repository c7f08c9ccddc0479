// The two scanner models btnpanel serves: their button counts and the
// button-map key, which names the model by the id its INF gives as
// InstallCLSID, so that InstallRegPath + "\" + InstallCLSID is the same key.
#pragma once

#include <string_view>

struct PADCONF_MODEL {
  const char* pszModel;       // ModelString, compared exactly
  int nButtons;               // customizable front-panel buttons
  const char* pszMapKey;      // HKCU button-map key
};

inline constexpr PADCONF_MODEL kModels[] = {
    {"5630", 4, "Software\\Orvane\\Lumora\\{4F1E8B32-9A57-4C06-B3D8-5630A0000001}\\KeyMapping\\"},
    {"5130", 30, "Software\\Orvane\\Lumora\\{67C6A295-6E94-42B2-97A4-80EAEDACFEEE}\\KeyMapping\\"},
};

// The entry of a model text; null for any other.
inline const PADCONF_MODEL* FindModel(std::string_view model) {
  for (const PADCONF_MODEL& m : kModels)
    if (model == m.pszModel) return &m;
  return nullptr;
}

inline constexpr const char* kModel5630 = "5630";
inline constexpr const char* kModel5130 = "5130";

// The map key of a model; the 5630's for anything but "5130", as the pages
// address the key.
inline const char* MapKeyOf(std::string_view model) {
  return model == kModel5130 ? kModels[1].pszMapKey : kModels[0].pszMapKey;
}

// Subkeys of the button-map key.
inline constexpr char kProfilesSubkey[] = "profiles";
inline constexpr char kMapSubkey[] = "map";
