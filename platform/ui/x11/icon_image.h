// The pixels of an icon handle, for drawing it: the image of its ICON
// resource that best fits the size asked for, as RGBA rows from the top.
// Icons come from resource libraries too, so a malformed image is refused
// rather than read past its end.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "win/user.h"

namespace lumora::ui {

struct IconImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
  std::vector<std::uint8_t> png;   // set instead for an image stored as PNG
};

// The image of `icon` nearest to size × size pixels; nothing for a system
// icon (drawn by the front end itself) or a handle that is not an icon.
std::optional<IconImage> LoadIconImage(HICON icon, int size);

// One image of an icon resource (RT_ICON data): a device-independent bitmap
// with its mask, or PNG data; nothing when it is malformed.
std::optional<IconImage> DecodeIconImage(const std::uint8_t* data, std::size_t size);

// The system icon id (32512 ...) behind a handle, 0 for another.
WORD SystemIconId(HICON icon);

}  // namespace lumora::ui
