// Numbers inside texts people read, with the reader's marks (the language files'
// "limits.digit_group_mark": "," in English, "." in Turkish; "limits.decimal_mark": "." and ",").
#pragma once

#include "platform/text/digit_groups.h"

#include <cstdint>
#include <string>

namespace vx::common {

// The rows a capped answer shows at most, whatever the table holds.
inline constexpr std::int64_t kShownRowsCap = 1000;

// The marks of the language of `translate` (a dotted key -> its text); a language file without
// them gives the English marks.
template <class Translate>
vx::text::NumberMarks number_marks(const Translate& translate) {
  vx::text::NumberMarks marks;
  const std::string group(translate("limits.digit_group_mark"));
  const std::string decimal(translate("limits.decimal_mark"));
  if (!group.empty() && group != "limits.digit_group_mark" && group != decimal) marks.group = group;
  if (decimal != "limits.decimal_mark" && !decimal.empty() && decimal != marks.group) marks.decimal = decimal;
  return marks;
}

// "First 1,000 of 3,000,000 rows" in the language of `translate` (a dotted key -> its text).
template <class Translate>
std::string first_rows_text(const Translate& translate, std::int64_t shown, std::int64_t total) {
  return vx::text::with_counts(std::string(translate("limits.first_rows")), std::string(translate("limits.digit_group_mark")),
                               {{"shown", shown}, {"total", total}});
}

}  // namespace vx::common
