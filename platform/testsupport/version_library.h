// Test helper: a resource library holding one version block of the given
// bytes, the way a damaged module file on disk can hold one.
#pragma once

#include <string>

namespace lumora::test {

std::string VersionLibrary(const std::string& block);

}  // namespace lumora::test
