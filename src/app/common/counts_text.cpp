/*
 * Writes whole numbers with a given thousands mark and fills them into the named placeholders of a
 * text, one name after another.
 */
#include "app/common/counts_text.h"

#include "platform/text/digit_groups.h"
#include "platform/text/replace.h"

namespace vx::common {

// The grouped number is built with commas first, which are then swapped for the mark: 1234567 with
// "." becomes "1.234.567".
std::string count_text(std::int64_t n, std::string_view group_mark) {
  return vx::text::replace_all(vx::text::group_thousands(n), ",", group_mark);
}

std::string with_counts(std::string text, std::string_view group_mark,
                        std::initializer_list<std::pair<std::string_view, std::int64_t>> counts) {
  for (const auto& [name, n] : counts)
    text = vx::text::replace_all(std::move(text), "{" + std::string(name) + "}", count_text(n, group_mark));
  return text;
}

}  // namespace vx::common
