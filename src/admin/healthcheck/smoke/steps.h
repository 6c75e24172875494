// The smoke run's step records, their progress lines, the failure count per category and the
// Markdown report of a run.
#pragma once

#include "platform/json/json.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vx::admin {

using vx::json::Json;

// Where the progress lines go (standard output in a run, a capture in tests).
using SmokeOutput = std::function<void(const std::string& line)>;

// One JSON object on one line as the suites print them: ", " and ": ", non-ASCII as it is.
std::string progress_json(const Json& value);

// The extra fields of a step, in the order given; a null value is left out.
using StepExtras = std::vector<std::pair<std::string, Json>>;

// Appends {"id", "category", "status_code", "elapsed_ms", "ok", extras...} to `steps` (a JSON
// array), prints {"step": record}, and for a step that did not pass appends
// "<step_id>:<detail>" to `failures` (the detail; else the status code when present and not 0;
// else "failed").
void _append_step(Json& steps, std::vector<std::string>& failures, const std::string& step_id, const std::string& category,
                  bool ok, std::optional<int> status_code = std::nullopt, std::int64_t elapsed_ms = 0,
                  const std::string& failure_detail = "", const StepExtras& extras = {}, const SmokeOutput& out = {});

// Category (trimmed; "other" when missing or blank) to the number of records whose "ok" is not
// exactly true, in the order each category first failed.
Json _build_failure_categories(const Json& steps);

// Writes the report of a run result {"exit_code", "steps", "summary"}, creating the folders.
// The lines are joined by line breaks; the last one is empty, so the file ends with one. Throws
// when a required member is missing (nothing is written then) or the file cannot be written.
void write_markdown_report(const std::filesystem::path& report_path, const Json& payload);

// "chart_wizard_browser_smoke_test_<%Y%m%d_%H%M%S>.md" in `reports_dir`, at the local time now.
std::filesystem::path default_smoke_report_path(const std::filesystem::path& reports_dir);

}  // namespace vx::admin
