// A subject's statistic cards: the cards of its `statistical_cards` list, or the four fixed
// definitions "stat1" to "stat4" of its `stats` mapping, each one number computed from a data
// frame with one of six fixed operations (no expression is evaluated), and the caption
// shortener the reports use.
#pragma once

#include "platform/frame/frame.h"
#include "platform/json/json.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vx::subjects {

using vx::json::Json;

// One number of `data`: "count" the rows (an integer); "sum", "mean", "max", "min" of `column`
// (a double; 0.0 when the column is unnamed or absent); "percentage" the numerator column's sum
// over the denominator column's (0.0 numerator and 1.0 denominator for an absent column, 0.0
// unless the denominator is above 0 and both names are given). Never throws: an unknown
// operation or a failure prints its "[ERROR] ..." line and gives 0.0.
Json calculate_stat_value(const vx::frame::Frame& data, const Json& operation, const Json& column = nullptr,
                          const Json& numerator_column = nullptr, const Json& denominator_column = nullptr);

// The cards of `subject`: {"title", "value", "format", "icon"} per card of `statistical_cards`
// (each reading its dataset through get_subject_data_with_fallback); without cards, four
// {"value", "title", "format", "icon"} from `stats` over `data` (read for the subject when
// absent; missing values filled with 0 or "" first, in the frame given); [] when neither.
Json calculate_subject_stats(const Json& subject, vx::frame::Frame* data = nullptr);

// Whether every column the fixed definitions of `subject_stats` name is a column of `data`;
// prints "[INFO] Missing stat columns: ['a', 'b']" when not.
bool check_stat_columns_exist(const vx::frame::Frame& data, const Json& subject_stats);

// `text` with the fixed word abbreviations ("Brüt " -> "B.", "Alüminyum " -> "Alü. ", ...) and
// cut to `max_length` code points followed by "..."; "" for none, "" or 0.
std::string truncate_text(const Json& text, std::int64_t max_length);

}  // namespace vx::subjects
