// Which stored dashboards a signed-in user may see: an administrator in the administrator view
// every one; anyone else their own dashboards (owner by text form) and the shared dashboards
// (without owner) of the subjects they may see, by the system's one subject access rule. A
// user without a user record is allowed no subject and so sees their own dashboards only.
#pragma once

#include "app/server/wiring_deps.h"
#include "platform/json/json.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vx::dashboards {

using Json = vx::json::Json;

// The viewer a rule is applied for: the session's user id and view, and a way to ask the
// subject access rule (called only when a shared dashboard must be judged).
struct DashboardViewer {
  Json user_id;
  bool is_admin_view = false;
  std::function<server::AllowedSubjectIds()> allowed_subjects;
};

// Whether `dashboard` is the viewer's own (its `owner_user_id` has the user id's text form).
bool is_own_dashboard(const Json& dashboard, const Json& user_id);
// Whether `dashboard` has no owner.
bool is_shared_dashboard(const Json& dashboard);

// The dashboards the viewer may see: templates left out unless `include_templates`; in the
// administrator view the rest in stored order; otherwise the own ones in stored order, then the
// shared ones of allowed subjects in stored order. The records themselves, unchanged.
Json filter_dashboards_for_user(const Json& dashboards_raw, const DashboardViewer& viewer, bool include_templates);
// The same as the stored records themselves, not copies.
std::vector<const Json*> visible_dashboards(const Json& dashboards_raw, const DashboardViewer& viewer,
                                            bool include_templates);

// What the rule needs of a stored list, found once: the records by owner (text form of
// `owner_user_id`) and the shared ones, each in stored order.
struct DashboardsByOwner {
  std::shared_ptr<const Json> document;  // the list the pointers point into
  std::vector<const Json*> every;        // every record, stored order
  std::vector<bool> is_template;         // per record of `every`
  std::unordered_map<std::string, std::vector<std::size_t>> owned;  // owner -> places in `every`
  std::vector<std::size_t> shared;       // places of the records without owner
};
DashboardsByOwner index_dashboards(std::shared_ptr<const Json> dashboards);
// visible_dashboards of the stored list `dashboards` (the shared document of the dashboard
// store): its index is built once per document and kept, so that a user's list costs what the
// user sees.
std::vector<const Json*> visible_dashboards(const std::shared_ptr<const Json>& dashboards, const DashboardViewer& viewer,
                                            bool include_templates);

// The single-dashboard rule: administrator view, own dashboard, or a shared dashboard of an
// allowed subject. Templates are read under the same rule.
bool can_read_dashboard(const Json& dashboard, const DashboardViewer& viewer);

// The first dashboard whose id has the text form of `dashboard_id`; nullptr when none.
const Json* find_dashboard(const Json& dashboards, const std::string& dashboard_id);
Json* find_dashboard(Json& dashboards, const std::string& dashboard_id);

// Whether `dashboard`'s id has the text form `dashboard_id` (an absent or null id never does).
bool has_dashboard_id(const Json& dashboard, const std::string& dashboard_id);

}  // namespace vx::dashboards
