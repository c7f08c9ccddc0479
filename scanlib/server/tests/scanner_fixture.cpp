/*
 * Sets up a working scanner object for each test and takes it down again. The module is installed
 * and loaded, COM is started, the server registers itself through its own export, and only then
 * can CoCreateInstance find it. Handles from OpenModelSession are collected in m_opened, which
 * lets the teardown close what a test left open while the object still exists. The trace helpers
 * write the server's log settings to the registry and read the resulting file back through the
 * system root.
 */
#include "scanner_fixture.h"

#include <fstream>
#include <sstream>

#include "lumora/sysroot.h"
#include "win/registry.h"

namespace scanlibtest {

void EnableTrace() {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE,
                            "Software\\Orvane\\Lumora\\Nuvaro\\{8A3B5E10-2C44-4D1B-9F0E-5130A0000001}", 0, nullptr,
                            0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const DWORD one = 1, all = 0xFFFFFFFF;
  RegSetValueExA(key, "LogEnabled", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
  RegSetValueExA(key, "LogLevel", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&all), 4);
  RegSetValueExA(key, "LogDestination", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
  // The size of the array counts the terminating zero, which a REG_SZ value has to include.
  RegSetValueExA(key, "LogFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(kLogFile), sizeof(kLogFile));
  RegCloseKey(key);
}

// A missing file gives an empty string, not an error.
std::string TraceText() {
  std::ifstream in(lumora::SystemRoot() / "drive_c/Windows/Temp/scanlib.log", std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void ScannerTest::SetUp() {
  ASSERT_TRUE(lumora::InstallModule(kModulePath, SCANLIB_MODULE_FILE));
  m_hModule = LoadLibraryA(kModulePath);
  ASSERT_NE(m_hModule, nullptr);
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  ASSERT_EQ(CallExport("DllRegisterServer"), S_OK);
  m_pScanner = NewScanner();
  ASSERT_NE(m_pScanner, nullptr);
}

void ScannerTest::TearDown() {
  // The session table lives as long as the process: what a test left open
  // would otherwise hold the next test's session and lock.
  for (DWORD h : m_opened) {
    DWORD err = 0;
    // Opens of one name share a handle and each needs its own close, so closing repeats until it
    // is refused; 64 bounds the loop. The pointer is null if SetUp stopped early.
    for (int i = 0; m_pScanner && i < 64 && m_pScanner->CloseScannerSession(h, &err) == S_OK; ++i) {
    }
  }
  // The object's code lives in the module, so it is released before COM shuts down and the library
  // is unloaded.
  if (m_pScanner) m_pScanner->Release();
  CoUninitialize();
  if (m_hModule) FreeLibrary(m_hModule);
}

HRESULT ScannerTest::CallExport(const char* pszName) {
  auto fn = reinterpret_cast<HRESULT (*)()>(GetProcAddress(m_hModule, pszName));
  return fn ? fn() : E_NOTIMPL;
}

IScanner* ScannerTest::NewScanner() {
  IScanner* p = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_SCANLIB, nullptr, CLSCTX_INPROC_SERVER, IID_IScanner, reinterpret_cast<void**>(&p)),
            S_OK);
  return p;
}

DWORD ScannerTest::OpenModelSession(IScanner* pScanner) {
  DWORD hSession = 0, err = 99;
  EXPECT_EQ(pScanner->OpenScannerSession(u"", 0, &hSession, &err), S_OK);
  EXPECT_EQ(err, 0u);
  EXPECT_NE(hSession, 0u);
  m_opened.push_back(hSession);
  return hSession;
}

}  // namespace scanlibtest
