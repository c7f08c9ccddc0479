// The string table's ids: language n of the user-language table
// (user_messages.cpp) has the ids IDS_LANGUAGE_BASE + n * IDS_PER_LANGUAGE
// plus these offsets.
#pragma once

#define IDS_LANGUAGE_BASE 1000
#define IDS_PER_LANGUAGE 10
#define IDS_INSERT_CD_CAPTION 0
#define IDS_INSERT_CD_TEXT 1
#define IDS_PARALLEL_CABLE_CAPTION 2
#define IDS_PARALLEL_CABLE_TEXT 3
