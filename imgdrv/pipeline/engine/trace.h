// The pipeline's trace lines, to the debugger output.
#pragma once

#include "win/debug.h"

inline void PipelineTrace(const char* pText) { OutputDebugStringA(pText); }
