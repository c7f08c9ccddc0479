// Detail lines of the acquisition's trace: the transfer context and the
// bitmap header the image engine delivers.
#pragma once

#include "tracelog/Log.h"
#include "win/gdi.h"
#include "win/wia.h"

// Every field of the context but its format; only with the log switched on.
void DumpTransferContext(CLog& log, const MINIDRV_TRANSFER_CONTEXT* pmdtc);
void DumpBitmapHeader(CLog& log, const BITMAPINFOHEADER& info);
