// Text helpers of the prompt builders (internal).
#pragma once

#include "platform/json/json.h"

#include <string>
#include <vector>

namespace vx::ai::prompts {

// label + ":\n" + text, trimmed as a whole; empty when the text holds only white space.
std::string labelled_block(const std::string& label, const std::string& text);
std::string join_lines(const std::vector<std::string>& lines);
std::string argument_text(const vx::json::Json& arguments, const char* key, const std::string& fallback);

}  // namespace vx::ai::prompts
