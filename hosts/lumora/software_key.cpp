// The device software key the package installer leaves: where the driver's
// INF lies, and the button texts in the user's language under the INF's
// string-key names.
#include <cstdio>

#include "commands.h"
#include "win/registry.h"
#include "win/resources.h"

namespace lumora::cli {
namespace {

constexpr const char* kSoftwareKey = "Software\\Orvane\\Lumora\\{67C6A295-6E94-42B2-97A4-80EAEDACFEEE}";

struct ButtonTexts {
  WORD primaryLanguage;
  const char* scanText;
  const char* scanName;
  const char* copyText;
  const char* copyName;
  const char* panelText;
  const char* panelName;
};
// The first row is the fall-back for other languages.
constexpr ButtonTexts kTexts[] = {
    {0x09, "Scan to PC", "Scan button (front panel)", "Copy to printer", "Copy button (front panel)",
     "Open the button panel", "Button panel button (front panel)"},
    {0x07, "Scannen", "Scan-Taste", "Kopieren", "Kopier-Taste", "Tastenfeld", "Tastenfeld-Taste"},
    {0x0C, "Numeriser", "Bouton Numeriser", "Copier", "Bouton Copier", "Panneau des boutons",
     "Bouton du panneau"},
};

}  // namespace

bool WriteSoftwareKey() {
  const WORD language = GetUserDefaultLangID() & 0x3FF;
  const ButtonTexts* texts = &kTexts[0];
  for (const ButtonTexts& t : kTexts)
    if (t.primaryLanguage == language) texts = &t;
  HKEY key;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSoftwareKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const std::pair<const char*, const char*> values[] = {
      {"DriverFolder", "C:\\Windows\\inf\\"}, {"InfName", "imgdrv.inf"},
      {"ScanButton.Text", texts->scanText},   {"ScanButton.Name", texts->scanName},
      {"CopyButton.Text", texts->copyText},   {"CopyButton.Name", texts->copyName},
      {"PanelButton.Text", texts->panelText}, {"PanelButton.Name", texts->panelName},
      {"ScanButton.Apps", "*"},               {"CopyButton.Apps", "*"},
      {"PanelButton.Apps", "*"},
      // What the button event launcher starts for the copy and panel buttons.
      {"PadConf", "C:\\Program Files\\Orvane\\Lumora\\btnpanel.exe"},
      {"DocCopy", "C:\\Program Files\\Orvane\\Lumora\\KQCopy.exe"},
  };
  bool ok = true;
  for (const auto& [name, text] : values) {
    ok &= RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                         static_cast<DWORD>(std::char_traits<char>::length(text) + 1)) == ERROR_SUCCESS;
  }
  RegCloseKey(key);
  return ok;
}

}  // namespace lumora::cli
