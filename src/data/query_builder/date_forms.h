// Dates written as text in uploaded files, read as the store reads text for grouping by time:
// ISO forms ("2023-11-28", "2023-11-28 10:30:00", "2023-11-28T10:30"), then "11/28/2023"
// (month first while that is a date), "28/11/2023" and "28.11.2023", each with or without a
// time ("HH:MM" or "HH:MM:SS"). The upload preview proposes DATE or TIMESTAMP with this
// reading and the cache build stores the chosen columns with it.
#pragma once

#include "platform/frame/frame.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace vx::query_builder {

// Nanoseconds since 1970-01-01 of the date `text` stands for (blanks around it ignored); none
// when it fits no form.
std::optional<std::int64_t> parse_date_text(std::string_view text);

// The type the upload form proposes for a text column (of the first `rows` rows) whose
// non-empty values, at least one, all read as dates: "TIMESTAMP" when one of them carries a
// time of day other than midnight, else "DATE"; none otherwise.
std::optional<const char*> proposed_date_type(const vx::frame::Column& column, std::size_t rows);

}  // namespace vx::query_builder
