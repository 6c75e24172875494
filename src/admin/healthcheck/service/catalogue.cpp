// The reports catalogue.
#include "admin/healthcheck/service/catalogue.h"

#include "admin/healthcheck/report_summary.h"
#include "app/foundation/directories.h"
#include "platform/py/numbers.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>

namespace vx::admin {

namespace fs = std::filesystem;
using vx::json::Json;

// Each prefix is a report_prefix of the job runner's TEST_DEFINITIONS with an underscore added. A
// new suite needs an entry in both tables, or its reports are written but not listed.
const std::vector<std::pair<std::string, std::string>>& REPORT_PREFIX_MAP() {
  static const std::vector<std::pair<std::string, std::string>> map = {
      {"chart_wizard_full_test_", "full_ai"},
      {"chart_wizard_browser_smoke_test_", "browser_smoke"},
      {"chart_wizard_resilience_test_", "resilience"},
  };
  return map;
}

fs::path _reports_dir() {
  static const fs::path dir = fs::path(vx::foundation::directories().BASE_DIR) / "app" / "test_suite" / "reports";
  return dir;
}

Json list_reports(int limit) { return list_reports(_reports_dir(), limit); }

Json list_reports(const fs::path& dir, int limit) {
  Json entries = Json::array();
  std::error_code ec;
  // The error code form turns a missing or unreadable folder into an empty list instead of an
  // exception.
  if (!fs::is_directory(dir, ec)) return entries;
  // An error while stepping ends the loop, and the reports found so far are still returned.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The length test comes first because size() - 3 would wrap round for a shorter name.
    if (name.size() < 3 || name.compare(name.size() - 3, 3, ".md") != 0) continue;
    const std::string* type = nullptr;
    for (const auto& [prefix, t] : REPORT_PREFIX_MAP()) {
      if (name.rfind(prefix, 0) == 0) {
        type = &t;
        break;
      }
    }
    if (!type) continue;
    struct stat st {};
    // A file deleted between the listing and this call is left out.
    if (::stat((dir / name).c_str(), &st) != 0) continue;
    std::tm local{};
    const std::time_t mtime = st.st_mtime;
    ::localtime_r(&mtime, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    // The size is in units of 1024 bytes with one decimal: 1536 bytes gives 1.5.
    entries.push_back(Json{{"filename", name},
                           {"size_kb", vx::py::round_half_even(static_cast<double>(st.st_size) / 1024.0, 1)},
                           {"modified_at", stamp},
                           {"report_type", *type}});
  }
  std::vector<Json> sorted(entries.begin(), entries.end());
  // Comparing the stamps as text gives time order because every field has a fixed width and the
  // year comes first. Stamps have whole seconds, so two reports of the same second are a tie.
  std::stable_sort(sorted.begin(), sorted.end(), [](const Json& a, const Json& b) {
    return a["modified_at"].get<std::string>() > b["modified_at"].get<std::string>();
  });
  Json out = Json::array();
  // A negative limit is raised to 0 and gives an empty list.
  for (std::size_t i = 0; i < sorted.size() && static_cast<int>(i) < std::max(limit, 0); ++i) out.push_back(sorted[i]);
  return out;
}

std::optional<Json> get_latest_report_summary(const std::optional<std::string>& report_type) {
  const std::string selected = vx::py::lower(vx::py::strip(report_type.value_or("")));
  // An empty type is answered before the reports folder is worked out.
  if (selected.empty()) return std::nullopt;
  return get_latest_report_summary(_reports_dir(), report_type);
}

std::optional<Json> get_latest_report_summary(const fs::path& dir, const std::optional<std::string>& report_type) {
  const std::string selected = vx::py::lower(vx::py::strip(report_type.value_or("")));
  if (selected.empty()) return std::nullopt;
  // The 50 are counted over all types together: a resilience report that stands behind 50 newer
  // reports of other suites is not found.
  for (const auto& entry : list_reports(dir, 50)) {
    if (vx::py::lower(vx::py::strip(entry.value("report_type", ""))) != selected) continue;
    const std::string filename = entry.value("filename", "");
    if (filename.empty()) continue;
    std::optional<Json> summary;
    try {
      summary = _parse_report_summary((dir / filename).string(), selected);
    } catch (const std::exception& e) {
      // One unreadable report (not UTF-8, say) is passed over; the older ones still answer.
      vx::foundation::print_sink()("[HealthCheck] report " + filename + " skipped: " + e.what());
      continue;
    }
    // A report whose summary could not be parsed into an object does not end the search; the next
    // older one is tried.
    if (!summary || !summary->is_object()) continue;
    (*summary)["filename"] = filename;
    (*summary)["modified_at"] = entry.value("modified_at", "");
    (*summary)["size_kb"] = entry["size_kb"];
    return summary;
  }
  return std::nullopt;
}

}  // namespace vx::admin
