// Replacing every occurrence of a text in another, as Python's str.replace does: left to right,
// a replacement is never searched again, and an empty pattern changes nothing.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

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

// `text` with each "{name}" of `values` set to its value in one pass: a value is never searched
// for placeholders again, and a "{name}" not among `values` stays as it is.
inline std::string fill_placeholders(std::string_view text,
                                     std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('{', at);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find('}', open + 1);
    if (close == std::string_view::npos) break;
    const std::string_view name = text.substr(open + 1, close - open - 1);
    const std::pair<std::string_view, std::string_view>* hit = nullptr;
    for (const auto& value : values)
      if (value.first == name) hit = &value;
    out.append(text.substr(at, open - at));
    if (hit) {
      out.append(hit->second);
      at = close + 1;
    } else {
      out += '{';
      at = open + 1;
    }
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace vx::text
