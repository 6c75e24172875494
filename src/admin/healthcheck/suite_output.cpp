// The suites' shared output.
#include "admin/healthcheck/suite_output.h"

#include "platform/log/setup.h"
#include "platform/os/files.h"

#include <ctime>
#include <iomanip>
#include <sstream>

namespace vx::admin {

// Turns a suite's command line into option values, chooses the path of its report and writes the
// text there. Parsing comes first, because a returned status means the run ends before any work.
// After that, report lines are joined into one text, which the writer takes together with the
// chosen path. The functions share no state; the default path reads the local clock on each call.
std::string suite_json_line(const vx::json::Json& value) { return vx::json::dumps(value, {.ensure_ascii = false}); }

std::string suite_local_time(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::ostringstream out;
  out << std::put_time(&tm, format);
  return out.str();
}

std::optional<int> parse_suite_options(const cli::OptionParser& parser, const std::vector<std::string>& argv,
                                       cli::Values& values) {
  std::ostringstream out, err;
  // The program name is skipped only if there is one, since stepping past the start of an empty
  // vector is undefined.
  auto parsed = parser.parse(std::vector<std::string>(argv.begin() + (argv.empty() ? 0 : 1), argv.end()), out, err);
  if (parsed.exit_status) {
    // Printed whole through the process's output, so a captured run keeps the text.
    for (const auto& [stream, print] : {std::pair{out.str(), &vx::log::print}, std::pair{err.str(), &vx::log::print_error}}) {
      // Splitting by line drops the final line break, keeps blank lines inside the text and prints
      // nothing for an empty stream.
      std::istringstream lines(stream);
      for (std::string l; std::getline(lines, l);) print(l);
    }
    return parsed.exit_status;
  }
  // Reached only without an exit status, so the caller's values stay untouched after help or a bad
  // line.
  values = std::move(parsed.values);
  return std::nullopt;
}

std::filesystem::path suite_report_path(const std::string& given, const std::filesystem::path& root_dir,
                                        const std::string& prefix) {
  if (!given.empty()) return given;
  return root_dir / "app" / "test_suite" / "reports" / (prefix + suite_local_time("%Y%m%d_%H%M%S") + ".md");
}

void write_suite_report(const std::filesystem::path& report_path, const std::string& text) {
  // A bare file name has no parent, and asking for an empty folder path would fail.
  if (report_path.has_parent_path()) std::filesystem::create_directories(report_path.parent_path());
  vx::os::atomic_write_file(report_path, text);
}

std::string join_report_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
  return text;
}

}  // namespace vx::admin
