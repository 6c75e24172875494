// Readers of what the health-check suites write: the header summary of a Markdown report, the
// value of one header line ("- Label: `value`") and the JSON object of one output line. None of
// them fails on text that does not fit: it gives the default result.
//
// ReportSummary, in this order: "report_type", "generated_at", "subject_id", "etl_id", "lang"
// (texts), "total_cases", "total_steps", "failed_checks", "total_elapsed_ms", "avg_elapsed_ms"
// (integers), "slowest_unit" ({"id", "elapsed_ms"} or null), "failure_categories_text" (text).
#pragma once

#include "platform/json/json.h"

#include <optional>
#include <string>
#include <string_view>

namespace vx::admin {

// The summary read from the first 40 lines of the report; nullopt when the path is empty, names
// no regular file, or the file cannot be read. Text that is not UTF-8 throws std::runtime_error.
// "Slowest unit", "Slowest step" and "Slowest case" all give "slowest_unit".
std::optional<vx::json::Json> _parse_report_summary(const std::string& report_path,
                                                    const std::optional<std::string>& report_type = std::nullopt);

// The trimmed value of the header line of `label` (case counts; one backtick may open and one
// close the value), or "" when the line is no such header line.
std::string _extract_inline_value(std::string_view line, std::string_view label);

// The JSON object of an output line: the whole trimmed line, or the text from its first "{" to
// its end; nullopt when neither is one complete JSON object.
std::optional<vx::json::Json> _extract_json_payload(std::string_view line);

}  // namespace vx::admin
