// Reads a whole host file that a user named: only a regular file, and only up
// to a size, so a directory, a device or a pipe gives a reason instead of an
// exception, a hang or a read without end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lumora {

// True with the file's bytes; false with *error naming the path and why
// ("is a directory", "is not a regular file", "is larger than N bytes", or
// the system's text).
bool ReadRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes, std::vector<std::uint8_t>* bytes,
                     std::string* error);

}  // namespace lumora
