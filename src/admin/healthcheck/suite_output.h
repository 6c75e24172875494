// What the health-check suites share around a run: their one-line JSON, the local clock in the
// report formats, the command line's early end, and the writing of a report.
#pragma once

#include "platform/cli/options.h"
#include "platform/json/json.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vx::admin {

// One line, ", " and ": " as separators, characters outside ASCII as themselves.
std::string suite_json_line(const vx::json::Json& value);
// The local time now in a strftime format.
std::string suite_local_time(const char* format);
// Parses the arguments after the program name; on a bad line or help, prints the parser's text
// through the process's output and gives the status to end with.
std::optional<int> parse_suite_options(const cli::OptionParser& parser, const std::vector<std::string>& argv,
                                       cli::Values& values);
// The report path: the given text as it is, else <ROOT_DIR>/app/test_suite/reports/<prefix><stamp>.md.
std::filesystem::path suite_report_path(const std::string& given, const std::filesystem::path& root_dir,
                                        const std::string& prefix);
// The folders above made, the text written whole (an existing file replaced).
void write_suite_report(const std::filesystem::path& report_path, const std::string& text);
// Lines joined by line feeds, none after the last.
std::string join_report_lines(const std::vector<std::string>& lines);

}  // namespace vx::admin
