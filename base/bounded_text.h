#pragma once
// Bounded text: single-byte text with a fixed maximum length; whatever is
// assigned beyond that length is dropped. No allocation.

#include <cstring>
#include <string_view>

#include "base/utf8.h"

template <int Capacity>
struct BoundedText {
  static_assert(Capacity > 0);
  char chars[Capacity] = {};
  int length = 0;

  static constexpr int capacity = Capacity;
  std::string_view View() const { return {chars, static_cast<std::size_t>(length)}; }
  void Assign(std::string_view text) {
    length = text.size() < static_cast<std::size_t>(Capacity) ? static_cast<int>(text.size()) : Capacity;
    std::memcpy(chars, text.data(), static_cast<std::size_t>(length));
  }
  // As Assign, for UTF-8 text: when the cut would split a character, the
  // whole character is dropped, so that the text kept ends on a character's
  // boundary. Bytes that are no UTF-8 character are cut where they fall.
  void AssignWholeCharacters(std::string_view text) {
    Assign(text);
    if (static_cast<std::size_t>(length) == text.size() ||
        !IsUtf8Continuation(static_cast<unsigned char>(text[static_cast<std::size_t>(length)]))) {
      return;
    }
    const int start = Utf8CharacterStartBefore(text.data(), length);  // the byte that starts the character cut
    const int bytes = Utf8CharacterLength(static_cast<unsigned char>(text[static_cast<std::size_t>(start)]));
    if (bytes <= 1 || start + bytes <= length ||
        static_cast<std::size_t>(start) + static_cast<std::size_t>(bytes) > text.size()) {
      return;
    }
    for (int i = start + 1; i < start + bytes; ++i) {
      if (!IsUtf8Continuation(static_cast<unsigned char>(text[static_cast<std::size_t>(i)]))) return;
    }
    length = start;
  }
  void Clear() { length = 0; }
  bool operator==(std::string_view text) const { return View() == text; }
};
