// The registrar: runs a registration script (the language is described in
// the runtime's registrar_script.h) forwards to register and backwards to
// unregister.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "win/com.h"

class CRegObject {
 public:
  // %key% in the script becomes item (names matched without regard to case).
  HRESULT AddReplacement(LPCOLESTR key, LPCOLESTR item);
  HRESULT ClearReplacements();

  // Registration makes every key and value of the script; ForceRemove keys
  // are removed with their trees first and Delete keys are removed. A failed
  // step stops it, the script is run backwards to take away what it made, and
  // the step's error is returned (DISP_E_EXCEPTION for a script that does not
  // parse, which changes nothing).
  HRESULT StringRegister(LPCOLESTR script);
  // Unregistration walks the script backwards: ForceRemove keys go with their
  // trees, NoRemove keys stay, and any other key goes once nothing but what
  // the script made is left in it (the script's values go first). Keys that
  // are already gone are no error.
  HRESULT StringUnregister(LPCOLESTR script);
  // The same for a script kept as a resource of hModule (bytes in the ANSI
  // code page, or UTF-16 with its byte-order mark).
  HRESULT ResourceRegister(HMODULE hModule, UINT nID, LPCSTR szType);
  HRESULT ResourceUnregister(HMODULE hModule, UINT nID, LPCSTR szType);

 private:
  HRESULT Run(const std::string& script, bool bRegister);
  HRESULT RunResource(HMODULE hModule, UINT nID, LPCSTR szType, bool bRegister);

  std::vector<std::pair<std::string, std::string>> m_replacements;
};
