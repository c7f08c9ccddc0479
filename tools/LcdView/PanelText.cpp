/*
 * Builds the text in a string of its own, leaving the caller's buffer unchanged; null gives an
 * empty text.
 */
#include "PanelText.h"

#include <algorithm>
#include <cstring>

std::string PanelTextFrom(const void* bytes, std::size_t count) {
  if (!bytes) return {};
  const char* begin = static_cast<const char*>(bytes);
  const char* end = static_cast<const char*>(std::memchr(begin, 0, count));
  std::string text(begin, end ? end : begin + count);
  std::erase(text, '\x14');
  return text;
}
