// Every area's header together in one unit: a constant or type defined twice
// by two areas fails here, not in whichever program first includes both.
#include <gtest/gtest.h>

#include "windows.h"
#if __has_include("win/crt.h")
#include "win/crt.h"
#endif
#if __has_include("win/com.h")
#include "win/com.h"
#endif
#if __has_include("win/oleauto.h")
#include "win/oleauto.h"
#endif
#if __has_include("win/objidl.h")
#include "win/objidl.h"
#endif
#if __has_include("win/wia.h")
#include "win/wia.h"
#endif
#if __has_include("win/sti.h")
#include "win/sti.h"
#endif
#if __has_include("win/usbscan.h")
#include "win/usbscan.h"
#endif

TEST(Headers, AllAreasCompileTogether) { EXPECT_EQ(sizeof(GUID), 16u); }
