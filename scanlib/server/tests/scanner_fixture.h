// A scanner object made the way clients make it: the module installed,
// registered, and created through CoCreateInstance.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScannerInterfaces.h"
#include "win/modules.h"

namespace scanlibtest {

constexpr char kModulePath[] = "C:\\Windows\\system32\\scanlib.dll";
constexpr char kLogFile[] = "C:\\Windows\\Temp\\scanlib.log";

// Switches the server's trace on into kLogFile (before the module loads).
void EnableTrace();
// The trace file's text.
std::string TraceText();

class ScannerTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  HRESULT CallExport(const char* pszName);
  IScanner* NewScanner();
  // Opens a session on the empty device name (no device) and returns it.
  DWORD OpenModelSession(IScanner* pScanner);

  HMODULE m_hModule = nullptr;
  IScanner* m_pScanner = nullptr;
  std::vector<DWORD> m_opened;  // every session OpenModelSession gave
};

}  // namespace scanlibtest
