// Small helpers the evaluator's files share: a visitor made of lambdas, and ASCII tests and
// case folding for names and keywords (which are ASCII, so no Unicode tables are needed).
#pragma once

#include <string>
#include <string_view>

namespace vx::transform {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

inline bool ascii_only(std::string_view s) noexcept {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// A-Z lowered; every other byte kept.
inline std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace vx::transform
