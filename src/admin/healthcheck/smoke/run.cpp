// The smoke run and its command line.
#include "admin/healthcheck/smoke/run.h"

#include "data/subjects/fixture_dataset.h"
#include "admin/healthcheck/report_helpers.h"
#include "admin/healthcheck/runtime/runtime.h"
#include "admin/healthcheck/smoke/client.h"
#include "admin/healthcheck/smoke/messages.h"
#include "app/users/current_user.h"
#include "app/users/user_store.h"
#include "platform/cli/options.h"
#include "platform/log/setup.h"
#include "platform/os/random.h"
#include "platform/py/str.h"
#include "platform/web/url.h"

#include <iostream>
#include <sstream>

namespace vx::admin {

namespace {

// A chart id, dashboard id or favourite reference that counts as given: not null, 0 or "".
bool present(const Json& v) { return vx::py::truthy(v); }

// The payload's text member when it is a non-empty text (any other non-empty value in its text
// form), else `fallback`.
std::string detail_or(const Json& payload, const std::string& key, const std::string& fallback) {
  // The payload can be a list or a plain value, in which no member can be looked up.
  if (!payload.is_object()) return fallback;
  const auto it = payload.find(key);
  if (it == payload.end() || !vx::py::truthy(*it)) return fallback;
  // The steps pass their fallback without regard to the outcome, so a step that passed can also
  // carry a detail such as "chart_id_missing". Whether it passed is told by its ok value alone.
  return id_text(*it);
}

// A missing member, a null member and a value that is no object all give null, so the checks below
// can chain lookups without testing each answer's shape first. The result is a copy and outlives
// the payload.
Json member_or_null(const Json& object, const std::string& key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? Json(nullptr) : *it;
}

bool payload_flag(const Json& payload, const std::string& key) { return vx::py::truthy(member_or_null(payload, key)); }

// Gathers what the steps of one run share. The client, arguments and output are references to
// objects of run_smoke, so a Walk must not outlive that call. The steps and failures grow through
// step; resolve_subject also adds a failure directly.
struct Walk {
  web::TestClient& client;
  const SmokeRunArgs& args;
  const SmokeOutput& out;
  Json steps = Json::array();
  std::vector<std::string> failures;

  void step(const std::string& id, const std::string& category, bool ok, std::optional<int> status, std::int64_t elapsed,
            const std::string& detail, const StepExtras& extras = {}) {
    _append_step(steps, failures, id, category, ok, status, elapsed, detail, extras, out);
  }
};

// Writes the session directly instead of going through a login request. It must run before the
// first request, since the client's later requests carry this session. The id and the role come
// from the arguments, not from the stored user.
void sign_in(web::TestClient& client, const SmokeRunArgs& args) {
  const Json users = users::load_users();
  // A user code that is not in the store is no error: the record is then empty, and the code
  // itself serves as both names.
  Json record = users.is_object() && users.contains(args.user_code) ? users[args.user_code] : Json::object();
  if (!record.is_object()) record = Json::object();
  // Only a missing member falls back to the code; a stored null is handed on as null.
  const Json display_name = record.contains("display_name") ? record["display_name"] : Json(args.user_code);
  const Json customer_name = record.contains("customer_name") ? record["customer_name"] : Json(args.user_code);
  client.session_transaction([&](web::Session& session) {
    users::start_user_session(session, {.id = args.user_id,
                                        .code = args.user_code,
                                        .customer_name = customer_name,
                                        .role = args.role,
                                        .display_name = display_name});
    // The session gets the same language that selects the prompts and titles, so the pages and the
    // chat requests of one run agree.
    users::set_session_language(session, args.lang);
  });
}

// The subject record of the run: the subjects list's entry, else the fixture's virtual subject.
std::string resolve_subject(Walk& walk) {
  web::TestResponse response = walk.client.get("/api/subjects");
  // Stays an empty list when the answer does not parse, because the assignment is then never made;
  // the search below simply finds nothing. The status of the answer is not looked at.
  Json subjects = Json::array();
  try {
    subjects = vx::json::loads(response.body());
  } catch (const std::exception&) {
  }
  // Ids are compared as text, so subject 7 matches a record whose id is 7 or "7".
  const std::string wanted = std::to_string(walk.args.subject_id);
  std::optional<Json> subject;
  if (subjects.is_array()) {
    for (const auto& record : subjects) {
      if (record.is_object() && record.contains("id") && id_text(record["id"]) == wanted) {
        subject = record;
        break;
      }
    }
  }
  // The subjects list has priority. The virtual subject is asked for only when the list lacks the
  // id and the id is the fixture's.
  if (!subject && is_health_check_fixture_subject(Json(walk.args.subject_id)))
    subject = get_health_check_fixture_subject(&local_fixture_store(), true);
  // This adds a failure without a step, so the number of failed checks can be one higher than the
  // number of failed steps. The run still goes on, with an empty subject name. For the fixture's
  // own id a miss is not recorded.
  if (!subject && wanted != std::to_string(HEALTH_CHECK_FIXTURE_SUBJECT_ID))
    walk.failures.push_back("subject_not_found:" + wanted);
  if (!subject) return "";
  const Json name = member_or_null(*subject, "name");
  return name.is_null() ? "" : id_text(name);
}

}  // namespace

Json run_smoke(const SmokeRunArgs& args, const SmokeOutput& out, web::App* app) {
  // Without a given application the one of the suite's runtime is used, so that runtime must be
  // set up before such a call.
  web::App& application = app ? *app : *suite_runtime().APP_MAIN;
  web::TestClient client(application);
  // Has to precede resolve_subject, whose request already needs the signed-in session.
  sign_in(client, args);
  Walk walk{client, args, out};
  const std::string& lang = args.lang;
  const std::string subject_name = resolve_subject(walk);
  // What the run stores is named for this run alone, so that runs at the same time (and the
  // people using the server meanwhile) never find each other's chart or dashboard by its name.
  const std::string run_mark = " [" + os::random_hex(6) + "]";
  // The page checks below search the HTML for this exact text. It holds no character that HTML
  // escapes, such as "&" or "<", so it can be found as it stands.
  const std::string title = _msg(lang, "title") + run_mark;
  const std::string dashboard_title = _msg(lang, "dashboard_title") + run_mark;

  // For these nine only the status counts; the content of pages such as the dashboard is checked
  // further down, once the run has made something to show.
  static const std::pair<const char*, const char*> route_checks[] = {
      {"chart_wizard_page", "/chart_wizard"},
      {"chart_wizard_single_page", "/chart_wizard_single"},
      {"manage_charts_page", "/manage_charts"},
      {"dashboard_page", "/dashboard"},
      {"dashboard_manager_page", "/dashboard_manager"},
      {"subjects_api", "/api/subjects"},
      {"etls_api", "/api/etls"},
      {"all_charts_api", "/api/all_charts"},
      {"dashboards_api", "/api/dashboards?include_templates=1"},
  };
  for (const auto& [id, path] : route_checks) {
    const auto page = fetch_page(client, path);
    // A failed route is recorded and the walk continues, so one broken page does not hide the
    // state of the others.
    walk.step(id, "route", page.status_code == 200, page.status_code, page.elapsed_ms,
              "status=" + std::to_string(page.status_code));
  }

  // The wizard's create request; the built-in specification when the answer gives no line chart.
  const std::string& create_prompt = _msg(lang, "create_prompt");
  const auto create_result = post_chat(client, create_prompt, args.subject_id, args.etl_id);
  // An absent or empty specification becomes {}. A non-empty value of another type passes this
  // line and is caught by the validity check that follows.
  Json create_metric_spec = create_result.metric_spec && vx::py::truthy(*create_result.metric_spec) ? *create_result.metric_spec
                                                                                                    : Json::object();
  bool create_used_fallback = false;
  // After this block the specification is always a valid line chart, so the step passes or fails
  // by the status. The "used_fallback" extra tells whether the assistant's own specification was
  // used.
  if (!is_valid_smoke_metric_spec(create_metric_spec)) {
    create_metric_spec = build_smoke_metric_spec();
    create_used_fallback = true;
  }
  walk.step("wizard_create", "ai", create_result.status_code == 200 && is_valid_smoke_metric_spec(create_metric_spec),
            create_result.status_code, create_result.elapsed_ms, "chart_family_mismatch_or_status",
            {{"family", member_or_null(create_metric_spec, "chart_family")},
             {"ai_call_count", create_result.ai_call_count},
             {"used_fallback", create_used_fallback}});

  // The type can be fixed to "line" because the specification is a line chart by now, from either
  // source.
  const auto preview = preview_chart(client, create_metric_spec, args.subject_id, args.etl_id, create_prompt, "line");
  // "chart_json" is a JSON text inside the JSON answer and needs a second parse; a missing member
  // comes as null and gives no figure.
  const auto preview_figure = _parse_plotly_json(member_or_null(preview.payload, "chart_json"));
  // Lists and objects both have a meaningful size here; any other value counts as 0 levels in the
  // extras below.
  const Json hierarchy = member_or_null(preview.payload, "recommended_hierarchy");
  // The figure must be there before it is dereferenced, and the trace check is still needed
  // because the parser accepts an empty "data" list.
  walk.step("wizard_preview", "preview", preview.status_code == 200 && preview_figure && _has_nonempty_chart_payload(*preview_figure),
            preview.status_code, preview.elapsed_ms, detail_or(preview.payload, "error", "chart_json_missing"),
            {{"hierarchy_levels", hierarchy.is_array() || hierarchy.is_object() ? static_cast<std::int64_t>(hierarchy.size()) : 0}});

  // The chart is saved even when the preview failed, so that storing and rendering are checked on
  // their own.
  const auto saved = save_user_chart(client, title, _msg(lang, "description"), args.subject_id, subject_name,
                                     args.etl_id, "line", create_metric_spec);
  const Json created_chart_id = member_or_null(saved.payload, "chart_id");
  walk.step("save_user_chart", "persistence", saved.status_code == 200 && present(created_chart_id), saved.status_code,
            saved.elapsed_ms, detail_or(saved.payload, "message", "chart_id_missing"), {{"chart_id", created_chart_id}});

  // These two remember what the clean-ups have to undo. They stay empty until the server has
  // confirmed the favourite or given a dashboard id.
  std::string favorite_chart_ref;
  std::string created_dashboard_id;
  // Everything in this block needs a stored chart. Without an id the run ends after 12 steps (nine
  // routes, create, preview, save); a complete run has 28, the value of
  // EXPECTED_BROWSER_SMOKE_STEP_COUNT, so a step added or removed here means changing that
  // constant too.
  if (present(created_chart_id)) {
    const std::string chart_id = id_text(created_chart_id);
    // Two forms of the same id: for chart 42 the pages and the deletion use "42", while the chart
    // data, favourite and dashboard requests use "user_42".
    const std::string chart_ref = "user_" + chart_id;

    const auto edit_page = fetch_page(client, "/chart_wizard_single?edit_chart_id=" + chart_id);
    walk.step("edit_chart_page", "page", edit_page.status_code == 200, edit_page.status_code, edit_page.elapsed_ms,
              "status=" + std::to_string(edit_page.status_code));

    {
      // This request goes straight to the client and is not timed, hence the 0 passed as its
      // duration.
      web::TestResponse stored = client.get("/api/get_user_chart/" + chart_id);
      walk.step("get_user_chart", "persistence", stored.status() == 200, stored.status(), 0,
                "status=" + std::to_string(stored.status()));
    }

    const auto rendered = render_saved_chart(client, chart_ref);
    // The answer may be the figure itself or carry it as text in "chart_json"; both count as
    // rendered.
    const auto rendered_figure = _extract_chart_payload(rendered.payload);
    walk.step("render_saved_chart", "render",
              rendered.status_code == 200 && rendered_figure && _has_nonempty_chart_payload(*rendered_figure), rendered.status_code,
              rendered.elapsed_ms, detail_or(rendered.payload, "error", "render_payload_missing"));

    const auto data_preview = preview_saved_chart_data(client, chart_ref);
    const Json rows = member_or_null(data_preview.payload, "rows");
    // Rows that are missing or not a list count as 0, so a 200 answer without any data fails the
    // step.
    const std::int64_t row_count = rows.is_array() ? static_cast<std::int64_t>(rows.size()) : 0;
    walk.step("saved_chart_data_preview", "render", data_preview.status_code == 200 && row_count > 0, data_preview.status_code,
              data_preview.elapsed_ms, detail_or(data_preview.payload, "error", "rows_missing"), {{"row_count", row_count}});

    // The name has to be encoded, since an "&" in it would otherwise begin a new query parameter
    // and cut the filter short.
    const auto my_charts = fetch_page(client, "/my_charts?subject=" + web::percent_encode(subject_name, "/"));
    // Each page names its hidden element differently: for chart 42 it is "chart42-json" here,
    // "chart-json" on the detail page and "chart-json-user-42" among the favourites.
    const auto my_charts_figure = _extract_hidden_chart_json(my_charts.body, "chart" + chart_id + "-json");
    // The title proves that the chart's card is on the page, the figure that its data came along;
    // either one alone is not enough.
    walk.step("my_charts_page_render", "page",
              my_charts.status_code == 200 && my_charts.body.find(title) != std::string::npos && my_charts_figure &&
                  _has_nonempty_chart_payload(*my_charts_figure),
              my_charts.status_code, my_charts.elapsed_ms, "missing_chart_card_or_hidden_plotly_json");

    const auto detail = fetch_page(client, "/my_chart/" + chart_id);
    const auto detail_figure = _extract_hidden_chart_json(detail.body, "chart-json");
    walk.step("user_chart_detail_render", "page",
              detail.status_code == 200 && detail.body.find(title) != std::string::npos && detail_figure &&
                  _has_nonempty_chart_payload(*detail_figure),
              detail.status_code, detail.elapsed_ms, "missing_detail_plotly_json");

    const auto favorite = toggle_favorite(client, chart_ref);
    const bool favorite_ok = favorite.status_code == 200 && payload_flag(favorite.payload, "success");
    const Json action = member_or_null(favorite.payload, "action");
    // Only an "added" answer is remembered. If the toggle had removed the favourite instead, a
    // second toggle in the clean-up would put it back.
    if (favorite_ok && action == "added") favorite_chart_ref = chart_ref;
    // The step accepts either action; the extra value shows which one it was.
    walk.step("favorite_toggle_add", "favorite", favorite_ok, favorite.status_code, favorite.elapsed_ms,
              detail_or(favorite.payload, "error", "favorite_toggle_failed"), {{"favorite_action", action}});

    const auto favorites = fetch_page(client, "/favorites");
    const auto favorites_figure = _extract_hidden_chart_json(favorites.body, "chart-json-user-" + chart_id);
    walk.step("favorites_page_render", "favorite",
              favorites.status_code == 200 && favorites.body.find(title) != std::string::npos && favorites_figure &&
                  _has_nonempty_chart_payload(*favorites_figure),
              favorites.status_code, favorites.elapsed_ms, "favorite_chart_missing_from_page");

    // The dashboard showing the chart.
    const auto dashboard = create_dashboard(client, dashboard_title, args.subject_id, chart_ref);
    const Json dashboard_id = member_or_null(dashboard.payload, "id");
    // The id is kept whatever the status, so that a dashboard answered with something other than
    // 201 fails its step but is still cleaned up.
    if (present(dashboard_id)) created_dashboard_id = id_text(dashboard_id);
    walk.step("create_dashboard", "dashboard", dashboard.status_code == 201 && present(dashboard_id), dashboard.status_code,
              dashboard.elapsed_ms, detail_or(dashboard.payload, "error", "dashboard_id_missing"), {{"dashboard_id", dashboard_id}});

    if (!created_dashboard_id.empty()) {
      const auto page = fetch_page(client, "/dashboard/" + created_dashboard_id);
      // The page is searched for the reference as plain text; the API step after it compares the
      // widget's chart id exactly.
      walk.step("dashboard_page_render", "dashboard",
                page.status_code == 200 && page.body.find(dashboard_title) != std::string::npos &&
                    page.body.find(chart_ref) != std::string::npos,
                page.status_code, page.elapsed_ms, "dashboard_layout_missing_chart_ref");

      const auto api = fetch_page(client, "/api/dashboards/" + created_dashboard_id);
      // A body that is not JSON although the status is 200 ends the run, as any error in it does.
      const Json api_payload = api.status_code == 200 ? vx::json::loads(api.body) : Json::object();
      // An answer that is no object gives an empty layout, and an object without "layout" gives
      // null. In both cases nothing is found and the step fails.
      const Json layout = api_payload.is_object() ? member_or_null(api_payload, "layout") : Json::array();
      bool found = false;
      if (layout.is_array()) {
        for (const auto& widget : layout) {
          if (widget.is_object() && widget.contains("data-chart-id") && id_text(widget["data-chart-id"]) == chart_ref) {
            found = true;
            break;
          }
        }
      }
      walk.step("dashboard_api_layout", "dashboard", api.status_code == 200 && found, api.status_code, api.elapsed_ms,
                "dashboard_api_missing_chart_layout");
    }

    // The wizard's modify request on the chart's specification.
    const auto modify = post_chat(client, _msg(lang, "modify_prompt"), args.subject_id, args.etl_id, create_metric_spec);
    // As with the create request, an absent or empty specification becomes {} and so leads to the
    // fallback below.
    Json modify_metric_spec = modify.metric_spec && vx::py::truthy(*modify.metric_spec) ? *modify.metric_spec : Json::object();
    bool modify_used_fallback = false;
    // Looser than the check on the create answer: any non-empty family will do and "measures" is
    // not looked at, so a bar chart from the assistant is accepted here.
    if (!modify_metric_spec.is_object() || !vx::py::truthy(member_or_null(modify_metric_spec, "chart_family"))) {
      // Built from the specification that was saved, so the fallback keeps the chart's family and
      // measures and adds only the edit mode and the two styling changes.
      modify_metric_spec = build_smoke_modify_metric_spec(create_metric_spec);
      modify_used_fallback = true;
    }
    const Json family = member_or_null(modify_metric_spec, "chart_family");
    walk.step("wizard_modify", "ai", modify.status_code == 200 && modify_metric_spec.is_object() && vx::py::truthy(family),
              modify.status_code, modify.elapsed_ms, "metric_spec_missing_or_status",
              {{"family", family},
               {"edit_mode", member_or_null(modify_metric_spec, "edit_mode")},
               {"ai_call_count", modify.ai_call_count},
               {"used_fallback", modify_used_fallback}});

    // The form's chart type follows the family of the specification sent with it, so the two agree
    // when the assistant has changed the kind of chart.
    const std::string chart_type = vx::py::truthy(family) ? id_text(family) : "line";
    // The run mark is added to the new title as well, so the renamed chart still belongs to this
    // run alone. The update has to stay behind the page checks: "Smoke Test Line Chart Updated
    // [..]" no longer contains the title they search for.
    const auto updated = update_user_chart(client, created_chart_id, _msg(lang, "updated_title") + run_mark, _msg(lang, "updated_description"),
                                           args.subject_id, subject_name, args.etl_id, chart_type,
                                           modify_metric_spec.is_object() ? modify_metric_spec : create_metric_spec);
    walk.step("update_user_chart", "persistence", updated.status_code == 200, updated.status_code, updated.elapsed_ms,
              detail_or(updated.payload, "message", "update_failed"));
  }

  // The clean-ups: the favourite, then the dashboard that shows the chart, then the chart.
  if (!favorite_chart_ref.empty()) {
    // The second toggle takes back the first; the step looks at "success" only, not at the action.
    const auto result = toggle_favorite(client, favorite_chart_ref);
    walk.step("cleanup_favorite", "cleanup", result.status_code == 200 && payload_flag(result.payload, "success"),
              result.status_code, result.elapsed_ms, detail_or(result.payload, "error", "favorite_cleanup_failed"));
  }
  if (!created_dashboard_id.empty()) {
    const auto result = delete_dashboard(client, created_dashboard_id);
    // Deleting needs both a 200 and a true "success" in the answer, so a refusal reported with
    // status 200 still fails the step.
    walk.step("cleanup_dashboard", "cleanup", result.status_code == 200 && payload_flag(result.payload, "success"),
              result.status_code, result.elapsed_ms, detail_or(result.payload, "error", "dashboard_cleanup_failed"));
  }
  if (present(created_chart_id)) {
    const auto result = delete_user_chart(client, created_chart_id);
    // The deletion is untimed and reports 0. Its error text is read from "message", as for saving
    // and updating a chart, while the dashboard and favourite answers use "error".
    walk.step("cleanup_chart", "cleanup", result.status_code == 200 && payload_flag(result.payload, "success"),
              result.status_code, 0, detail_or(result.payload, "message", "chart_cleanup_failed"));
  }

  Json summary = Json::object();
  summary["subject_id"] = args.subject_id;
  summary["etl_id"] = args.etl_id;
  summary["lang"] = args.lang;
  summary["total_steps"] = walk.steps.size();
  // Counts the recorded failures, which include a missing subject, and not the failed entries of
  // the steps list.
  summary["failed_checks"] = walk.failures.size();
  summary["failures"] = walk.failures;
  summary["failure_categories"] = _build_failure_categories(walk.steps);
  const Json timing = build_timing_summary(walk.steps);
  // The timing figures are merged into the summary itself and not nested. They come last, so a
  // timing key equal to one set above would replace it.
  for (auto it = timing.begin(); it != timing.end(); ++it) summary[it.key()] = it.value();
  const std::string line = progress_json(Json{{"steps", walk.steps}, {"summary", summary}});
  // An empty output function means that the result goes to the process's own output.
  if (out) {
    out(line);
  } else {
    vx::log::print(line);
  }
  // Failed checks alone do not change the exit code: with two failures it is 1 when strict is set
  // and 0 otherwise. The summary lists them in both cases.
  return Json{{"exit_code", args.strict && !walk.failures.empty() ? 1 : 0}, {"steps", walk.steps}, {"summary", summary}};
}

cli::OptionParser browser_smoke_options(const std::string& program) {
  cli::OptionParser parser(program, "Chart Wizard browser-like UI smoke test.");
  // Only the subject and the ETL id must be given. The other values have defaults, and an unset
  // flag reads as false, which is what browser_smoke_main relies on when it reads them.
  parser.add({.name = "subject-id", .kind = cli::OptionKind::Integer, .required = true, .help = "Test subject id"})
      .add({.name = "etl-id", .kind = cli::OptionKind::Text, .required = true, .help = "Test ETL id"})
      .add({.name = "user-id", .kind = cli::OptionKind::Integer, .default_value = "1", .help = "Session user id"})
      .add({.name = "role", .kind = cli::OptionKind::Text, .default_value = "admin", .help = "Session role"})
      .add({.name = "user-code", .kind = cli::OptionKind::Text, .default_value = "admin", .help = "Session user code"})
      .add({.name = "lang", .kind = cli::OptionKind::Text, .default_value = "tr", .help = "Prompt language"})
      .add({.name = "strict", .kind = cli::OptionKind::Flag, .help = "Return non-zero if any check fails"})
      .add({.name = "report-path", .kind = cli::OptionKind::Text, .default_value = "", .help = "Markdown report path"});
  return parser;
}

int browser_smoke_main(const std::vector<std::string>& argv) {
  const cli::OptionParser parser = browser_smoke_options(argv.empty() ? "browser_smoke" : argv[0]);
  std::ostringstream out, err;
  // The program name is skipped, but only when there is one, since stepping past the start of an
  // empty vector is not allowed.
  const auto parsed = parser.parse(std::vector<std::string>(argv.begin() + (argv.empty() ? 0 : 1), argv.end()), out, err);
  // A set exit status means that the parser has already settled the outcome, so no smoke run is
  // started and its text and status are passed on.
  if (parsed.exit_status) {
    // Printed whole through the process's output, so a captured run keeps the text.
    for (const auto& [stream, print] : {std::pair{out.str(), &vx::log::print}, std::pair{err.str(), &vx::log::print_error}}) {
      std::istringstream lines(stream);
      for (std::string l; std::getline(lines, l);) print(l);
    }
    return *parsed.exit_status;
  }
  const auto& v = parsed.values;
  SmokeRunArgs args;
  // Dereferenced without a check because the parser has succeeded by now and each of these options
  // is either required or has a default.
  args.subject_id = *v.integer("subject-id");
  args.etl_id = *v.text("etl-id");
  args.user_id = *v.integer("user-id");
  args.role = *v.text("role");
  args.user_code = *v.text("user-code");
  args.lang = *v.text("lang");
  args.strict = v.flag("strict");
  const PrivateSuiteStore store = use_private_store_when_held();
  // Both ids are replaced together, since an ETL id of one data set does not fit the subject of
  // another. This must happen before run_smoke, which reads them from its first request on.
  if (fixture_instead(store, args.etl_id)) {
    args.subject_id = HEALTH_CHECK_FIXTURE_SUBJECT_ID;
    args.etl_id = std::string(HEALTH_CHECK_FIXTURE_ETL_ID);
  }
  const Json result = run_smoke(args);
  // An option that is absent and one given as "" mean the same: the report goes to the default
  // path.
  const std::string given = v.text("report-path").value_or("");
  const std::filesystem::path report_path =
      given.empty() ? default_smoke_report_path(suite_runtime().ROOT_DIR / "app" / "test_suite" / "reports")
                    : std::filesystem::path(given);
  // The report is written whether or not checks failed, and before its path is printed, so that
  // whoever reads the path from the output finds the file already there.
  write_markdown_report(report_path, result);
  vx::log::print(progress_json(Json{{"report_path", report_path.string()}}));
  return result["exit_code"].get<int>();
}

}  // namespace vx::admin
