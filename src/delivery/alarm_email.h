// The HTML body of the mail that tells a user one of the threshold alarms fired.
#pragma once

#include "platform/json/json.h"
#include "platform/py/unicode.h"
#include "platform/text/digit_groups.h"

#include <string>

namespace vx::delivery {

using vx::json::Json;

// An alarm's value as its owner reads it, in the owner's `marks`: the value of a COUNT alarm
// without decimals, other values (and thresholds, given no `agg_type`) without decimals when
// whole, else with two.
inline std::string alarm_value_text(double value, const Json& agg_type, const text::NumberMarks& marks) {
  const bool count = agg_type.is_string() && py::upper(agg_type.get<std::string>()) == "COUNT";
  return count ? text::format_decimal(value, 0, marks) : text::format_measure(value, marks);
}

// One outer div: the red header band, the dataset sentence, the condition and current value, a
// button to the alarms page and the footer with the current year. Texts and number marks in `lang`
// ("tr" when it has no language file); every inserted value HTML-escaped. Throws std::invalid_argument when the
// alarm has no `column` or no `operator`.
std::string create_alarm_email_html(const Json& alarm, const std::string& etl_name, const Json& current_value,
                                    const Json& threshold_value, const std::string& lang = "tr");

}  // namespace vx::delivery
