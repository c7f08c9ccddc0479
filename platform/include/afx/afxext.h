// Framework extensions: nothing beyond the core here.
#pragma once

#include "afxwin.h"
