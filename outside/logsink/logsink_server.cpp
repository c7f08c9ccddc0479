// A log sink for trace destination 0x4. Each entry is appended to the file
// named by HKLM "Software\Orvane\Lumora\LogSink" value "File" as one record:
// the writer's process id and the length it gave (u32 each), then exactly
// that many bytes of the text it passed.
#include <cstdio>
#include <mutex>

#include "atl/atlcom.h"
#include "standin/com_module.h"
#include "tracelog/ILogSink.h"
#include "win/crt.h"
#include "win/modules.h"
#include "win/registry.h"

namespace {

std::mutex g_fileLock;

bool SinkFile(char* path, DWORD size) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Orvane\\Lumora\\LogSink", 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return false;
  }
  DWORD type = 0;
  DWORD room = size - 1;
  LONG rc = RegQueryValueExA(key, "File", nullptr, &type, reinterpret_cast<BYTE*>(path), &room);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return false;
  path[room] = '\0';
  return true;
}

class CLogSink : public CComObjectRootEx<CComMultiThreadModel>,
                 public CComCoClass<CLogSink, &CLSID_LogSink>,
                 public ILogSink {
 public:
  DECLARE_REGISTRY_RESOURCEID(101)
  BEGIN_COM_MAP(CLogSink)
  COM_INTERFACE_ENTRY(ILogSink)
  END_COM_MAP()

  HRESULT STDMETHODCALLTYPE SetOptions(DWORD) override { return S_OK; }

  HRESULT STDMETHODCALLTYPE WriteEntry(DWORD dwProcessId, const char* pszText, DWORD dwLength) override {
    if (!pszText) return E_POINTER;
    char path[MAX_PATH] = {};
    if (!SinkFile(path, sizeof(path))) return S_FALSE;
    std::lock_guard guard(g_fileLock);
    FILE* f = _fsopen(path, "ab", _SH_DENYNO);
    if (!f) return E_FAIL;
    fwrite(&dwProcessId, 4, 1, f);
    fwrite(&dwLength, 4, 1, f);
    fwrite(pszText, 1, dwLength, f);
    fclose(f);
    return S_OK;
  }
};

BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_LogSink, CLogSink)
END_OBJECT_MAP()

}  // namespace

STANDIN_COM_MODULE(ObjectMap)
