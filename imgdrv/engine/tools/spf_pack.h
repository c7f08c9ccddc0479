// Packs a profile text into the container the scan engine reads: the marker
// "!@#$%", the Huffman tree as node records (leaves in byte order, then the
// inner nodes numbered upward from 256 in the order they were joined, the
// last one the root), and the codes, most significant bit first.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace spfpack {

std::vector<std::uint8_t> Pack(std::string_view text);

}  // namespace spfpack
