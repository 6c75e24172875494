// The interface smoke suite's fixed inputs: the step count of a complete run, the prompts and
// titles in Turkish and English, and the daily line chart of total sales that the run goes on
// with when the assistant gives no usable metric specification.
#pragma once

#include "platform/json/json.h"

#include <cstdint>
#include <string>

namespace vx::admin {

inline constexpr std::int64_t EXPECTED_BROWSER_SMOKE_STEP_COUNT = 28;
std::int64_t get_browser_smoke_step_count();

// {"tr": {...}, "en": {...}}, each with "create_prompt", "modify_prompt", "title",
// "description", "updated_title", "updated_description", "dashboard_title".
const vx::json::Json& SMOKE_MESSAGES();

// The text of `key` in English when the text form of `lang`, lower-cased, begins with "en",
// else in Turkish. Throws std::out_of_range for any other key.
const std::string& _msg(const vx::json::Json& lang, const std::string& key);

// A fresh copy every call: line chart of the sum of "sales" by "orderdate", day grain.
vx::json::Json build_smoke_metric_spec();

// A line chart (trimmed "chart_family" exactly "line") with a non-empty "measures" list.
bool is_valid_smoke_metric_spec(const vx::json::Json& metric_spec);

// A copy of the given specification (the built-in one when null or empty) with "edit_mode"
// "modify", presentation.label_last_point true and style.lineWidth 4. Throws
// std::invalid_argument for a non-empty value that is not an object.
vx::json::Json build_smoke_modify_metric_spec(const vx::json::Json& current_metric_spec);

}  // namespace vx::admin
