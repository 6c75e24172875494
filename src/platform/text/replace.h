// Replacing every occurrence of a text in another, as Python's str.replace does: left to right,
// a replacement is never searched again, and an empty pattern changes nothing.
#pragma once

#include <string>
#include <string_view>

namespace vx::text {

inline void replace_all_in(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

inline std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  replace_all_in(text, from, to);
  return text;
}

}  // namespace vx::text
