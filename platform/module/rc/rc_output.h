// The compiler's two outputs: the directory bytes (a resource library as
// is), and a C++ source that embeds them in a module.
#pragma once

#include <string>
#include <vector>

#include "rc_common.h"

namespace lumora::rc {

std::vector<std::uint8_t> BuildDirectory(const std::vector<Resource>& resources);
std::string EmbeddingSource(const std::vector<std::uint8_t>& directory, const std::string& scriptName);

}  // namespace lumora::rc
