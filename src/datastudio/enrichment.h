// Asking the default AI provider which active dataset plug-ins suit a dataset's columns.
#pragma once

#include "platform/json/json.h"

#include <optional>
#include <string>
#include <string_view>

namespace vx::datastudio {

using vx::json::Json;

// The prompt of the language ("en", else Turkish) for the column lines and offered plug-ins.
std::string enrichment_prompt(const std::string& column_lines, const Json& offered_plugins, bool english);
std::string enrichment_system_message(bool english);

// The text of the leftmost "[" followed by blanks and "{" up to the last "}" followed by blanks
// and "]"; nullopt when there is none.
std::optional<std::string> json_list_in(std::string_view reply);

// The posted samples masked as an AI-bound frame is (identifier columns pseudonymised, e-mail
// addresses and phone numbers replaced), returned in the posted order.
Json masked_column_info(const Json& column_info);

}  // namespace vx::datastudio
