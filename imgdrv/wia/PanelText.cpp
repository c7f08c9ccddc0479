// Panel text from the interrupt block to the panel text viewer: one message
// per connection, the text and a terminating 0, on the driver's named pipe.
// With no viewer listening (or its one instance busy) the text is dropped.
#include <algorithm>
#include <cstdio>
#include <string>

#include "MiniDrv.h"
#include "win/files.h"

namespace {

constexpr DWORD kTraceAttribute = 0x10000040;  // that of CLog::Printf
constexpr DWORD kMaxPanelText = 255;

}  // namespace

int CKQwiaMiniDrv::ReadLCD(const BYTE* pPacket) {
  CHRESULT trace("CKQwiaMiniDrv::ReadLCD", 0, nullptr, 0);
  CLog& log = trace.Log();
  const DWORD n = pPacket[1];
  log.Printf("bytes = %d", static_cast<int>(n));
  // The text never reaches past the block that holds it.
  const DWORD dwRoom = m_dwInterruptBlockSize > 2 ? m_dwInterruptBlockSize - 2 : 0;
  const DWORD m = std::min({n, dwRoom, kMaxPanelText});
  if (m == 0) return 1;

  BYTE message[kMaxPanelText + 1] = {};
  std::copy(pPacket + 2, pPacket + 2 + m, message);
  message[m] = 0;
  HANDLE hPipe = CreateFileA(m_szPipeName, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hPipe != INVALID_HANDLE_VALUE) {
    DWORD dwWritten = 0;
    WriteFile(hPipe, message, m + 1, &dwWritten, nullptr);
    CloseHandle(hPipe);
  }
  if (log.IsEnabled(kTraceAttribute)) {
    std::string values;
    char sz[16];
    for (DWORD i = 0; i < m; ++i) {
      std::snprintf(sz, sizeof(sz), " 0x%x ", message[i]);
      values += sz;
    }
    log.Printf("Values: %s", values.c_str());
  }
  return 1;
}
