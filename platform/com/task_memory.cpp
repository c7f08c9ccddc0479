// The task allocator is the layer's one sized allocator, so every module of a
// process shares it and injected allocation failures reach COM callers too.
#include "win/com.h"
#include "win/memory.h"

LPVOID CoTaskMemAlloc(SIZE_T cb) { return lumora::SizedAlloc(cb, false); }
LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb) { return lumora::SizedRealloc(pv, cb, false); }
void CoTaskMemFree(LPVOID pv) { lumora::SizedFree(pv); }
