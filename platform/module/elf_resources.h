// Reads a module's compiled resources straight from its ELF file, so a
// library or program can be read as data without loading or running it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace lumora::mod {

enum class FileKind { Missing, ResourceLibrary, Elf, Other };

// What the file holds, from its first bytes.
FileKind ProbeFile(const std::filesystem::path& file);

// The bytes of the module's resource directory: empty when it has none;
// nullopt when the file cannot be read or is not a well-formed ELF file.
std::optional<std::vector<std::uint8_t>> ReadElfResources(const std::filesystem::path& file);

}  // namespace lumora::mod
