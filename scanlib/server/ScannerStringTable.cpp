// IStringTable: the panel strings of the "texttables" resource library. The
// device keeps no string table, so the strings only reach the log.
#include <cstring>
#include <string>

#include "NuvaroError.h"
#include "Scanner.h"
#include "win/modules.h"
#include "win/resources.h"

namespace {

constexpr size_t kStringTableChars = 640;
constexpr UINT kLastStringId = 17;

// The resource library beside this module: never looked for along the
// search path, where another folder's file of the name could answer.
HMODULE LoadTextTables() {
  HMODULE hSelf = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(&LoadTextTables), &hSelf))
    return nullptr;
  char szPath[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameA(hSelf, szPath, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  std::string path(szPath, n);
  const size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return nullptr;
  path.replace(slash + 1, std::string::npos, "texttables.dll");
  return LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
}

}  // namespace

HRESULT CScanner::GetStringTableCapabilities(DWORD hSession, STRINGTABLE_CAPABILITIES* pCaps, DWORD* pdwErrorCode) {
  return ServeRecord(
      "scanlib::GetStringTableCapabilities", hSession, pCaps, pdwErrorCode,
      [](STRINGTABLE_CAPABILITIES& c) {
        c.wStringTableSize = kStringTableChars;
        c.wMaxStrings = 16;
        return false;
      },
      [](CLog&, const STRINGTABLE_CAPABILITIES&) {});
}

HRESULT CScanner::LoadDefaultStringTable(DWORD hSession, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::LoadDefaultStringTable", hSession, pdwErrorCode, 0);
  if (!call.Begin(true, true)) return call.Result();
  HMODULE hTexts = LoadTextTables();
  if (!hTexts) return call.Fail(TERR_STRINGTABLE_NO_RESDLL);
  std::string table;
  table.reserve(kStringTableChars);
  int nCount = 0;
  for (UINT id = 1; id <= kLastStringId; ++id) {
    char szText[kStringTableChars] = {};
    if (LoadStringA(hTexts, id, szText, sizeof(szText)) <= 0) break;
    m_pLog->Printf("StringTable Entry %d=\"%s\", copying to location %d", nCount, szText, 0);
    ++nCount;
    // The table holds 640 characters; what does not fit is left out.
    table.append(szText, std::min(std::strlen(szText), kStringTableChars - table.size()));
  }
  FreeLibrary(hTexts);
  // The device has no string table to take them: never a success.
  return call.Fail(nCount == 0 ? TERR_STRINGTABLE_NO_STRINGS : TERR_NONE);
}

// The device keeps no string table: the data is checked for, never used.
HRESULT CScanner::SetStringTable(DWORD hSession, DWORD, const BYTE* pbStringData, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::SetStringTable", hSession, pdwErrorCode, 0);
  call.Begin(pbStringData != nullptr, true);
  return call.Result();
}
