#include "devsetup_fixture.h"
