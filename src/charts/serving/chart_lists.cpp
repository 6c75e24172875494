// The subject, dataset and chart lists.
#include "charts/serving/chart_lists.h"

#include "app/common/paging.h"
#include "app/users/current_user.h"
#include "charts/serving/chart_ref.h"
#include "data/store/catalogue.h"
#include "data/subjects/chart_store.h"
#include "data/subjects/subject_store.h"
#include "data/subjects/subject_access.h"
#include "platform/json/members.h"
#include "platform/log/setup.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

namespace vx::charts {

namespace {

using json::member;

// A copy of the member, or `fallback` when `member` finds none. An empty value that is present
// comes back as it is, so callers that want a default for empty values too test `py::truthy`
// themselves, as chart_entry does for the key.
Json field_or(const Json& record, const char* key, Json fallback) {
  const Json* v = member(record, key);
  return v ? *v : std::move(fallback);
}

// The trimmed text form of the metric spec's member; "" when empty.
std::string spec_text(const Json& spec, const char* key) {
  const Json* v = member(spec, key);
  return v && py::truthy(*v) ? py::strip(py::str(*v)) : "";
}

// The hierarchies inferred during one listing, by trimmed dataset id.
class HierarchyCache {
 public:
  explicit HierarchyCache(HierarchyInference infer) : infer_(std::move(infer)) {}

  // The key is the trimmed text of the id, so 7 and " 7 " share one entry, and the inference
  // receives that text rather than the stored value. An empty answer is kept like any other, so a
  // dataset without a hierarchy is not inferred again. When the inference throws, no entry is made
  // and the exception passes to the caller.
  Json get_cached_hierarchy(const Json& etl_id) {
    const std::string key = py::truthy(etl_id) ? py::strip(py::str(etl_id)) : "";
    if (key.empty()) return Json::array();
    auto it = cache_.find(key);
    if (it == cache_.end()) it = cache_.emplace(key, infer_(Json(key))).first;
    return it->second;
  }

 private:
  HierarchyInference infer_;
  std::map<std::string, Json> cache_;
};

// The hierarchy of a dataset whose table the store holds; none, without reading anything, for a
// dataset whose table is not there (a table not built yet, or the store of a health-check run,
// which holds the fixture dataset alone).
Json hierarchy_of_stored_dataset(const Json& etl_id) {
  // `table` points into `dataset`, so the record has to stay alive until the check below is done.
  // A dataset that is not found skips that check and goes straight to the inference.
  const std::optional<subjects::DatasetRecord> dataset = subjects::find_dataset(etl_id);
  const Json* table = dataset ? member(dataset->etl, "duckdb_table") : nullptr;
  try {
    // The order of the tests matters: `is_string` has to hold before `get<std::string>`, which
    // throws on any other JSON type.
    if (dataset && (!table || !table->is_string() || !store::table_exists(table->get<std::string>()))) return Json::array();
  } catch (const std::exception&) {
    // The store cannot be asked: the inference reports its own failure.
  }
  return _infer_recommended_hierarchy_for_etl(etl_id);
}

// Builds one list entry, with `prefix` put before the chart's id to form its reference.
// get_all_charts leaves out records that fail the two tests below before it calls. A further test
// that throws here needs its twin there, or one bad record ends the whole listing.
Json chart_entry(const Json& chart, const char* prefix, const char* unnamed, HierarchyCache& cache) {
  const Json* id = member(chart, "id");
  if (!id) throw std::runtime_error("A stored chart has no id");
  const Json spec = field_or(chart, "metric_spec", nullptr);
  if (py::truthy(spec) && !spec.is_object()) throw std::runtime_error("A stored chart's metric_spec is not an object");

  InteractionInputs inputs;
  inputs.x_column = field_or(chart, "x_column", "");
  inputs.y_column = field_or(chart, "y_column", "");
  inputs.existing_hierarchy = field_or(chart, "recommended_hierarchy", nullptr);
  if (spec.is_object()) inputs.metric_spec = spec;
  const Json meta = _build_interaction_metadata(inputs);

  // The columns are read back from the metadata, not from the chart, so the entry shows them as
  // _build_interaction_metadata settled them.
  const Json x = field_or(meta, "x_column", "");
  const Json y = field_or(meta, "y_column", "");
  Json key = field_or(meta, "interaction_key_column", "");
  // Without an interaction key the x column serves as one: a chart with x "region" and no key gets
  // the key "region", and with it cross-filtering below.
  if (!py::truthy(key)) key = x;
  Json hierarchy = field_or(meta, "recommended_hierarchy", Json::array());
  const Json etl_id = field_or(chart, "etl_id", nullptr);
  // The dataset's hierarchy is asked for only when the chart has none. The cached value is shared
  // by the charts of that dataset, so it is sanitized here, per chart, against this chart's own
  // key and x column.
  if (!py::truthy(hierarchy) && py::truthy(etl_id)) {
    hierarchy = _sanitize_recommended_hierarchy(cache.get_cached_hierarchy(etl_id), key, x);
  }
  if (hierarchy.is_null()) hierarchy = Json::array();
  // A key is enough for cross-filtering, so a stored false does not switch it off; the stored flag
  // matters only for a chart without key and x column.
  const bool cross_filter = py::truthy(field_or(chart, "supports_cross_filter", nullptr)) || py::truthy(key);
  const Json extras = py::truthy(spec) ? spec : Json::object();

  Json name;
  // The first member found wins, even when its text is empty; `unnamed` is used only when the
  // chart has neither.
  if (const Json* title = member(chart, "title")) {
    name = *title;
  } else if (const Json* stored_name = member(chart, "name")) {
    name = *stored_name;
  } else {
    name = unnamed;
  }

  Json entry = Json::object();
  entry["id"] = std::string(prefix) + py::str(*id);
  entry["name"] = std::move(name);
  entry["etl_id"] = etl_id;
  entry["x_column"] = x;
  entry["y_column"] = y;
  entry["interaction_key_column"] = key;
  entry["supports_cross_filter"] = cross_filter;
  entry["recommended_hierarchy"] = std::move(hierarchy);
  entry["time_grain"] = spec_text(extras, "time_grain");
  entry["x_role"] = spec_text(extras, "x_role");
  return entry;
}

}  // namespace

Json get_subjects() { return subjects::get_allowed_subjects(); }

Json get_all_etls() {
  Json out = Json::array();
  std::size_t skipped = 0;
  for (const Json& subject : subjects::get_allowed_subjects()) {
    const Json* etls = member(subject, "etl");
    // A subject without an "etl" member simply has no datasets and is passed over uncounted; one
    // with datasets but no name, or with an "etl" that is no list, is counted for the log line.
    if (!etls) continue;
    const Json* subject_name = member(subject, "name");
    if (!subject_name || !etls->is_array()) {
      ++skipped;
      continue;
    }
    for (const Json& etl : *etls) {
      const Json* id = member(etl, "id");
      const Json* name = member(etl, "name");
      if (!etl.is_object() || !id || !name) {
        ++skipped;
        continue;
      }
      // The subject's name tells apart datasets of the same name: "Orders" under "Sales" is listed
      // as "Sales - Orders".
      out.push_back({{"id", *id}, {"name", py::str(*subject_name) + " - " + py::str(*name)}});
    }
  }
  // What the store holds in another shape is no dataset: left out, said once.
  if (skipped)
    vx::log::print("[Charts] " + std::to_string(skipped) +
                   " stored subjects or datasets without a name, an id or a dataset list left out");
  return out;
}

Json get_all_charts(const HierarchyInference& infer) {
  const Json system_charts = subjects::load_charts_config();
  const users::CurrentUser user = users::current_user();
  // Without a signed-in user id there are no user charts, and the list holds system charts alone.
  const Json user_charts = user.id ? subjects::load_user_charts(*user.id) : Json::array();
  const server::AllowedSubjectIds allowed = subjects::get_allowed_subject_ids();
  // One cache serves both passes, so a dataset used by a system chart and a user chart is inferred
  // once. An empty `infer` selects hierarchy_of_stored_dataset, which first checks that the table
  // exists.
  HierarchyCache cache(infer ? infer : HierarchyInference(&hierarchy_of_stored_dataset));

  Json out = Json::array();
  std::size_t skipped = 0;
  std::size_t malformed = 0;
  auto pass = [&](const Json& charts, const char* prefix, const char* unnamed) {
    for (const Json& chart : charts) {
      if (!chart.is_object()) {
        ++skipped;
        continue;
      }
      // Rights are tested before the record's shape, so a malformed chart of a subject the user
      // may not see does not enter the count that is logged.
      if (!chart_subject_allowed(allowed, chart)) continue;
      const Json* spec = member(chart, "metric_spec");
      // These are the conditions on which chart_entry throws; the two places have to stay in step.
      if (!member(chart, "id") || (spec && py::truthy(*spec) && !spec->is_object())) {
        ++malformed;
        continue;
      }
      out.push_back(chart_entry(chart, prefix, unnamed, cache));
    }
  };
  pass(system_charts, "system_", "Unnamed System Chart");
  pass(user_charts, "user_", "Unnamed User Chart");
  // The stores keep what their files hold; an entry that is no chart record is no chart.
  if (skipped)
    vx::log::print("[Charts] " + std::to_string(skipped) + " stored chart entries that are not objects left out");
  if (malformed)
    vx::log::print("[Charts] " + std::to_string(malformed) +
                   " stored charts without an id or with a metric_spec that is not an object left out");
  return out;
}

namespace {

// A chart as the pick lists show it, under its reference.
Json picked_entry(const Json& chart, const std::string& ref) {
  // The title always leaves as text: a stored 42 becomes "42", and a missing or empty one "". The
  // chart type keeps its stored JSON form unless it is empty.
  const Json* title = member(chart, "title");
  const Json* chart_type = member(chart, "chart_type");
  Json entry = Json::object();
  entry["id"] = ref;
  entry["title"] = title && py::truthy(*title) ? (title->is_string() ? *title : Json(py::str(*title))) : Json("");
  entry["subject_id"] = field_or(chart, "subject_id", nullptr);
  entry["etl_id"] = field_or(chart, "etl_id", nullptr);
  entry["chart_type"] = chart_type && py::truthy(*chart_type) ? *chart_type : Json("");
  return entry;
}

}  // namespace

Json chart_menu_page(const std::string& query, std::int64_t page) {
  // Holding the pointer keeps this menu alive for the whole call; `entries`, and `found` when
  // there is no search, refer into it.
  const std::shared_ptr<const subjects::ChartMenu> menu = subjects::shared_chart_menu();
  const Json& entries = *menu->entries;
  const std::string wanted = py::lower(query);
  // Places only: the entries found are copied for the page alone; without a search, the kept
  // places are the list.
  std::vector<std::size_t> searched;
  if (!wanted.empty())
    for (std::size_t i : menu->with_id) {
      // `search` is indexed by the same places as `entries` and is compared as it stands, so its
      // texts have to be lower-cased already. A plain substring of title or id is enough: "17"
      // finds the title "Sales 2017" as well as the id 175.
      const auto& [title, id] = menu->search[i];
      if (title.find(wanted) != std::string::npos || id.find(wanted) != std::string::npos) searched.push_back(i);
    }
  const std::vector<std::size_t>& found = wanted.empty() ? menu->with_id : searched;
  // With 120 charts found and 50 to a page, page 3 covers `found[100]` to `found[119]`.
  const common::ListPage p = common::list_page_of(found.size(), kChartMenuPage, page);
  Json charts = Json::array();
  for (std::size_t k = p.first; k < p.end; ++k) {
    const Json& chart = entries[found[k]];
    // The id is read without a test because `found` holds places from `with_id` only.
    Json entry = picked_entry(chart, "system_" + py::str(chart["id"]));
    // The place counts in the whole menu, not in the page or the search result: the entry at index
    // 73 has place 74 even as the only hit.
    entry["place"] = found[k] + 1;
    charts.push_back(std::move(entry));
  }
  return Json{{"charts", std::move(charts)}, {"total", p.total}, {"page", p.page}, {"pages", p.pages}, {"per_page", p.per_page}};
}

Json chart_menu_entries(const std::vector<std::string>& refs) {
  Json out = Json::array();
  std::set<std::string> asked;
  // Menu, user charts and rights are each fetched at the first reference that needs them and then
  // reused, so a request for system charts alone reads neither user charts nor subject rights.
  std::shared_ptr<const subjects::ChartMenu> menu;
  std::shared_ptr<const subjects::StoredCharts> user_charts;
  std::optional<server::AllowedSubjectIds> allowed;
  const users::CurrentUser user = users::current_user();
  for (const std::string& ref : refs) {
    // Repeats are recognised by their exact text, and ids are matched as text too: "system_07" is
    // not "system_7", although parse_chart_ref reads both as 7.
    if (!asked.insert(ref).second) continue;
    if (ref.starts_with("system_")) {
      if (!menu) menu = subjects::shared_chart_menu();
      const auto at = menu->by_id.find(ref.substr(7));
      if (at != menu->by_id.end()) out.push_back(picked_entry((*menu->entries)[at->second], ref));
    } else if (ref.starts_with("user_") && user.id) {
      if (!user_charts) user_charts = subjects::stored_user_charts();
      if (!allowed) allowed = subjects::get_allowed_subject_ids();
      for (const Json* chart : user_charts->of_owner(*user.id)) {
        const Json* id = member(*chart, "id");
        // A chart without an id is stepped over here, whereas find_chart_for_current_user throws
        // on one.
        if (!id || py::str(*id) != ref.substr(5)) continue;
        if (subjects::user_chart_passes(*allowed, *user.id, *chart)) out.push_back(picked_entry(*chart, ref));
        // The first chart with the id decides: when the user may not see it, a later one with the
        // same id is not tried.
        break;
      }
    }
  }
  return out;
}

}  // namespace vx::charts
