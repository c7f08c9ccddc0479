// The tiny test COM server's class and interface, shared with its tests.
#pragma once

#include "win/com.h"

// {18332B26-B003-4105-A85C-F7B201DA478C}
inline constexpr CLSID CLSID_Counter{0x18332B26, 0xB003, 0x4105, {0xA8, 0x5C, 0xF7, 0xB2, 0x01, 0xDA, 0x47, 0x8C}};
// {4DB087D1-9C3B-4C2E-AB9C-92C5EA1E6F64}
inline constexpr IID IID_ICounter{0x4DB087D1, 0x9C3B, 0x4C2E, {0xAB, 0x9C, 0x92, 0xC5, 0xEA, 0x1E, 0x6F, 0x64}};
// {9D365B34-AB53-449D-A25C-E6468D65531F}
inline constexpr GUID LIBID_CounterLib{0x9D365B34, 0xAB53, 0x449D, {0xA2, 0x5C, 0xE6, 0x46, 0x8D, 0x65, 0x53, 0x1F}};

struct ICounter : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Increment() = 0;
  virtual HRESULT STDMETHODCALLTYPE Value(LONG* pValue) = 0;
  // How often the class's start-up hook ran in the server's process.
  virtual HRESULT STDMETHODCALLTYPE StartCount(LONG* pCount) = 0;
};
