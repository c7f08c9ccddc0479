// A module that holds the engine's code and a version resource, as the
// imaging driver does: the module line names this module.
#include <cstring>

#include "scan/ZarnTrace.h"

extern "C" __attribute__((visibility("default"))) void EngineModuleInfo(char* pszText, size_t cchText) {
  std::string text = LogModuleInfo();
  std::strncpy(pszText, text.c_str(), cchText - 1);
  pszText[cchText - 1] = '\0';
}
