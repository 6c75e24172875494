// The insight endpoints. Dashboards are found by the text form of their id; one the caller may
// not see is answered exactly like a missing one.
#include "ai/insights/routes.h"

#include "ai/insights/insight_generation.h"
#include "ai/insights/monitoring_policy.h"
#include "app/common/request_helpers.h"
#include "app/foundation/failure_text.h"
#include "app/foundation/languages.h"
#include "app/users/current_user.h"
#include "app/users/route_guard.h"
#include "dashboards/api/dashboard_records.h"
#include "dashboards/api/visibility.h"
#include "data/dashboard_store/dashboard_store.h"
#include "data/subjects/subject_access.h"
#include "platform/log/setup.h"
#include "platform/markdown/markdown.h"
#include "platform/py/datetime.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/web/request.h"
#include "platform/web/response.h"

namespace vx::ai {
namespace {

web::Response unauthorized() { return users::api_signed_out()(); }
web::Response error_answer(const std::string& text, int status) { return web::jsonify({{"error", text}}, status); }
web::Response not_found() { return error_answer(common::tr("dashboard.report_not_found"), 404); }

// The JSON body as an object: an empty-valued body (null, false, 0, "", [], {}) is the empty
// object; any other value that is not an object is refused with 400.
Json body_object(const web::Request& request) {
  const Json& body = request.get_json();
  if (!py::truthy(body)) return Json::object();
  if (!body.is_object()) common::refuse_bad_input(common::tr("limits.body_not_object"));
  return body;
}

// The fallback stands in only for a missing key. A member that is present but null comes back as
// null, so {"layout": null} does not give the empty array and callers still have to check the
// type.
Json member_or(const Json& object, const char* key, Json fallback) {
  auto it = object.find(key);
  return it == object.end() ? std::move(fallback) : *it;
}

// A value of the wrong type is not refused but counts as no mask columns.
Json mask_columns_of(const Json& body) {
  const Json value = member_or(body, "mask_columns_by_etl", Json::object());
  return value.is_object() ? value : Json::object();
}

// An administrator with `view_as_user` set gets the rights of an ordinary reader here, both for
// visibility and for `can_approve`.
bool admin_view(const users::CurrentUser& user) { return user.is_admin() && !user.view_as_user; }

// The subject lookup is handed over as a function, not as its result. A user without an id is
// passed as null.
dashboards::DashboardViewer viewer_of(const users::CurrentUser& user) {
  return {user.id.value_or(nullptr), admin_view(user), subjects::get_allowed_subject_ids};
}

std::string text_form(const Json& value) { return value.is_string() ? value.get<std::string>() : py::str(value); }

// Works on the layout sent in the request and stores nothing. Approval does not take this policy
// back: approve_dashboard_ai_monitoring builds its own from the stored layout.
web::Response prepare_ai_monitoring_policy(web::Request& request) {
  const Json body = body_object(request);
  const Json layout = member_or(body, "layout", Json::array());
  const Json steps = layout.is_array() ? layout : Json::array();
  if (!has_ai_insight_widget(steps))
    return web::jsonify({{"success", true}, {"required", false}, {"policy", nullptr}, {"etl_ids", Json::array()}});
  const Json policy =
      _build_ai_monitoring_policy_from_layout(steps, member_or(body, "mask_identifiers", true), mask_columns_of(body));
  return web::jsonify({{"success", true},
                       {"required", true},
                       {"etl_ids", member_or(policy, "etl_ids", Json::array())},
                       {"policy", policy}});
}

web::Response approve_dashboard_ai_monitoring(web::Request& request) {
  const std::string dashboard_id = text_form(request.view_args["dashboard_id"]);
  // This first read answers 404 for an unknown dashboard before the body is parsed or the store is
  // opened for writing. Its result is not used for the policy, because the dashboard may change
  // before the update below.
  const Json all = dashboards::load_dashboards();
  const Json* found = all.is_array() ? dashboards::find_dashboard(all, dashboard_id) : nullptr;
  if (!found) return not_found();
  const Json body = body_object(request);
  const Json mask = member_or(body, "mask_identifiers", true);
  const Json columns = mask_columns_of(body);
  // The policy covers the layout as stored at the moment of writing, inside the file's lock.
  Json policy;
  // Tells a dashboard that vanished after the first read from a failed write.
  bool present = false;
  const bool saved = dashboards::update_dashboards([&](Json& list) {
    Json* target = list.is_array() ? dashboards::find_dashboard(list, dashboard_id) : nullptr;
    if (!target) return;
    present = true;
    const Json layout = target->contains("layout") ? (*target)["layout"] : Json::array();
    // Kept in the outer variable so that the answer carries exactly the record that was put into
    // the dashboard.
    policy = _build_ai_monitoring_policy_from_layout(layout, mask, columns);
    (*target)["ai_monitoring_policy"] = policy;
  });
  // Must come before the test of `saved`: a vanished dashboard is a 404 whatever the update
  // returned.
  if (!present) return not_found();
  if (!saved) return error_answer(common::tr("common.save_failed"), 500);
  return web::jsonify({{"success", true}, {"policy", policy}});
}

// A query parameter read as a whole number; a value that is not one is refused with 400.
std::int64_t whole_number_arg(const web::MultiDict& args, const char* key, std::int64_t fallback) {
  return common::whole_number_field(args, key).value_or(fallback);
}

// Only "true", in any letter case, turns the statistics on; "1" and "yes" turn them off. Without
// the parameter they are on.
bool stats_flag(const web::MultiDict& args) { return py::lower(args.get("include_stats", "true")) == "true"; }

// The order of the checks matters: bad numbers are refused first, then the caller's right to see
// the dashboard is judged, then its approval. The approval details in the 409 answer therefore
// reach only those who may read the dashboard, and the model is called last.
web::Response get_ai_insights(web::Request& request) {
  const web::MultiDict& args = request.args();
  const std::string dashboard_id = args.get("dashboard_id", "default");
  const std::string insight_type = args.get("insight_type", "summary");
  const std::int64_t max_length = whole_number_arg(args, "max_length", 500);
  const bool include_stats = stats_flag(args);
  const std::int64_t threshold = whole_number_arg(args, "confidence_threshold", 70);
  const users::CurrentUser user = users::current_user();
  const Json all = dashboards::load_dashboards();
  const Json* dashboard = all.is_array() ? dashboards::find_dashboard(all, dashboard_id) : nullptr;
  if (!dashboard || !dashboards::can_read_dashboard(*dashboard, viewer_of(user))) return not_found();

  const Json state = _evaluate_dashboard_ai_monitoring_state(*dashboard);
  // A dashboard without an AI Insight widget needs no approval and passes. Otherwise a missing or
  // outdated approval ends the request here, before any chart is read for the model.
  if (state["required"] == true && state["approved"] != true) {
    const foundation::Translator t = foundation::get_translator();
    const std::string key = state["reason"] == "policy_changed" ? "dashboard.ai_monitoring_approval_required_changed"
                                                                : "dashboard.ai_monitoring_approval_required";
    return web::jsonify({{"error", py::str(t(key))},
                         {"error_code", "AI_MONITORING_APPROVAL_REQUIRED"},
                         {"reason", state["reason"]},
                         {"dashboard_id", dashboard_id},
                         {"etl_ids", member_or(state, "etl_ids", Json::array())},
                         {"can_approve", admin_view(user)},
                         {"policy", member_or(state, "policy", Json::object())}},
                        409);
  }
  Json result = generate_insight_for_dashboard(dashboard_id, insight_type, max_length, include_stats, threshold);
  // Has to precede the lines below, which read `insight` as a string; an error result carries no
  // such member.
  if (result.contains("error")) return web::jsonify(result, 400);
  result["timestamp"] = py::strftime(py::now_local(), "%Y-%m-%dT%H:%M:%S");
  // The widget shows the model's Markdown as HTML without raw HTML or unsafe links.
  result["insight_html"] = markdown::to_html(result["insight"].get<std::string>(), markdown::Mode::untrusted);
  return web::jsonify(result);
}

// The body is read directly rather than through body_object, so null or [] gets the same "missing
// data" answer as a body without a dashboard id or an insight.
web::Response save_dashboard_insight(web::Request& request) {
  const Json& body = request.get_json();
  if (!body.is_object()) return error_answer(common::tr("dashboard_manager.insight_missing_data"), 400);
  const Json dashboard_id = member_or(body, "dashboard_id", nullptr);
  const Json widget_id = member_or(body, "widget_id", nullptr);
  const Json insight = member_or(body, "insight", nullptr);
  if (!py::truthy(dashboard_id) || !py::truthy(insight)) return error_answer(common::tr("dashboard_manager.insight_missing_data"), 400);
  // An insight is text the widget and the reports show as Markdown, a few paragraphs: a longer
  // text is no insight, and every page showing it pays.
  common::check_fields(body, {common::description_field("insight"), common::id_field("dashboard_id"),
                              common::id_field("widget_id")});
  const std::string id = text_form(dashboard_id);
  // Ids become text keys, so widget 7 and "7" share one entry. Without a widget id the insight is
  // stored under "main", and a later save without one replaces it.
  const std::string key = py::truthy(widget_id) ? text_form(widget_id) : "main";
  const users::CurrentUser user = users::current_user();
  const dashboards::DashboardViewer viewer = viewer_of(user);
  const dashboards::DashboardEditor editor = dashboards::dashboard_editor(user);
  // Checked before the store is written, and again under its lock.
  enum class Found { none, read_only, editable };
  // Reading is judged before editing: a dashboard the caller may not see is `none` and answers
  // 404, so a 403 is given only for one the caller can see anyway.
  const auto found = [&](const Json& list) {
    const Json* target = list.is_array() ? dashboards::find_dashboard(list, id) : nullptr;
    if (!target || !dashboards::can_read_dashboard(*target, viewer)) return Found::none;
    return dashboards::may_edit_dashboard(*target, editor) ? Found::editable : Found::read_only;
  };
  // An empty result means the save may go on.
  const auto refused = [&](Found f) -> std::optional<web::Response> {
    if (f == Found::none) return not_found();
    if (f == Found::read_only) return error_answer(common::tr("dashboard_manager.insight_not_editable"), 403);
    return std::nullopt;
  };
  // Refuses the common cases without starting a store update.
  if (auto answer = refused(found(*dashboards::load_dashboards_document()))) return std::move(*answer);
  try {
    Found present = Found::none;
    const bool saved = dashboards::update_dashboards([&](Json& list) {
      // The outcome is judged anew on the list being changed, since rights or the dashboard itself
      // may have changed since the first check. `target` below needs no null test because
      // `editable` implies that the dashboard was found.
      present = found(list);
      if (present != Found::editable) return;
      Json* target = dashboards::find_dashboard(list, id);
      if (!target->contains("saved_insights")) (*target)["saved_insights"] = Json::object();
      Json& saved_insights = (*target)["saved_insights"];
      // Stops the change rather than overwriting a value of another type; the handler below turns
      // it into a 500 answer with this text.
      if (!saved_insights.is_object()) throw std::runtime_error("saved_insights is not an object");
      saved_insights[key] = Json{{"text", insight}, {"timestamp", py::isoformat(py::now_local())}};
    });
    // As in the approval, a refusal found during the update takes precedence over the result of
    // the save.
    if (auto answer = refused(present)) return std::move(*answer);
    if (!saved) return error_answer(common::tr("common.save_failed"), 500);
  } catch (...) {
    const std::string text = foundation::failure_message(std::current_exception(), "Unknown error");
    log::print("Error saving insight: " + text);
    return error_answer(text, 500);
  }
  return web::jsonify({{"success", true}});
}

web::Response get_page_insight(web::Request& request) {
  const web::MultiDict& args = request.args();
  const std::string raw = args.get("chart_ids", "");
  std::vector<std::string> ids;
  std::size_t start = 0;
  // Splits at commas, trims each piece and drops empty ones: "3, 5,,7" gives "3", "5", "7". With
  // "3," the second pass starts at 2, equal to the size, where substr still returns "" and the
  // loop ends for want of a comma. Repeated ids are kept.
  while (start <= raw.size()) {
    const std::size_t comma = raw.find(',', start);
    const std::string piece = py::strip(raw.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!piece.empty()) ids.push_back(piece);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (ids.empty()) return error_answer(common::tr("dashboard_manager.insight_no_chart_ids"), 400);
  const std::string insight_type = args.get("insight_type", "summary");
  const std::int64_t max_length = whole_number_arg(args, "max_length", 500);
  // Chart rights are not checked in this handler; generate_page_insight judges them and sets the
  // status, which is passed on unchanged.
  const PageInsight result = generate_page_insight(ids, insight_type, max_length, stats_flag(args));
  return web::jsonify(result.body, result.status);
}

}  // namespace

// The handlers rely on the access given here: the two policy handlers make no administrator check
// of their own. Saving an insight asks only for a signed-in user, because the right to edit
// depends on the dashboard and is judged inside the handler.
void register_insight_routes(const users::ProvideHandler& provide) {
  const users::Access admin = users::admin_api(unauthorized, users::api_not_admin());
  const users::Access signed_in = users::signed_in_api(unauthorized);
  provide("prepare_ai_monitoring_policy", admin, prepare_ai_monitoring_policy);
  provide("approve_dashboard_ai_monitoring", admin, approve_dashboard_ai_monitoring);
  provide("save_dashboard_insight", signed_in, save_dashboard_insight);
  // Both read chart data from the store: they share the heavy-request slots and time limits.
  provide("get_ai_insights", users::reading_data(signed_in), get_ai_insights);
  provide("get_page_insight", users::reading_data(signed_in), get_page_insight);
}

}  // namespace vx::ai
