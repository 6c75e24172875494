// Dashboard records as creation and update make them from the designer's JSON body: the layout
// cleaned against the chart catalog, the interaction matrix against that layout, the numeric
// settings converted, and the administrator-only keys kept from everyone else. One dashboard is
// the default: marking one clears the mark on every other.
#pragma once

#include "dashboards/api/layout_sanitiser.h"
#include "platform/json/json.h"

#include <cstdint>

namespace vx::users {
struct CurrentUser;
}

namespace vx::dashboards {

using Json = vx::json::Json;

// Who writes: administrator rights need the administrator view; the AI monitoring policy needs
// only the role.
struct DashboardEditor {
  Json user_id;
  bool is_admin_view = false;
  bool has_admin_role = false;
};

inline constexpr std::int64_t kDefaultLoadConcurrency = 4;

// `value` as a whole number (0 when it has none) and as a load concurrency (4 when it has none,
// then kept within 1..8).
std::int64_t refresh_interval_of(const Json* value);
std::int64_t load_concurrency_of(const Json* value);

// The record of a new dashboard: {id, name, subject_id, is_default, is_template, refresh_interval,
// load_concurrency, css, css_preset, layout, interaction_matrix, ai_monitoring_policy}, and
// `owner_user_id` last, with both flags false, for anyone outside the administrator view. The
// id is the body's id as text, or a new UUID when that is empty or an id of `dashboards`.
Json new_dashboard_record(const Json& body, const Json& chart_catalog, const DashboardEditor& editor,
                          const Json& dashboards, const DatasetCheck& readable_dataset = {});

// Applies an update body to a stored record in place: keys the body lacks keep the stored value,
// the numeric settings are converted again, and the layout (the body's, else the stored one) is
// cleaned again with its matrix. Keys the record lacked are added at its end.
void apply_dashboard_update(Json& record, const Json& body, const Json& chart_catalog, const DashboardEditor& editor,
                            const DatasetCheck& readable_dataset = {});

// The texts and ids a dashboard stores, each of its JSON type and within its bound: id,
// subject_id, name, intro_text, css, css_preset and the widgets' titles. A save or an import
// holding anything else is refused with 400 naming the field (common::check_fields).
void check_dashboard_fields(const Json& dashboard);

// The signed-in user as an editor.
DashboardEditor dashboard_editor(const users::CurrentUser& user);

// Whether an editor may change `record`: administrators any dashboard, others their own.
bool may_edit_dashboard(const Json& record, const DashboardEditor& editor);

// Clears `is_default` (to false) on every dashboard of `dashboards` but `keep`.
void clear_other_defaults(Json& dashboards, const Json* keep);

}  // namespace vx::dashboards
