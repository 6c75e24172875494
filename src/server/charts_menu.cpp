// The chart menu's list of system charts, from the subjects area's chart store.
#include "server/charts_menu.h"

#include "data/subjects/chart_store.h"
#include "data/subjects/subject_access.h"
#include "platform/py/str.h"

namespace vx::server {

using vx::json::Json;

Json enabled_charts_in_order(const Json& config) {
  if (!config.is_object()) return Json::array();
  auto charts = config.find("charts");
  return charts == config.end() ? Json::array() : subjects::enabled_in_display_order(*charts);
}

Json get_charts() {
  // The menu names only charts the user may open: those of no subject or of an allowed one.
  const AllowedSubjectIds allowed = subjects::get_allowed_subject_ids();
  Json shown = Json::array();
  for (const Json& chart : subjects::get_charts()) {
    const auto subject_id = chart.is_object() ? chart.find("subject_id") : chart.end();
    if (!allowed.restricted || !chart.is_object() || subject_id == chart.end() || !py::truthy(*subject_id) ||
        subjects::is_subject_allowed(allowed, *subject_id))
      shown.push_back(chart);
  }
  return shown;
}

}  // namespace vx::server
