// The dashboard viewer page: the signed-in user's default dashboard, or the one named in the
// path when the user may see it, with the catalogue entries of the charts its widgets name. The
// page draws nothing itself: the browser fetches each widget's data afterwards. What it reads
// of the stores is shared, not copied: it copies only what it shows.
#pragma once

#include "app/server/wiring_deps.h"
#include "dashboards/api/dashboard_list.h"
#include "data/subjects/chart_store.h"
#include "platform/json/json.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vx::dashboards {

using Json = vx::json::Json;

// What the page reads, so that the rules are tested without the stores.
struct DashboardPageInputs {
  Json user_id;
  bool is_admin_view = false;
  Json display_name;                       // the session's, or null
  std::shared_ptr<const Json> dashboards;  // every stored dashboard
  std::function<std::shared_ptr<const subjects::StoredCharts>()> system_charts;
  std::function<std::shared_ptr<const subjects::StoredCharts>()> user_charts;  // of every user
  std::function<server::AllowedSubjectIds()> allowed_subjects;
  // The AI monitoring state of a dashboard ({"required", "approved", "reason", ...}); unset, the
  // page leaves the question to the AI Insight widgets.
  std::function<Json(const Json& dashboard)> ai_monitoring_state;
};

// The page's switch lists the first kDashboardMenuLinks dashboards the user may see (and the
// shown one); the others are found in the full list, fetched page by page (dashboard_list_page).

// The page's values and the flash message the choice left, if any.
struct DashboardPageView {
  // display_name, all_dashboards (the dashboards the switch lists: the first kDashboardMenuLinks
  // visible ones, then the shown one when it is not among them; id, name, is_default),
  // dashboards_total (how many the user may see), current_dashboard, layout_charts (the
  // catalogue entries of the charts the shown
  // dashboard's widgets and slideshows name, in catalogue order), current_user_id, is_admin,
  // saved_insights (widget id -> {html, timestamp}), ai_insight_waiting (null, or {reason,
  // can_approve} while the dashboard's AI monitoring waits for an approval), may_edit_dashboard
  // (whether the user may change the shown dashboard, as its saves decide)
  Json values;
  enum class Refusal { none, unauthorized, not_found } refusal = Refusal::none;
};

// The dashboard shown when the user may see none: never stored.
Json placeholder_dashboard();

// The chart catalogue a dashboard's widgets refer to: every system chart, then the user's own
// charts (none in the administrator view), as {id: "system_<id>" | "user_<id>", title, etl_id,
// chart_type}, leaving out charts of subjects a restricted user may not see (the stored subject
// id against the allowed ids).
struct ChartCatalogue {
  std::shared_ptr<const subjects::StoredCharts> system;
  std::shared_ptr<const subjects::StoredCharts> user;
  Json user_id;
  bool is_admin_view = false;
  server::AllowedSubjectIds allowed;

  // The entries of `refs` that the catalogue holds, each once, in catalogue order.
  Json entries_of(const std::vector<std::string>& refs) const;
};

DashboardPageView dashboard_page_view(const DashboardPageInputs& in, const std::optional<std::string>& dashboard_id);

// Page `page` (from 1; past the last, the last) of the dashboards the user may see, in the
// switch's order, less those whose name and id do not hold `query` (compared lower-cased; an
// empty query holds every one): {dashboards: [{id, name, is_default}], total (of those found),
// page, pages, per_page}.
Json dashboard_list_page(const DashboardPageInputs& in, const std::string& query, std::int64_t page);

}  // namespace vx::dashboards
