// The outside log sink's interface as the trace calls it: only the second
// method after IUnknown is used.
#pragma once

#include "win/com.h"

// {6C1B5D20-4E2A-4F7B-9B1E-2D7A51C0A001}
inline constexpr CLSID CLSID_LogSink{0x6C1B5D20, 0x4E2A, 0x4F7B, {0x9B, 0x1E, 0x2D, 0x7A, 0x51, 0xC0, 0xA0, 0x01}};
// {6C1B5D20-4E2A-4F7B-9B1E-2D7A51C0A002}
inline constexpr IID IID_ILogSink{0x6C1B5D20, 0x4E2A, 0x4F7B, {0x9B, 0x1E, 0x2D, 0x7A, 0x51, 0xC0, 0xA0, 0x02}};

struct ILogSink : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetOptions(DWORD dwOptions) = 0;
  // dwLength counts the entry's characters with its NUL, plus one.
  virtual HRESULT STDMETHODCALLTYPE WriteEntry(DWORD dwProcessId, const char* pszText, DWORD dwLength) = 0;
};
