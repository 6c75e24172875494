// UTF-8 reading as Python's bytes.decode("utf-8", "replace") reads text.
//
// Rule for the whole module: a function that looks at characters reads an ill-formed byte
// sequence as one U+FFFD per maximal subpart (Python's and Unicode's recommended practice),
// and the text it returns carries U+FFFD there. Nothing here throws on ill-formed input.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vx::py {

inline constexpr char32_t replacement_char = 0xFFFD;

// The code point starting at s[i]; i moves past it (past the maximal subpart when ill-formed).
// Requires i < s.size().
char32_t decode_utf8(std::string_view s, std::size_t& i) noexcept;

// Appends the UTF-8 form of `cp` (surrogates and values above U+10FFFF become U+FFFD).
void append_utf8(std::string& out, char32_t cp);

bool is_valid_utf8(std::string_view s) noexcept;

// `s` with every ill-formed sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view s);

// Holds `s` when it is well-formed, otherwise a repaired copy; the view stays valid while
// this object and the original text live.
class ValidUtf8 {
 public:
  explicit ValidUtf8(std::string_view s) {
    if (is_valid_utf8(s)) {
      view_ = s;
    } else {
      copy_ = to_valid_utf8(s);
      view_ = copy_;
    }
  }
  ValidUtf8(const ValidUtf8&) = delete;
  ValidUtf8& operator=(const ValidUtf8&) = delete;
  std::string_view view() const noexcept { return view_; }

 private:
  std::string copy_;
  std::string_view view_;
};

}  // namespace vx::py
