// The chart list and the two chart wizard pages.
#include "charts/manage/chart_pages.h"

#include "app/common/request_helpers.h"
#include "app/foundation/languages.h"
#include "app/users/current_user.h"
#include "charts/manage/metric_spec_request.h"
#include "data/dashboard_store/chart_usage.h"
#include "data/dashboard_store/dashboard_store.h"
#include "data/subjects/chart_store.h"
#include "data/subjects/subject_access.h"
#include "data/subjects/subject_store.h"
#include "platform/json/members.h"
#include "platform/py/errors.h"
#include "platform/py/numbers.h"
#include "platform/py/str.h"
#include "platform/text/replace.h"
#include "platform/web/context.h"

#include <algorithm>
#include <vector>

namespace vx::charts {
namespace {

using json::member_or_null;

double order_key(const Json& chart) {
  const Json& order = member_or_null(chart, "order");
  return order.is_number() ? order.get<double>() : 999.0;
}

// Sorted in place: the list is the caller's own copy of the stored one.
Json in_display_order(Json charts) {
  if (!charts.is_array()) return Json::array();
  Json::array_t& list = charts.get_ref<Json::array_t&>();
  std::stable_sort(list.begin(), list.end(), [](const Json& a, const Json& b) { return order_key(a) < order_key(b); });
  return charts;
}

bool all_digits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

std::string joined(const Json& names) {
  std::string out;
  for (const Json& name : names) out += (out.empty() ? "" : ", ") + py::str(name);
  return out;
}

// What the wizard's script needs of the subjects: ids, names and the datasets that have a
// store table.
Json wizard_subjects(const Json& subjects) {
  Json out = Json::array();
  for (const Json& subject : subjects) {
    if (!subject.is_object()) continue;
    Json datasets = Json::array();
    const Json& etls = member_or_null(subject, "etl");
    if (etls.is_array())
      for (const Json& etl : etls) {
        if (!etl.is_object() || !py::truthy(member_or_null(etl, "duckdb_table"))) continue;
        datasets.push_back(
            {{"id", member_or_null(etl, "id")},
             // The label (source and name) where the record has one: datasets of one name stay apart.
             {"name", py::truthy(member_or_null(etl, "label")) ? member_or_null(etl, "label") : member_or_null(etl, "name")},
             {"row_count", member_or_null(etl, "row_count")}});
      }
    out.push_back({{"id", member_or_null(subject, "id")},
                   {"name", member_or_null(subject, "name")},
                   {"enabled", subject.contains("enabled") ? py::truthy(subject["enabled"]) : true},
                   {"datasets", std::move(datasets)}});
  }
  return out;
}

}  // namespace

Json manage_charts_context(const std::string& subject_id, const std::string& usage) {
  Json charts = in_display_order(subjects::load_charts_config());
  const Json subjects = subjects::load_subjects();
  const Json usage_map = dashboards::_build_chart_dashboard_usage_map(dashboards::load_dashboards());

  Json filter_subject_id = subject_id;
  if (all_digits(subject_id)) {
    filter_subject_id = py::parse_int(subject_id);
    Json kept = Json::array();
    for (Json& chart : charts)
      if (member_or_null(chart, "subject_id") == filter_subject_id) kept.push_back(std::move(chart));
    charts = std::move(kept);
  }

  const foundation::Translator t = foundation::get_translator();
  const Json tooltip_template = t("manage_charts.used_in_dashboard_tooltip");
  Json listed = Json::array();
  for (Json& chart : charts) {
    if (!chart.is_object()) continue;
    const Json& id = member_or_null(chart, "id");
    auto found = id.is_null() ? usage_map.end() : usage_map.find(py::str(id));
    const Json names = found != usage_map.end() ? *found : Json::array();
    const bool in_use = !names.empty();
    if (usage == "in_use" && !in_use) continue;
    if (usage == "not_in_use" && in_use) continue;
    chart["is_in_use"] = in_use;
    chart["usage_dashboard_names"] = names;
    const bool metric = member_or_null(chart, "metric_spec").is_object();
    chart["definition_kind"] = metric ? "metric" : "empty";
    chart["definition_label"] = t(metric ? "manage_charts.definition_metric" : "manage_charts.definition_unknown");
    chart["definition_badge_class"] = metric ? "bg-primary" : "bg-light text-dark border";
    std::string tooltip;
    if (in_use && tooltip_template.is_string()) {
      tooltip = tooltip_template.get<std::string>();
      vx::text::replace_all_in(tooltip, "{dashboards}", joined(names));
    }
    chart["usage_tooltip"] = tooltip;
    listed.push_back(std::move(chart));
  }

  Json subject_names = Json::object();
  for (const Json& subject : subjects)
    if (subject.is_object() && subject.contains("id")) subject_names[py::str(subject["id"])] = member_or_null(subject, "name");
  return {{"charts", std::move(listed)},
          {"subjects", subjects},
          {"filter_subject_id", filter_subject_id},
          {"filter_usage", usage},
          {"subject_names", std::move(subject_names)}};
}

Json chart_wizard_context(const std::optional<std::string>& edit_chart_id) {
  const Json subjects = subjects::load_subjects();
  Json edit_chart;
  if (edit_chart_id && !edit_chart_id->empty()) {
    for (const Json& chart : subjects::load_charts_config()) {
      const Json& id = member_or_null(chart, "id");
      if (id.is_null() || py::str(id) != *edit_chart_id) continue;
      edit_chart = chart;
      if (py::truthy(member_or_null(chart, "subject_id"))) {
        edit_chart = _prepare_chart_for_wizard_edit(chart);
        for (const Json& subject : subjects)
          if (subject.is_object() && subject.contains("id") && subject["id"] == edit_chart["subject_id"]) {
            edit_chart["subject_name"] = member_or_null(subject, "name");
            break;
          }
      }
      break;
    }
  }
  return {{"subjects", subjects},
          {"edit_chart", edit_chart},
          {"wizard_data", {{"subjects", wizard_subjects(subjects)}, {"edit_chart", edit_chart}}}};
}

Json chart_wizard_single_context(const std::optional<std::string>& edit_chart_id) {
  const users::CurrentUser user = users::current_user();
  const Json subjects = subjects::get_allowed_subjects();
  const Json user_id = user.id.value_or(Json());
  Json edit_chart;
  if (edit_chart_id && !edit_chart_id->empty()) {
    const Json charts = subjects::load_user_charts();
    if (!charts.empty()) {
      // An id that is not a whole number names no chart: 400 naming the argument.
      std::int64_t wanted = 0;
      try {
        wanted = py::parse_int(*edit_chart_id);
      } catch (const py::Error&) {
        common::refuse_not_a_number("edit_chart_id");
      }
      for (const Json& chart : charts) {
        if (!chart.is_object() || member_or_null(chart, "id") != Json(wanted) || !chart.contains("user_id") ||
            chart["user_id"] != user_id)
          continue;
        edit_chart = _prepare_chart_for_wizard_edit(chart);
        break;
      }
    }
  }
  const web::Session& session = web::current_session();
  return {{"subjects", subjects},
          {"edit_chart", edit_chart},
          {"subjects_menu", subjects::get_subjects_menu()},
          {"selected_subject", session.get("selected_subject")},
          {"display_name", user.display_name.value_or(Json("Firma"))},
          {"wizard_data", {{"subjects", wizard_subjects(subjects)}, {"edit_chart", edit_chart}}}};
}

}  // namespace vx::charts
