// UTF-8 checks, code-point counting, slicing and decoding with Python's replacement rules.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/py/utf8.h"

namespace vx::text {

// The basic reading and writing rules are those of vx::py; text adds counting and slicing.
inline constexpr char32_t kReplacementChar = py::replacement_char;
using py::append_utf8;
using py::decode_utf8;
using py::is_valid_utf8;
using py::to_valid_utf8;

// Number of code points (an ill-formed sequence counts as the one U+FFFD it decodes to).
std::size_t utf8_length(std::string_view text) noexcept;

// The longest prefix of `text` holding at most `max_code_points` code points; never splits one.
std::string_view utf8_truncate(std::string_view text, std::size_t max_code_points) noexcept;

// Byte offset of code point number `index` (text.size() when the text is shorter).
std::size_t utf8_byte_offset(std::string_view text, std::size_t index) noexcept;

// Iterates the code points of a text: `for (char32_t c : CodePoints(text))`.
class CodePoints {
 public:
  explicit CodePoints(std::string_view text) noexcept : text_(text) {}

  class iterator {
   public:
    using value_type = char32_t;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(std::string_view text, std::size_t pos) noexcept : text_(text), pos_(pos) { load(); }
    char32_t operator*() const noexcept { return cp_; }
    iterator& operator++() noexcept {
      pos_ = next_;
      load();
      return *this;
    }
    iterator operator++(int) noexcept {
      iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const iterator& o) const noexcept { return pos_ == o.pos_; }
    // Byte offset of the current code point.
    std::size_t offset() const noexcept { return pos_; }

   private:
    void load() noexcept {
      if (pos_ < text_.size()) {
        next_ = pos_;
        cp_ = decode_utf8(text_, next_);
      }
    }
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t next_ = 0;
    char32_t cp_ = 0;
  };

  iterator begin() const noexcept { return iterator(text_, 0); }
  iterator end() const noexcept { return iterator(text_, text_.size()); }

 private:
  std::string_view text_;
};

}  // namespace vx::text
