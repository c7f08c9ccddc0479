// Texts in fixed-size fields of records that other components fill.
#pragma once

#include <cstddef>

namespace lumora {

// Whether the field holds its text's NUL. A field without one holds a text
// that did not fit: reading it would run past the field, and ending it at
// the last unit would cut a name into another name.
template <class C, std::size_t N>
constexpr bool EndsInField(const C (&field)[N]) {
  for (std::size_t i = 0; i < N; ++i)
    if (field[i] == C{}) return true;
  return false;
}

}  // namespace lumora
