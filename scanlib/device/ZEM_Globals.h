// The common base of the device layer's classes: the line operations and two
// small system helpers.
#pragma once

#include "ZEM_ImgPrcs.h"
#include "win/types.h"

class CZEM_Globals {
 public:
  virtual ~CZEM_Globals() = default;

  // Closes a handle that is not null.
  static void CloseHandleSafe(HANDLE h);
  // The system tick count in milliseconds.
  static DWORD GetSysTime();

  CZEM_ImgPrcs m_objImgPrcs;
};
