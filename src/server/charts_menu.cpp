// The chart menu's list of system charts, from the subjects area's chart store.
#include "server/charts_menu.h"

#include "app/foundation/kept_by_documents.h"
#include "data/subjects/chart_store.h"
#include "data/subjects/subject_access.h"
#include "platform/py/str.h"
#include "platform/templates/escape.h"
#include "platform/web/context.h"

#include <string>
#include <unordered_set>

namespace vx::server {

using vx::json::Json;

Json enabled_charts_in_order(const Json& config) {
  if (!config.is_object()) return Json::array();
  auto charts = config.find("charts");
  return charts == config.end() ? Json::array() : subjects::enabled_in_display_order(*charts);
}

namespace {

struct Menu {
  std::shared_ptr<const Json> entries;
  std::shared_ptr<const Json> html;
};

// The menu of the stored charts for a user of the rights `allowed`.
Json entries_of(const subjects::StoredCharts& stored, const AllowedSubjectIds& allowed) {
  Json shown = Json::array();
  std::unordered_set<std::string> listed;
  for (const Json* chart : subjects::enabled_in_display_order(stored)) {
    // The menu names only charts the user may open: those of no subject or of an allowed one.
    const auto subject_id = chart->find("subject_id");
    if (allowed.restricted && subject_id != chart->end() && py::truthy(*subject_id) &&
        !subjects::is_subject_allowed(allowed, *subject_id))
      continue;
    // A store that holds one id twice links it once: both links would open the first chart.
    const auto id = chart->find("id");
    if (id != chart->end() && !listed.insert(py::str(*id)).second) continue;
    Json entry = Json::object();
    for (const char* key : {"id", "title", "subject_id", "etl_id", "chart_type"})
      if (auto member = chart->find(key); member != chart->end()) entry[key] = *member;
    shown.push_back(std::move(entry));
  }
  return shown;
}

// Each of the first charts with an integer id as one item of the menu's list: a page shell that
// costs the same however many charts are stored.
std::string html_of(const Json& entries) {
  std::string out;
  std::size_t links = 0;
  for (const Json& chart : entries) {
    const auto id = chart.find("id");
    if (id == chart.end() || !id->is_number_integer()) continue;
    if (links++ == kChartMenuLinks) break;
    const auto title = chart.find("title");
    const Json& name = title != chart.end() && py::truthy(*title) ? *title : *id;
    out += "\n              <li><a class=\"dropdown-item\" href=\"";
    templates::append_escaped(out, web::url_for("chart_detail", Json{{"chart_id", *id}}));
    out += "\"><i class=\"bi bi-graph-up\"></i> ";
    templates::append_escaped(out, name.is_string() ? name.get_ref<const std::string&>() : py::str(name));
    out += "</a></li>";
  }
  return out;
}

std::shared_ptr<const Menu> menu() {
  // One menu per set of rights in use; past 64 of them the kept ones start over.
  static foundation::KeptByDocuments<Menu> kept(64);
  // The chart store hands out the same stored charts while the file is unchanged, and new ones
  // after any change (or on every read while a change is too recent to be told apart).
  const std::shared_ptr<const subjects::StoredCharts> stored = subjects::stored_system_charts();
  const AllowedSubjectIds allowed = subjects::get_allowed_subject_ids();
  const std::string rights = allowed.restricted ? allowed.ids.dump() : std::string();
  return kept.get({stored->document}, rights, [&] {
    auto entries = std::make_shared<const Json>(entries_of(*stored, allowed));
    return Menu{entries, std::make_shared<const Json>(html_of(*entries))};
  });
}

}  // namespace

std::shared_ptr<const Json> charts_menu() { return menu()->entries; }

Json get_charts() { return *charts_menu(); }

std::shared_ptr<const Json> charts_menu_html() { return menu()->html; }

}  // namespace vx::server
