// The dashboard viewer page: the signed-in user's default dashboard, or the one named in the
// path when the user may see it, with the catalogue of charts its widgets may show. The page
// draws nothing itself: the browser fetches each widget's data afterwards.
#pragma once

#include "app/server/wiring_deps.h"
#include "platform/json/json.h"

#include <functional>
#include <optional>
#include <string>

namespace vx::dashboards {

using Json = vx::json::Json;

// What the page reads, so that the rules are tested without the stores.
struct DashboardPageInputs {
  Json user_id;
  bool is_admin_view = false;
  Json display_name;  // the session's, or null
  Json dashboards;    // every stored dashboard
  std::function<Json()> system_charts;
  std::function<Json()> own_user_charts;
  std::function<server::AllowedSubjectIds()> allowed_subjects;
  std::function<Json()> subjects_menu;
};

// The page's values and the flash message the choice left, if any.
struct DashboardPageView {
  Json values;  // display_name, subjects_menu, all_dashboards, current_dashboard, all_charts,
                // current_user_id, is_admin, saved_insights (widget id -> {html, timestamp})
  enum class Refusal { none, unauthorized, not_found } refusal = Refusal::none;
};

// The dashboard shown when the user may see none: never stored.
Json placeholder_dashboard();

// The chart catalogue of the page: every system chart, then the user's own charts (none in the
// administrator view), as {id: "system_<id>" | "user_<id>", title, etl_id}, leaving out charts
// of subjects a restricted user may not see (the stored subject id against the allowed ids).
Json dashboard_chart_catalogue(const Json& system_charts, const Json& user_charts,
                               const server::AllowedSubjectIds& allowed);

DashboardPageView dashboard_page_view(const DashboardPageInputs& in, const std::optional<std::string>& dashboard_id);

}  // namespace vx::dashboards
