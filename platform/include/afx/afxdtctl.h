// Date and time controls: not used; the core only.
#pragma once

#include "afxwin.h"
