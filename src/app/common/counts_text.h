// Counts inside texts people read: digits in groups of three with the reader's mark ("," in
// English, "." in Turkish), placed into a translated text's "{name}" fields.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace vx::common {

// The rows a capped answer shows: at most this many, whatever the table holds.
inline constexpr std::int64_t kShownRowsCap = 1000;

// 1234567 with "." -> "1.234.567".
std::string count_text(std::int64_t n, std::string_view group_mark);

// `text` with every "{name}" replaced by its count.
std::string with_counts(std::string text, std::string_view group_mark,
                        std::initializer_list<std::pair<std::string_view, std::int64_t>> counts);

// "First 1,000 of 3,000,000 rows" in the language of `translate` (a dotted key -> its text).
template <class Translate>
std::string first_rows_text(const Translate& translate, std::int64_t shown, std::int64_t total) {
  return with_counts(translate("limits.first_rows"), translate("limits.digit_group_mark"),
                     {{"shown", shown}, {"total", total}});
}

}  // namespace vx::common
