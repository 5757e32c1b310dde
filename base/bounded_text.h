#pragma once
// Bounded text: single-byte text with a fixed maximum length; whatever is
// assigned beyond that length is dropped. No allocation.

#include <cstring>
#include <string_view>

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
  void Clear() { length = 0; }
  bool operator==(std::string_view text) const { return View() == text; }
};
