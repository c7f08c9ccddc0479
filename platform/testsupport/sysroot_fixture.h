// Test helpers for the system root.
#pragma once

#include <filesystem>
#include <string>

namespace lumora::test {

// The system root this test process runs in (a fresh temporary folder).
const std::filesystem::path& TestRoot();

// Writes a file under the root at a path relative to it (folders created).
void WriteRootFile(const std::string& relative, const std::string& bytes);
std::string ReadHostFile(const std::filesystem::path& path);

}  // namespace lumora::test
