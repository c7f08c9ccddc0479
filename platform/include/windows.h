// The platform layer in place of Windows: one include for the system's code.
// Each area adds its header as it is built.
#pragma once

#include "win/types.h"
#include "win/errors.h"
#include "lumora/clock.h"

#if __has_include("win/strings.h")
#include "win/strings.h"
#endif
#if __has_include("win/debug.h")
#include "win/debug.h"
#endif
#if __has_include("win/version.h")
#include "win/version.h"
#endif
#if __has_include("win/files.h")
#include "win/files.h"
#endif
#if __has_include("win/profile.h")
#include "win/profile.h"
#endif
#if __has_include("win/registry.h")
#include "win/registry.h"
#endif
#if __has_include("win/kernel.h")
#include "win/kernel.h"
#endif
#if __has_include("win/threads.h")
#include "win/threads.h"
#endif
#if __has_include("win/process.h")
#include "win/process.h"
#endif
#if __has_include("win/modules.h")
#include "win/modules.h"
#endif
#if __has_include("win/resources.h")
#include "win/resources.h"
#endif
#if __has_include("win/memory.h")
#include "win/memory.h"
#endif
#if __has_include("win/winsvc.h")
#include "win/winsvc.h"
#endif
#if __has_include("win/security.h")
#include "win/security.h"
#endif
#if __has_include("win/user.h")
#include "win/user.h"
#endif
#if __has_include("win/pipes.h")
#include "win/pipes.h"
#endif
