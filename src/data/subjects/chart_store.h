// The chart stores: system charts in charts_config.json ({"charts": [ChartConfig...]}) and
// user charts in user_charts.json ({"user_charts": [UserChart...]}). The only readers and
// writers of both files; other areas call these functions. The legacy key `chart_code` is
// removed on the way in and on the way out. Savers report whether the file was written; the
// update functions run a load-change-save cycle under the file's lock (new chart ids are
// allocated inside it, so two writers never hand out one id).
#pragma once

#include "platform/json/json.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vx::subjects {

using vx::json::Json;

inline constexpr const char* kChartsFile = "charts_config.json";
inline constexpr const char* kUserChartsFile = "user_charts.json";

// The list under "charts" in stored order, each object without `chart_code`; entries that are
// not objects come back unchanged. An empty list when the file or the list is absent.
Json load_charts_config();
// The file's whole document as the configuration store keeps it, shared and never changed (its
// list may still hold `chart_code`): the same document while the file stays as it was read.
std::shared_ptr<const Json> load_charts_document();
// One version of a chart file as stored, shared and never changed, with its charts by id: what
// a page or an answer reads of one or a few charts without copying the file.
struct StoredCharts {
  std::shared_ptr<const Json> document;  // the file's document, as the configuration store keeps it
  std::vector<const Json*> entries;      // the entries of its list in stored order (may hold `chart_code`)
  // The position of the first object entry of each id, by the id's text form (py::str).
  std::unordered_map<std::string, std::size_t> first_by_id;
  // The position of the first object entry that has no id; entries.size() when every one has.
  std::size_t first_without_id = 0;
  // The positions of the object entries of each `user_id`, by owner_key.
  std::unordered_map<std::string, std::vector<std::size_t>> by_owner;

  // The first object entry whose id has the text form `id`; nullptr when none.
  const Json* find(const std::string& id) const;
  // The object entries whose `user_id` equals `user_id` (as JSON values: 7 and 7.0 alike, 7 and
  // "7" not), in stored order.
  std::vector<const Json*> of_owner(const Json& user_id) const;
  // What two owners equal as JSON values share.
  static std::string owner_key(const Json& user_id);
};
// The index of a chart file's `document`, whose list is under `key` ("charts", "user_charts").
StoredCharts index_stored_charts(std::shared_ptr<const Json> document, const char* key);
// charts_config.json and user_charts.json as stored: the same value while the file stays as it
// was read, built once per version.
std::shared_ptr<const StoredCharts> stored_system_charts();
std::shared_ptr<const StoredCharts> stored_user_charts();
// A stored chart as the loaders give it: a copy without `chart_code`.
Json chart_without_code(const Json& chart);

// Writes the object entries of `charts` (without `chart_code`; others left out; null counts
// as empty). False when the file was not written.
bool save_charts_config(const Json& charts);
// `change` edits the stored list (as load_charts_config gives it); the result is saved as
// save_charts_config saves. A failure thrown by `change` writes nothing and propagates.
bool update_charts_config(const std::function<void(Json& charts)>& change);

// The user charts of all users, or of the one whose `user_id` equals `user_id` (JSON-value
// equality, no conversion), in stored order.
Json load_user_charts(const std::optional<Json>& user_id = std::nullopt);
bool save_user_charts(const Json& user_charts);
bool update_user_charts(const std::function<void(Json& user_charts)>& change);

// dashboards.json and a chart list changed as one: both files written or neither, across crashes
// too (foundation::update_config_files); the chart file is treated as by the updates above.
bool update_dashboards_and_charts_config(const std::function<void(Json& dashboards, Json& charts)>& change);
bool update_dashboards_and_user_charts(const std::function<void(Json& dashboards, Json& user_charts)>& change);
// The first user chart of any owner whose `id` equals `chart_id`; nullopt when none.
std::optional<Json> get_user_chart_by_id(const Json& chart_id);

// The object entries of `charts` whose `enabled` is absent or true, without `chart_code`,
// stably sorted by `order` (999 when absent or not a number).
Json enabled_in_display_order(const Json& charts);
// The same of the stored charts, as the entries themselves (which may hold `chart_code`).
std::vector<const Json*> enabled_in_display_order(const StoredCharts& charts);

// The enabled system charts in display order: without `subject_name` those of every subject; with it, of
// the first subject (stored order) carrying exactly that name, none when no subject does.
Json get_charts(const std::optional<std::string>& subject_name = std::nullopt);
// The entries get_charts copies, in its order, as they are stored in `stored` (which may hold
// `chart_code`): for a page that copies only the few it shows.
std::vector<const Json*> get_chart_entries(const StoredCharts& stored, const std::optional<std::string>& subject_name);

// One {"name", "charts"} entry per subject the current user may see, in stored order, each with
// get_charts of its name (disabled subjects and subjects without charts included; a subject
// without a name gets no chart).
Json get_subjects_menu();
// The same menu, built once per version of the subject and chart stores and per set of rights
// and shared, its charts with only what pages read of them ("id", "title", "subject_id",
// "etl_id", "chart_type"): what a page hands its template without building or copying it.
std::shared_ptr<const Json> shared_subjects_menu();

// The system charts the pages' chart menus list for the current user: the enabled system charts
// in display order, less the charts of subjects the user may not see, each id once (its first
// chart in that order), each as {id, title, subject_id, etl_id, chart_type} (the members it has of
// those). Built once per version of charts_config.json and set of rights, and shared.
struct ChartMenu {
  std::shared_ptr<const Json> document;  // the chart file's document the menu was built from
  std::string rights;                    // the rights it was built for ("" for every subject)
  std::shared_ptr<const Json> entries;   // the menu's list
  // Per entry of the list: its title (when a text) and its id's text form, lower-cased, which a
  // search of the menu looks in.
  std::vector<std::pair<std::string, std::string>> search;
  // The place of each entry by its id's text form (py::str), and the places of the entries that
  // have an id (not null), in order: what a pick list lists.
  std::unordered_map<std::string, std::size_t> by_id;
  std::vector<std::size_t> with_id;
};
std::shared_ptr<const ChartMenu> shared_chart_menu();

}  // namespace vx::subjects
