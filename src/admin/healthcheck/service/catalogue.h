// The health-check reports folder and its catalogue: the listed reports, newest first, and the
// header summary of the newest readable report of one suite.
//
// ReportListEntry: {"filename", "size_kb" (one decimal), "modified_at" ("%Y-%m-%d %H:%M:%S",
// local time), "report_type"}.
#pragma once

#include "platform/json/json.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx::admin {

// Report file name prefix to suite type, in the order in which names are matched.
const std::vector<std::pair<std::string, std::string>>& REPORT_PREFIX_MAP();

// BASE_DIR/app/test_suite/reports: where the runner tells the suites to write, where the
// catalogue lists and where the download route serves from. Never created here.
std::filesystem::path _reports_dir();

// The reports of `dir` (default: the reports folder), newest first by "modified_at", at most
// `limit`; ties keep the order of the folder listing. A missing folder gives none.
vx::json::Json list_reports(int limit = 10);
vx::json::Json list_reports(const std::filesystem::path& dir, int limit = 10);

// The summary of the newest readable report of the type (trimmed, lower-cased) among the 50
// newest reports, with "filename", "modified_at" and "size_kb" added; nullopt for an empty type
// or when no report of the type can be read.
std::optional<vx::json::Json> get_latest_report_summary(const std::optional<std::string>& report_type);
std::optional<vx::json::Json> get_latest_report_summary(const std::filesystem::path& dir,
                                                        const std::optional<std::string>& report_type);

}  // namespace vx::admin
