// The chart menu's list of system charts, from the subjects area's chart store.
#include "server/charts_menu.h"

#include "app/foundation/kept_by_documents.h"
#include "data/subjects/chart_store.h"
#include "platform/py/str.h"
#include "platform/templates/escape.h"
#include "platform/web/context.h"

#include <string>

namespace vx::server {

using vx::json::Json;

Json enabled_charts_in_order(const Json& config) {
  if (!config.is_object()) return Json::array();
  auto charts = config.find("charts");
  return charts == config.end() ? Json::array() : subjects::enabled_in_display_order(*charts);
}

namespace {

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

}  // namespace

std::shared_ptr<const Json> charts_menu() { return subjects::shared_chart_menu()->entries; }

Json get_charts() { return *charts_menu(); }

std::shared_ptr<const Json> charts_menu_html() {
  // Kept beside the menu it shows: per version of the chart store and set of rights.
  static foundation::KeptByDocuments<Json> kept(64);
  const std::shared_ptr<const subjects::ChartMenu> menu = subjects::shared_chart_menu();
  return kept.get({menu->document}, menu->rights, [&] { return Json(html_of(*menu->entries)); });
}

}  // namespace vx::server
