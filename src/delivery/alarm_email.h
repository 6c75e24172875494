// The HTML body of the mail that tells a user one of the threshold alarms fired.
#pragma once

#include "platform/json/json.h"

#include <string>

namespace vx::delivery {

using vx::json::Json;

// One outer div: the red header band, the dataset sentence, the condition and current value, a
// button to the alarms page and the footer with the current year. Texts in `lang` ("tr" when it
// has no language file); every inserted value HTML-escaped. Throws std::invalid_argument when the
// alarm has no `column` or no `operator`.
std::string create_alarm_email_html(const Json& alarm, const std::string& etl_name, const Json& current_value,
                                    const Json& threshold_value, const std::string& lang = "tr");

}  // namespace vx::delivery
