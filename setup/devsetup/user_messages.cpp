// The boxes the co-installer can show the user, in the user's language: the
// request for the product CD and the parallel-cable error. Nothing in the
// installation flows shows them.
#include <string>

#include "CSetupExtension.h"
#include "devsetup_strings.h"
#include "win/resources.h"
#include "win/user.h"

namespace {

constexpr char kProductName[] = "KQ Scanning Software";

// A language of the string table; `sub` -1 matches every sub-language.
struct USER_LANGUAGE {
  WORD primary;
  int sub;
  int index;
};

// Chinese is told apart by its sub-language: simplified for China and
// Singapore, traditional for Taiwan, Hong Kong and Macau.
constexpr USER_LANGUAGE kLanguages[] = {
    {0x04, 0x02, 1},  {0x04, 0x04, 1},  {0x04, 0x01, 2},  {0x04, 0x03, 2},  {0x04, 0x05, 2},
    {0x05, -1, 3},    {0x07, -1, 4},    {0x06, -1, 5},    {0x08, -1, 6},    {0x0a, -1, 7},
    {0x0c, -1, 8},    {0x0b, -1, 9},    {0x0e, -1, 10},   {0x10, -1, 11},   {0x12, -1, 12},
    {0x13, -1, 13},   {0x14, -1, 14},   {0x15, -1, 15},   {0x16, -1, 16},   {0x19, -1, 17},
    {0x1d, -1, 18},   {0x1f, -1, 19},
};
constexpr int kEnglish = 0;

int UserLanguageIndex() {
  const LANGID language = GetUserDefaultLangID();
  for (const USER_LANGUAGE& l : kLanguages) {
    if (l.primary == PRIMARYLANGID(language) && (l.sub < 0 || l.sub == SUBLANGID(language))) return l.index;
  }
  return kEnglish;
}

// The text in the user's language, else in English.
std::string Text(HINSTANCE module, int offset) {
  char text[512] = {};
  if (LoadStringA(module, IDS_LANGUAGE_BASE + UserLanguageIndex() * IDS_PER_LANGUAGE + offset, text, sizeof text) > 0 ||
      LoadStringA(module, IDS_LANGUAGE_BASE + kEnglish * IDS_PER_LANGUAGE + offset, text, sizeof text) > 0) {
    return text;
  }
  return {};
}

}  // namespace

BOOL CSetupExtension::PromptForCd() {
  // The table's text holds the product's name as "%s"; it is put in as text,
  // so no other "%" of a translation is read as a format.
  std::string text = Text(m_hInstance, IDS_INSERT_CD_TEXT);
  if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, kProductName);
  return MessageBoxA(nullptr, text.c_str(), Text(m_hInstance, IDS_INSERT_CD_CAPTION).c_str(), MB_OKCANCEL) == IDOK;
}

void CSetupExtension::ShowParallelCableError() {
  MessageBoxA(nullptr, Text(m_hInstance, IDS_PARALLEL_CABLE_TEXT).c_str(),
              Text(m_hInstance, IDS_PARALLEL_CABLE_CAPTION).c_str(), MB_OK | MB_ICONERROR);
}
