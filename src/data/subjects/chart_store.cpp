// charts_config.json and user_charts.json through the configuration store.
#include "data/subjects/chart_store.h"

#include "app/foundation/config_store.h"
#include "app/foundation/directories.h"
#include "app/foundation/kept_by_documents.h"
#include "data/dashboard_store/dashboard_store.h"
#include "data/subjects/subject_access.h"
#include "data/subjects/subject_store.h"
#include "platform/py/str.h"
#include "platform/py/unicode.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vx::subjects {
namespace {

Json load_list(const char* file, const char* key) {
  Json data = foundation::load_config_json(file, Json{{key, Json::array()}});
  if (!data.is_object()) return Json::array();
  auto list = data.find(key);
  if (list == data.end() || !list->is_array()) return Json::array();
  Json charts = std::move(*list);
  for (Json& chart : charts)
    if (chart.is_object()) chart.erase("chart_code");
  return charts;
}

Json cleaned(const Json& charts) {
  Json out = Json::array();
  if (!charts.is_array()) return out;
  for (const Json& chart : charts) {
    if (!chart.is_object()) continue;
    Json copy = chart;
    copy.erase("chart_code");
    out.push_back(std::move(copy));
  }
  return out;
}

// A file that is no object, or whose list is no list, is never replaced by a fresh one.
struct NotAList {};

// The file's list handed to `change`, then put back cleaned; other top-level keys stay.
void change_list(Json& data, const char* key, const std::function<void(Json&)>& change) {
  if (!data.is_object()) throw NotAList{};
  Json list = Json::array();
  auto stored = data.find(key);
  if (stored != data.end()) {
    if (!stored->is_array()) throw NotAList{};
    list = std::move(*stored);
    for (Json& chart : list)
      if (chart.is_object()) chart.erase("chart_code");
  }
  change(list);
  data[key] = cleaned(list);
}

void refuse_not_a_list(const char* file) {
  foundation::print_sink()(std::string("Error saving ") + file + ": the file holds no chart list; it was not replaced");
}

// The whole list replaced inside the file's cycle.
bool update_list(const char* file, const char* key, const std::function<void(Json&)>& change) {
  try {
    return foundation::update_config_json(file, [&](Json& data) { change_list(data, key, change); }, Json{{key, Json::array()}});
  } catch (const NotAList&) {
    refuse_not_a_list(file);
    return false;
  }
}

bool update_list_with_dashboards(const char* file, const char* key, const std::function<void(Json&, Json&)>& change) {
  try {
    return foundation::update_config_files(
        {{dashboards::kDashboardsFile, Json::array()}, {file, Json{{key, Json::array()}}}}, [&](std::vector<Json>& values) {
          change_list(values[1], key, [&](Json& list) { change(values[0], list); });
        });
  } catch (const NotAList&) {
    refuse_not_a_list(file);
    return false;
  }
}

double order_key(const Json& chart) {
  auto order = chart.find("order");
  if (order == chart.end()) return 999.0;
  if (order->is_number()) return order->get<double>();
  if (order->is_boolean()) return order->get<bool>() ? 1.0 : 0.0;
  return 999.0;
}


std::shared_ptr<const StoredCharts> stored_charts(const char* file, const char* key) {
  static foundation::KeptByDocuments<StoredCharts> system_kept(1), user_kept(1);
  foundation::KeptByDocuments<StoredCharts>& kept = std::string_view(file) == kChartsFile ? system_kept : user_kept;
  std::shared_ptr<const Json> document = foundation::load_config_document(file, Json{{key, Json::array()}});
  return kept.get({document}, "", [&] { return index_stored_charts(document, key); });
}

}  // namespace

StoredCharts index_stored_charts(std::shared_ptr<const Json> document, const char* key) {
  StoredCharts out;
  out.document = std::move(document);
  const Json& data = *out.document;
  if (data.is_object())
    if (auto list = data.find(key); list != data.end() && list->is_array())
      for (const Json& chart : *list) out.entries.push_back(&chart);
  out.first_without_id = out.entries.size();
  for (std::size_t i = 0; i < out.entries.size(); ++i) {
    const Json& chart = *out.entries[i];
    if (!chart.is_object()) continue;
    if (auto owner = chart.find("user_id"); owner != chart.end()) out.by_owner[StoredCharts::owner_key(*owner)].push_back(i);
    auto id = chart.find("id");
    if (id == chart.end()) {
      out.first_without_id = std::min(out.first_without_id, i);
      continue;
    }
    out.first_by_id.emplace(py::str(*id), i);
  }
  return out;
}

std::string StoredCharts::owner_key(const Json& user_id) {
  // Numbers equal by value whatever their kind; every other value by its written form.
  if (user_id.is_number()) {
    const double value = user_id.get<double>();
    if (user_id.is_number_integer()) return "n" + user_id.dump();
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.0e15)
      return "n" + std::to_string(static_cast<std::int64_t>(value));
    return "n" + user_id.dump();
  }
  return user_id.dump();
}

std::vector<const Json*> StoredCharts::of_owner(const Json& user_id) const {
  std::vector<const Json*> out;
  if (auto found = by_owner.find(owner_key(user_id)); found != by_owner.end())
    for (std::size_t i : found->second) out.push_back(entries[i]);
  return out;
}

const Json* StoredCharts::find(const std::string& id) const {
  auto found = first_by_id.find(id);
  return found == first_by_id.end() ? nullptr : entries[found->second];
}

std::shared_ptr<const StoredCharts> stored_system_charts() { return stored_charts(kChartsFile, "charts"); }
std::shared_ptr<const StoredCharts> stored_user_charts() { return stored_charts(kUserChartsFile, "user_charts"); }

Json chart_without_code(const Json& chart) {
  Json copy = chart;
  if (copy.is_object()) copy.erase("chart_code");
  return copy;
}

Json load_charts_config() { return load_list(kChartsFile, "charts"); }

std::shared_ptr<const Json> load_charts_document() {
  return foundation::load_config_document(kChartsFile, Json{{"charts", Json::array()}});
}

bool save_charts_config(const Json& charts) {
  return update_list(kChartsFile, "charts", [&](Json& list) { list = charts; });
}

bool update_charts_config(const std::function<void(Json& charts)>& change) {
  return update_list(kChartsFile, "charts", change);
}

Json load_user_charts(const std::optional<Json>& user_id) {
  if (!user_id || user_id->is_null()) return load_list(kUserChartsFile, "user_charts");
  // One user's charts are copied, not the whole file.
  const std::shared_ptr<const StoredCharts> stored = stored_user_charts();
  Json out = Json::array();
  for (const Json* chart : stored->of_owner(*user_id)) out.push_back(chart_without_code(*chart));
  return out;
}

bool save_user_charts(const Json& user_charts) {
  return update_list(kUserChartsFile, "user_charts", [&](Json& list) { list = user_charts; });
}

bool update_user_charts(const std::function<void(Json& user_charts)>& change) {
  return update_list(kUserChartsFile, "user_charts", change);
}

bool update_dashboards_and_charts_config(const std::function<void(Json& dashboards, Json& charts)>& change) {
  return update_list_with_dashboards(kChartsFile, "charts", change);
}

bool update_dashboards_and_user_charts(const std::function<void(Json& dashboards, Json& user_charts)>& change) {
  return update_list_with_dashboards(kUserChartsFile, "user_charts", change);
}

std::optional<Json> get_user_chart_by_id(const Json& chart_id) {
  const std::shared_ptr<const StoredCharts> stored = stored_user_charts();
  // The index names the first chart of each id's text form: when that one's id is the one
  // asked (the usual case), no other can come before it.
  if (auto at = stored->first_by_id.find(py::str(chart_id)); at != stored->first_by_id.end()) {
    const Json& chart = *stored->entries[at->second];
    if (auto id = chart.find("id"); id != chart.end() && *id == chart_id) return chart_without_code(chart);
  }
  for (const Json* chart : stored->entries) {
    if (!chart->is_object()) continue;
    auto id = chart->find("id");
    if (id != chart->end() && *id == chart_id) return chart_without_code(*chart);
  }
  return std::nullopt;
}

namespace {

// The enabled object entries of `charts` (only those of `subject_id` when one is given), stably
// sorted by display order.
std::vector<const Json*> enabled_entries(const std::vector<const Json*>& charts, const Json* subject_id) {
  struct Entry {
    double order;
    const Json* chart;
  };
  std::vector<Entry> kept;
  kept.reserve(charts.size());
  for (const Json* chart : charts) {
    if (!chart->is_object()) continue;
    if (subject_id) {
      auto owner = chart->find("subject_id");
      if (owner == chart->end() || !(*owner == *subject_id)) continue;
    }
    auto enabled = chart->find("enabled");
    if (enabled != chart->end() && !py::truthy(*enabled)) continue;
    kept.push_back({order_key(*chart), chart});
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Entry& a, const Entry& b) { return a.order < b.order; });
  std::vector<const Json*> out;
  out.reserve(kept.size());
  for (const Entry& e : kept) out.push_back(e.chart);
  return out;
}

// The same, each copied once without its code.
Json enabled_of(const std::vector<const Json*>& charts, const Json* subject_id) {
  Json out = Json::array();
  for (const Json* chart : enabled_entries(charts, subject_id)) out.push_back(chart_without_code(*chart));
  return out;
}

std::vector<const Json*> entries_of(const Json& charts) {
  std::vector<const Json*> out;
  if (charts.is_array())
    for (const Json& chart : charts) out.push_back(&chart);
  return out;
}

// get_charts over lists already read: the menu reads each file once for all its subjects.
Json charts_of(const std::optional<std::string>& subject_name, const std::vector<const Json*>& charts,
               const Json& subjects) {
  if (!subject_name || subject_name->empty()) return enabled_of(charts, nullptr);
  Json subject_id;
  for (const Json& subject : subjects) {
    if (subject.is_object() && subject.value("name", Json()) == Json(*subject_name)) {
      subject_id = subject.value("id", Json());
      break;
    }
  }
  if (!py::truthy(subject_id)) return Json::array();
  return enabled_of(charts, &subject_id);
}

}  // namespace

Json enabled_in_display_order(const Json& charts) { return enabled_of(entries_of(charts), nullptr); }

std::vector<const Json*> enabled_in_display_order(const StoredCharts& charts) {
  return enabled_entries(charts.entries, nullptr);
}

std::vector<const Json*> get_chart_entries(const StoredCharts& stored, const std::optional<std::string>& subject_name) {
  if (!subject_name || subject_name->empty()) return enabled_entries(stored.entries, nullptr);
  const std::shared_ptr<const Json> subjects = load_subjects_document();
  Json subject_id;
  if (subjects && subjects->is_array())
    for (const Json& subject : *subjects)
      if (subject.is_object() && subject.value("name", Json()) == Json(*subject_name)) {
        subject_id = subject.value("id", Json());
        break;
      }
  if (!py::truthy(subject_id)) return {};
  return enabled_entries(stored.entries, &subject_id);
}

Json get_charts(const std::optional<std::string>& subject_name) {
  const bool named = subject_name && !subject_name->empty();
  const std::shared_ptr<const StoredCharts> stored = stored_system_charts();
  return charts_of(subject_name, stored->entries, named ? load_subjects() : Json::array());
}

Json get_subjects_menu() {
  const std::shared_ptr<const StoredCharts> stored = stored_system_charts();
  const std::vector<const Json*>& charts = stored->entries;
  const Json subjects = load_subjects();
  Json menu = Json::array();
  for (const Json& subject : allowed_among(subjects)) {
    Json name = subject.is_object() ? subject.value("name", Json()) : Json();
    // A subject without a name lists no chart: "no name" means "all charts" to get_charts,
    // which would show other subjects' charts under it.
    const bool named = name.is_string() && !name.get_ref<const std::string&>().empty();
    menu.push_back({{"name", name}, {"charts", named ? charts_of(name.get<std::string>(), charts, subjects) : Json::array()}});
  }
  return menu;
}

std::shared_ptr<const Json> shared_subjects_menu() {
  // One menu per set of rights in use; past 16 of them the kept ones start over.
  static foundation::KeptByDocuments<Json> kept(16);
  const std::shared_ptr<const StoredCharts> stored = stored_system_charts();
  const std::shared_ptr<const Json> subjects = load_subjects_document();
  const server::AllowedSubjectIds allowed = get_allowed_subject_ids();
  const std::string rights = allowed.restricted ? allowed.ids.dump() : std::string("*");
  return kept.get({stored->document, subjects}, rights, [&] {
    Json menu = Json::array();
    if (!subjects || !subjects->is_array()) return menu;
    for (const Json& subject : allowed_among(*subjects)) {
      Json name = subject.is_object() ? subject.value("name", Json()) : Json();
      Json charts = Json::array();
      // As get_subjects_menu: a subject without a name lists no chart, one with a name those of
      // the first subject of that name.
      if (name.is_string() && !name.get_ref<const std::string&>().empty())
        for (const Json* chart : get_chart_entries(*stored, name.get<std::string>())) {
          Json entry = Json::object();
          for (const char* key : {"id", "title", "subject_id", "etl_id", "chart_type"})
            if (auto member = chart->find(key); member != chart->end()) entry[key] = *member;
          charts.push_back(std::move(entry));
        }
      menu.push_back({{"name", std::move(name)}, {"charts", std::move(charts)}});
    }
    return menu;
  });
}

std::shared_ptr<const ChartMenu> shared_chart_menu() {
  // One menu per set of rights in use; past 64 of them the kept ones start over.
  static foundation::KeptByDocuments<ChartMenu> kept(64);
  // The chart store hands out the same stored charts while the file is unchanged, and new ones
  // after any change (or on every read while a change is too recent to be told apart).
  const std::shared_ptr<const StoredCharts> stored = stored_system_charts();
  const server::AllowedSubjectIds allowed = get_allowed_subject_ids();
  const std::string rights = allowed.restricted ? allowed.ids.dump() : std::string();
  return kept.get({stored->document}, rights, [&] {
    ChartMenu menu;
    menu.document = stored->document;
    menu.rights = rights;
    Json shown = Json::array();
    for (const Json* chart : enabled_in_display_order(*stored)) {
      // The menu names only charts the user may open: those of no subject or of an allowed one.
      const auto subject_id = chart->find("subject_id");
      if (allowed.restricted && subject_id != chart->end() && py::truthy(*subject_id) && !is_subject_allowed(allowed, *subject_id))
        continue;
      // A store that holds one id twice lists it once: both entries would open the first chart.
      const auto id = chart->find("id");
      std::string id_text;
      if (id != chart->end()) {
        id_text = py::str(*id);
        if (!menu.by_id.emplace(id_text, shown.size()).second) continue;
      }
      Json entry = Json::object();
      for (const char* key : {"id", "title", "subject_id", "etl_id", "chart_type"})
        if (auto member = chart->find(key); member != chart->end()) entry[key] = *member;
      if (id != chart->end() && !id->is_null()) menu.with_id.push_back(shown.size());
      const auto title = chart->find("title");
      menu.search.emplace_back(title != chart->end() && title->is_string() ? py::lower(title->get_ref<const std::string&>()) : "",
                               py::lower(id_text));
      shown.push_back(std::move(entry));
    }
    menu.entries = std::make_shared<const Json>(std::move(shown));
    return menu;
  });
}

}  // namespace vx::subjects
