// The panel text carried by a message of the panel-text pipe or a
// WM_COPYDATA block: the bytes up to the first zero (all of them when there
// is none), every 0x14 removed. No other change.
#pragma once

#include <cstddef>
#include <string>

std::string PanelTextFrom(const void* bytes, std::size_t count);
