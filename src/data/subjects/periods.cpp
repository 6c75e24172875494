// The period list endpoint.
#include "data/subjects/periods.h"

#include "app/common/request_helpers.h"
#include "app/foundation/directories.h"
#include "data/subjects/subject_access.h"
#include "data/subjects/subject_store.h"
#include "platform/py/str.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace vx::subjects {

namespace fs = std::filesystem;

namespace {

// Answers which periods a subject offers. The endpoint finds the subject by the text form of its
// id, checks it against the current user's filter, and returns its datasets if there are any.
// Otherwise it walks the subject's year and month folders and shapes each one found like a dataset
// entry.
bool digits_only(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

// Takes a copy so it can lower-case it: "Report.XLSX" counts. Both endings are tested because a
// name ending in ".xlsx" does not end in ".xls".
bool workbook_name(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto ends = [&](std::string_view suffix) {
    return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  return ends(".xlsx") || ends(".xls");
}

}  // namespace

Json get_available_periods(const fs::path& base_dir, const std::string& subject_name) {
  Json out = Json::array();
  // A stored name is one folder name; one that would lead elsewhere has no folder.
  if (subject_name.empty() || subject_name == "." || subject_name == ".." ||
      subject_name.find_first_of("/\\") != std::string::npos || subject_name.find('\0') != std::string::npos)
    return out;
  const fs::path folder = base_dir / "DataSet" / subject_name;
  // With the error code, a missing folder gives an empty list instead of an exception.
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return out;
  std::vector<std::pair<std::string, std::string>> periods;
  for (const fs::directory_entry& year : fs::directory_iterator(folder)) {
    const std::string y = year.path().filename().string();
    if (!year.is_directory() || !digits_only(y)) continue;
    for (const fs::directory_entry& month : fs::directory_iterator(year.path())) {
      if (!month.is_directory()) continue;
      for (const fs::directory_entry& file : fs::directory_iterator(month.path())) {
        if (workbook_name(file.path().filename().string())) {
          periods.emplace_back(y, month.path().filename().string());
          // One workbook is enough; stopping here lists the month once however many it holds.
          break;
        }
      }
    }
  }
  // Directory iteration has no set order. The sort compares texts, so "02" comes before "10", but
  // an unpadded "2" comes after it.
  std::sort(periods.begin(), periods.end());
  for (const auto& [y, m] : periods) out.push_back({{"year", y}, {"month", m}});
  return out;
}

web::Response api_get_periods(const std::string& subject_id) {
  std::optional<Json> subject;
  const std::shared_ptr<const Json> stored = load_subjects_document();
  for (const Json& s : *stored) {
    if (s.is_object() && s.contains("id") && py::str(s["id"]) == subject_id) {
      subject = s;
      break;
    }
  }
  // The filter is asked only once a subject was found, and the search above guarantees that it has
  // an "id".
  if (!subject || !current_subject_filter().allows((*subject)["id"]))
    return web::jsonify({{"error", common::tr("manage_subjects.msg_not_found")}}, 404);
  Json datasets = get_subject_etls(subject_id);
  if (datasets.is_array() && !datasets.empty()) return web::jsonify({{"periods", std::move(datasets)}});
  const Json& name = subject->contains("name") ? (*subject)["name"] : Json(nullptr);
  if (!name.is_string() || name.get<std::string>().empty()) return web::jsonify({{"error", common::tr("manage_subjects.msg_not_found")}}, 404);
  Json periods = Json::array();
  for (const Json& p : get_available_periods(foundation::directories().BASE_DIR, name.get<std::string>())) {
    // Folders "2024" and "05" give id "2024-05", the form get_data_preview recognises as a period,
    // and name "2024/05". The row count is a fixed 0; no workbook is opened.
    const std::string y = p["year"], m = p["month"];
    periods.push_back({{"id", y + "-" + m}, {"name", y + "/" + m}, {"row_count", 0}});
  }
  return web::jsonify({{"periods", std::move(periods)}});
}

}  // namespace vx::subjects
