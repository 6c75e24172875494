// Dashboard records from the designer's bodies.
#include "dashboards/api/dashboard_records.h"

#include "app/common/request_helpers.h"
#include "app/users/current_user.h"

#include "dashboards/api/interaction_matrix.h"
#include "dashboards/api/layout_sanitiser.h"
#include "dashboards/api/visibility.h"
#include "dashboards/api/widget_values.h"
#include "platform/os/random.h"

#include <algorithm>

namespace vx::dashboards {
namespace {

// Builds new dashboard records and updates stored ones from a request body, within the rights held
// in a DashboardEditor. Both paths clean the layout first and then normalise the interaction
// matrix against the widget ids left in it, so that order must stay. Neither path checks field
// types, asks whether the editor may change the record, or clears other default marks:
// check_dashboard_fields, may_edit_dashboard and clear_other_defaults are separate calls for the
// caller to make.
Json value_or(const Json& object, const char* key, Json fallback) {
  const Json* value = member(object, key);
  return value ? *value : std::move(fallback);
}

// The matrix of `source` normalised against the widget ids of `layout`.
Json matrix_for(const Json* source, const Json& layout) {
  return _normalize_interaction_matrix(source ? *source : Json::object(), layout_widget_ids(layout));
}

}  // namespace

std::int64_t refresh_interval_of(const Json* value) { return _to_int(value, 0); }

std::int64_t load_concurrency_of(const Json* value) {
  // The default applies before the clamp: a missing value gives 4, while 20 becomes 8 and -3
  // becomes 1.
  return std::clamp<std::int64_t>(_to_int(value, kDefaultLoadConcurrency), 1, 8);
}

Json new_dashboard_record(const Json& body, const Json& chart_catalog, const DashboardEditor& editor,
                          const Json& dashboards, const DatasetCheck& readable_dataset) {
  const Json* body_layout = member(body, "layout");
  Json layout = _sanitize_layout(body_layout ? *body_layout : Json::array(), chart_catalog, readable_dataset);

  const Json* id = member(body, "id");
  std::string id_text_form = is_empty(id) ? std::string() : text_form(*id);
  // A body copied from a stored dashboard still carries that one's id; the fresh UUID keeps two
  // records from sharing it.
  if (id_text_form.empty() || find_dashboard(dashboards, id_text_form)) id_text_form = vx::os::uuid4();

  Json record = Json::object();
  record["id"] = id_text_form;
  record["name"] = value_or(body, "name", nullptr);
  record["subject_id"] = value_or(body, "subject_id", nullptr);
  record["is_default"] = value_or(body, "is_default", false);
  record["is_template"] = value_or(body, "is_template", false);
  record["refresh_interval"] = refresh_interval_of(member(body, "refresh_interval"));
  record["load_concurrency"] = load_concurrency_of(member(body, "load_concurrency"));
  record["css"] = value_or(body, "css", "");
  record["css_preset"] = value_or(body, "css_preset", "manual");
  // The matrix is worked out before the next line moves the layout away, since it needs the
  // layout's widget ids.
  Json matrix = matrix_for(member(body, "interaction_matrix"), layout);
  record["layout"] = std::move(layout);
  record["interaction_matrix"] = std::move(matrix);
  const Json* policy = member(body, "ai_monitoring_policy");
  // The key is written for everyone, as null when the editor lacks the role or the policy is no
  // object.
  record["ai_monitoring_policy"] = editor.has_admin_role && policy && policy->is_object() ? *policy : Json(nullptr);
  // Overwrites the flags copied from the body above, so this must stay after them. A record made
  // in the administrator view gets no owner_user_id.
  if (!editor.is_admin_view) {
    record["owner_user_id"] = editor.user_id;
    record["is_default"] = false;
    record["is_template"] = false;
  }
  return record;
}

void check_dashboard_fields(const Json& dashboard) {
  common::check_fields(dashboard, {common::id_field("id"), common::id_field("subject_id"), common::name_field("name"),
                                   common::description_field("intro_text"), common::text_field("css"),
                                   common::text_field("css_preset")});
  if (const Json* layout = member(dashboard, "layout"); layout && layout->is_array())
    for (const Json& widget : *layout) common::check_fields(widget, {common::name_field("data-custom-title")});
}

DashboardEditor dashboard_editor(const users::CurrentUser& user) {
  // An administrator viewing as a user loses is_admin_view but keeps has_admin_role: such an
  // editor can change only their own dashboards, yet may still set the AI monitoring policy.
  return {user.id.value_or(nullptr), user.is_admin() && !user.view_as_user, user.is_admin()};
}

bool may_edit_dashboard(const Json& record, const DashboardEditor& editor) {
  return editor.is_admin_view || is_own_dashboard(record, editor.user_id);
}

void apply_dashboard_update(Json& record, const Json& body, const Json& chart_catalog, const DashboardEditor& editor,
                            const DatasetCheck& readable_dataset) {
  if (const Json* name = member(body, "name")) record["name"] = *name;
  // Outside the administrator view these three keys of the body are ignored without an error and
  // the stored values stay untouched.
  if (editor.is_admin_view) {
    record["subject_id"] = value_or(body, "subject_id", value_or(record, "subject_id", nullptr));
    record["is_default"] = value_or(body, "is_default", value_or(record, "is_default", nullptr));
    record["is_template"] = value_or(body, "is_template", value_or(record, "is_template", false));
  }
  const Json* refresh = member(body, "refresh_interval");
  record["refresh_interval"] = refresh_interval_of(refresh ? refresh : member(record, "refresh_interval"));
  const Json* concurrency = member(body, "load_concurrency");
  // The stored value goes through the same conversion, so a record holding 20 is brought down to 8
  // even by an update that does not mention it.
  record["load_concurrency"] = load_concurrency_of(concurrency ? concurrency : member(record, "load_concurrency"));
  record["css"] = value_or(body, "css", value_or(record, "css", ""));
  record["css_preset"] = value_or(body, "css_preset", value_or(record, "css_preset", "manual"));

  const Json* body_layout = member(body, "layout");
  const Json* source_layout = body_layout ? body_layout : member(record, "layout");
  // The stored layout is cleaned again even when the body brings none, so an update that only
  // renames can still change it if the catalog or the readable datasets have changed.
  record["layout"] = _sanitize_layout(source_layout ? *source_layout : Json::array(), chart_catalog, readable_dataset);
  const Json* body_matrix = member(body, "interaction_matrix");
  // The new layout is already in the record, so a stored matrix is fitted to the widgets that
  // remain. The result is held in a local because its source may be the very entry replaced next.
  Json matrix = matrix_for(body_matrix ? body_matrix : member(record, "interaction_matrix"), record["layout"]);
  record["interaction_matrix"] = std::move(matrix);

  // A body without the key leaves the stored policy alone; one with a value that is no object
  // resets it to null.
  if (editor.has_admin_role)
    if (const Json* policy = member(body, "ai_monitoring_policy"))
      record["ai_monitoring_policy"] = policy->is_object() ? *policy : Json(nullptr);
}

void clear_other_defaults(Json& dashboards, const Json* keep) {
  if (!dashboards.is_array()) return;
  // The record to keep is recognised by address, not by id, so keep must point at an element of
  // this same array; a copy would lose its mark too. A null keep clears the mark on every record.
  for (Json& dashboard : dashboards)
    if (&dashboard != keep && dashboard.is_object()) dashboard["is_default"] = false;
}

}  // namespace vx::dashboards
