// The system and personal chart pages.
#include "dashboards/pages/chart_pages.h"

#include "dashboards/pages/card_pages.h"
#include "dashboards/pages/favorites.h"

#include "data/subjects/fixture_dataset.h"
#include "app/common/request_helpers.h"
#include "app/users/current_user.h"
#include "app/users/route_guard.h"
#include "charts/serving/chart_ref.h"
#include "charts/serving/render_chart_api.h"
#include "charts/serving/static_figure.h"
#include "data/subjects/chart_store.h"
#include "data/subjects/subject_access.h"
#include "platform/json/members.h"
#include "platform/py/str.h"
#include "platform/web/context.h"

namespace vx::dashboards {

using json::member_or_null;

namespace {

// Serves the chart lists and the single-chart pages, for system charts and for a user's own. Each
// page reads the allowed subjects, settles on one, finds the charts in the store and draws them
// against that subject's record. Lists work on pointers into a held store snapshot and copy only
// the cards of the page asked for. A chart that fails to draw becomes a null figure, so the rest
// of the page still renders. The single-chart pages answer a missing chart or subject with a flash
// message and a redirect.
std::string text_of(const Json& value) { return value.is_string() ? value.get<std::string>() : py::str(value); }

Json display_name() {
  const users::CurrentUser user = users::current_user();
  return user.display_name ? *user.display_name : Json("Firma");
}

// The query value, else the session's choice, else the first allowed subject's name; written
// back to the session when there is one.
Json select_subject(web::Request& request, const Json& subjects) {
  // The name is taken as given and not checked against `subjects`; callers must look it up with
  // subject_named before using its data.
  std::string name = request.args().get("subject");
  if (name.empty()) {
    const Json remembered = web::current_session().get("selected_subject");
    if (py::truthy(remembered)) name = text_of(remembered);
  }
  if (name.empty() && subjects.is_array() && !subjects.empty() && subjects[0].is_object())
    name = text_of(member_or_null(subjects[0], "name"));
  // With no name at all the session is left untouched and the caller gets null.
  if (name.empty()) return nullptr;
  web::current_session().set("selected_subject", name);
  return name;
}

// Returns a pointer into `subjects`, so the list must outlive it and must not grow meanwhile. The
// first of several equal names wins.
const Json* subject_named(const Json& subjects, const Json& name) {
  for (const Json& s : subjects)
    if (s.is_object() && member_or_null(s, "name") == name) return &s;
  return nullptr;
}

// Compares text forms, so a chart holding "7" finds the subject with id 7.
const Json* subject_with_id(const Json& subjects, const Json& id) {
  const std::string wanted = py::str(id);
  for (const Json& s : subjects)
    if (s.is_object() && s.contains("id") && py::str(s["id"]) == wanted) return &s;
  return nullptr;
}

// An absent key counts as enabled, whereas a key that is present but null, false or 0 counts as
// disabled.
bool enabled_or_absent(const Json& chart) {
  const Json& e = member_or_null(chart, "enabled");
  return !chart.contains("enabled") || py::truthy(e);
}

// The drawing error is dropped here; the page only sees null in place of the figure text.
Json figure_or_null(const Json& chart, const Json& subject) {
  std::optional<std::string> text = draw_chart_json(chart, subject);
  return text ? Json(std::move(*text)) : Json(nullptr);
}

web::Response render(const char* name, const Json& context) { return web::html(web::render_template(name, context)); }

// The page with `subjects_menu`, the menu of the user's rights, kept and shared rather than
// built for it.
web::Response render_with_menu(const char* name, const Json& context) {
  return web::html(web::render_template(name, context, {{"subjects_menu", subjects::shared_subjects_menu()}}));
}

// The copies of the charts of one page of `listed`, each without its code, and their figures
// drawn against `subject` (a chart without an id, when `skip_without_id`, gets none).
void put_card_page(Json& context, const std::vector<const Json*>& listed, const CardPage& page, const Json& subject,
                   bool skip_without_id) {
  Json shown = Json::array();
  Json figures = Json::object();
  // `end` is exclusive, and the range must lie within `listed`, since no bounds are checked here.
  for (std::size_t i = page.first; i < page.end; ++i) {
    Json chart = subjects::chart_without_code(*listed[i]);
    const Json& id = member_or_null(chart, "id");
    // `id` refers into `chart`, so the figure has to be stored before the chart is moved into
    // `shown` below. When charts without an id are not skipped, their figure is filed under
    // "None".
    if (!skip_without_id || py::truthy(id)) figures[py::str(id)] = figure_or_null(chart, subject);
    shown.push_back(std::move(chart));
  }
  context["charts_config"] = std::move(shown);
  context["chart_jsons"] = std::move(figures);
}

// Relies on the route supplying `chart_id` as a number; the conversion throws otherwise.
std::int64_t path_id(web::Request& request) { return request.view_args["chart_id"].get<std::int64_t>(); }

}  // namespace

// No drawing exception leaves this function: failure is nullopt, with the reason in `error` only
// when the caller passed one. `html_safe` is set because the pages hand this text to HTML
// templates.
std::optional<std::string> draw_chart_json(const Json& chart, const Json& subject, std::string* error) {
  try {
    vx::figure::JsonTextOptions options;
    options.html_safe = true;
    return charts::_render_chart_figure_static(chart, subject).to_json(options);
  } catch (const std::exception& e) {
    if (error) *error = e.what();
  } catch (...) {
    if (error) *error = "unknown error";
  }
  return std::nullopt;
}

web::Response charts_page(web::Request& request) {
  const std::int64_t asked = asked_page(request);
  const Json subjects = subjects::get_allowed_subjects();
  const Json selected = select_subject(request, subjects);
  // Held until the end of the function because `chart_list` and `listed` are pointers, not copies.
  const std::shared_ptr<const subjects::StoredCharts> stored = subjects::stored_system_charts();
  const std::vector<const Json*> chart_list = subjects::get_chart_entries(
      *stored, selected.is_null() ? std::nullopt : std::optional<std::string>(selected.get<std::string>()));
  Json context = {{"display_name", display_name()}, {"subjects", subjects}, {"selected_subject", selected},
                  {"periods", Json::array()}};
  if (chart_list.empty()) {
    context["charts_config"] = Json::array();
    context["chart_jsons"] = Json::object();
    return render_with_menu("charts.html", context);
  }
  const Json* subject = subject_named(subjects, selected);
  // A name from the query or the session may match no allowed subject. The page is then rendered
  // with no cards and an empty menu, whatever charts were found under that name.
  if (subject == nullptr) {
    context["subjects_menu"] = Json::array();
    context["charts_config"] = Json::array();
    context["chart_jsons"] = Json::object();
    return render("charts.html", context);
  }
  // Only charts the user may see are listed (the list is the selected subject's anyway), and
  // only those of the page asked for are copied and drawn.
  const server::AllowedSubjectIds allowed = subjects::get_allowed_subject_ids();
  std::vector<const Json*> listed;
  listed.reserve(chart_list.size());
  for (const Json* chart : chart_list)
    if (charts::chart_subject_allowed(allowed, *chart)) listed.push_back(chart);
  // The total is taken after the access filter, so the page count fits what is shown: 50 allowed
  // charts make pages of 24, 24 and 2 cards.
  const CardPage page = card_page_of(asked, listed.size());
  context["selected_period"] = nullptr;
  put_card_page(context, listed, page, *subject, false);
  // The subject travels with the paging arguments so that another page stays on the same list.
  context["card_pages"] = card_pages_context(page, "charts", Json{{"subject", selected}});
  return render_with_menu("charts.html", context);
}

web::Response chart_detail_page(web::Request& request) {
  const std::int64_t chart_id = path_id(request);
  const Json subjects = subjects::get_allowed_subjects();
  const Json selected = select_subject(request, subjects);
  // Looked up by id in the stored charts; only that chart is copied.
  std::optional<Json> chart;
  {
    // The snapshot is needed only until the copy is made; the inner block releases it before the
    // drawing starts.
    const std::shared_ptr<const subjects::StoredCharts> stored = subjects::stored_system_charts();
    if (const Json* found = stored->find(std::to_string(chart_id))) chart = subjects::chart_without_code(*found);
  }
  // Missing, disabled and not allowed all get the same message and redirect, so the reader is not
  // told which one applied.
  if (!chart || !enabled_or_absent(*chart) ||
      !charts::chart_subject_allowed(subjects::get_allowed_subject_ids(), *chart)) {
    web::flash(common::tr("charts.not_found_or_inactive"), "warning");
    return common::redirect_to("charts");
  }
  // Drawn against the chart's own subject; a chart of no subject against the selected one.
  const Json& own = member_or_null(*chart, "subject_id");
  std::optional<Json> subject;
  if (py::truthy(own)) {
    // When the chart names a subject outside the allowed list, only the health check fixture is
    // still accepted. Any other leaves `subject` empty and leads to the redirect below, never to
    // the selected subject.
    if (const Json* s = subject_with_id(subjects, own)) subject = *s;
    else if (admin::is_health_check_fixture_subject(own))
      subject = admin::get_health_check_fixture_subject(&admin::local_fixture_store(), true);
  } else if (const Json* s = subject_named(subjects, selected)) {
    subject = *s;
  }
  if (!subject) {
    web::flash(common::tr("common.subject_not_found"), "warning");
    return common::redirect_to("charts");
  }
  std::string title = strip_menu_html(chart->contains("title") ? (*chart)["title"] : Json("Grafik"));
  // Covers a title that is present but has nothing left once the markup is stripped; an absent one
  // already got the default above.
  if (title.empty()) title = "Grafik";
  // The chart's subject and dataset, for drawing it from another dataset of that subject: only
  // a chart of an allowed subject offers that (the chart is enabled, or it would not be here).
  Json period_subject = nullptr;
  std::string period_etl;
  // The list is searched again because `subject` may be the fixture, which need not be among the
  // allowed subjects; in that case `period_subject` stays null.
  if (py::truthy(own) && subject_with_id(subjects, own) != nullptr) {
    period_subject = py::str(own);
    if (const Json& etl = member_or_null(*chart, "etl_id"); py::truthy(etl)) period_etl = text_of(etl);
  }
  // For a chart with its own subject, the page shows that subject's name instead of the selected
  // one, so heading and figure agree.
  Json context = {{"display_name", display_name()},
                  {"selected_subject", py::truthy(own) ? member_or_null(*subject, "name") : selected},
                  {"period_subject", std::move(period_subject)},
                  {"period_etl", std::move(period_etl)},
                  {"periods", Json::array()},
                  {"selected_period", nullptr},
                  {"chart_id", chart_id},
                  {"chart_title", title},
                  {"chart_description", strip_menu_html(member_or_null(*chart, "description"))},
                  {"chart_json", figure_or_null(*chart, *subject)},
                  {"compatible_datasets", charts::chart_compatible_datasets(*chart, *subject)}};
  return render_with_menu("chart_detail.html", context);
}

// Unlike charts_page, this neither reads nor writes the session's subject: the query decides, else
// the first allowed subject.
web::Response my_charts_page(web::Request& request) {
  const std::int64_t asked = asked_page(request);
  const users::CurrentUser user = users::current_user();
  Json subjects = subjects::get_allowed_subjects();
  const Json fixture = admin::get_health_check_fixture_subject(&admin::local_fixture_store(), true);
  Json selected = nullptr;
  if (const std::string q = request.args().get("subject"); !q.empty()) selected = q;
  else if (!subjects.empty() && subjects[0].is_object()) selected = member_or_null(subjects[0], "name");
  const bool fixture_named = !selected.is_null() && py::str(selected) == py::str(member_or_null(fixture, "name"));
  // The fixture joins the list only when it was asked for by name and its id is not there yet,
  // which avoids a duplicate. This must come before subject_named, because growing the array can
  // invalidate pointers into it.
  if (fixture_named && subject_with_id(subjects, member_or_null(fixture, "id")) == nullptr) subjects.push_back(fixture);
  const Json* subject = subject_named(subjects, selected);
  Json context = {{"display_name", display_name()}, {"subjects", subjects}, {"selected_subject", selected},
                  {"charts_config", Json::array()}, {"chart_jsons", Json::object()}};
  // Without a matching subject the page goes out with the empty lists set above and no paging
  // lines.
  if (subject == nullptr) return render("my_charts.html", context);
  const Json& subject_id = member_or_null(*subject, "id");
  // The user's own charts, read where they are stored; only those of the page are copied.
  std::vector<const Json*> listed;
  const std::shared_ptr<const subjects::StoredCharts> stored = subjects::stored_user_charts();
  // A user without an id owns no charts, so the list stays empty and the page is still rendered.
  if (user.id)
    for (const Json* chart : stored->of_owner(*user.id)) {
      if (!enabled_or_absent(*chart)) continue;
      // Either match is enough: a chart is skipped only when both its subject id and its subject
      // name differ from the selected subject's.
      if (member_or_null(*chart, "subject_id") != subject_id && member_or_null(*chart, "subject_name") != selected) continue;
      listed.push_back(chart);
    }
  const CardPage page = card_page_of(asked, listed.size());
  // A chart without an id still gets its card here, but no figure.
  put_card_page(context, listed, page, *subject, true);
  context["card_pages"] = card_pages_context(page, "my_charts", Json{{"subject", selected}});
  return render("my_charts.html", context);
}

web::Response user_chart_detail_page(web::Request& request) {
  const std::int64_t chart_id = path_id(request);
  const users::CurrentUser user = users::current_user();
  const std::optional<Json> chart = subjects::get_user_chart_by_id(chart_id);
  // The chart must belong to the signed-in user; another user's chart is answered exactly like a
  // missing or disabled one.
  if (!chart || !user.id || member_or_null(*chart, "user_id") != *user.id || !enabled_or_absent(*chart)) {
    web::flash(common::tr("charts.not_found_or_inactive"), "warning");
    return common::redirect_to("chart_wizard_single");
  }
  const Json subjects = subjects::get_allowed_subjects();
  std::optional<Json> subject;
  const Json& subject_id = member_or_null(*chart, "subject_id");
  // The subject is sought in three steps: by id among the allowed ones, then as the health check
  // fixture, then by name. Each later step runs only while nothing has been found.
  if (!subject_id.is_null()) {
    for (const Json& s : subjects)
      if (s.is_object() && member_or_null(s, "id") == subject_id) {
        subject = s;
        break;
      }
    if (!subject && admin::is_health_check_fixture_subject(subject_id))
      subject = admin::get_health_check_fixture_subject(&admin::local_fixture_store(), true);
  }
  const Json& subject_name = member_or_null(*chart, "subject_name");
  // The name also helps when the stored id matches no allowed subject, but it too is looked up
  // only among the allowed ones.
  if (!subject && py::truthy(subject_name))
    if (const Json* s = subject_named(subjects, subject_name)) subject = *s;
  if (!subject) {
    web::flash(common::tr("common.subject_not_found"), "warning");
    return common::redirect_to("chart_wizard_single");
  }
  std::string title = strip_menu_html(chart->contains("title") ? (*chart)["title"] : Json("My Chart"));
  if (title.empty()) title = "My Chart";
  // The id is sent with a prefix, so the user's chart 12 appears as "user_12" and cannot be
  // confused with system chart 12.
  Json context = {{"display_name", display_name()},
                  {"chart_id", "user_" + std::to_string(chart_id)},
                  {"chart_title", title},
                  {"chart_description", strip_menu_html(member_or_null(*chart, "description"))},
                  {"chart_json", figure_or_null(*chart, *subject)}};
  return render_with_menu("user_chart_detail.html", context);
}

// Binds each endpoint name to its access rule and handler. The name "charts" is also the redirect
// target in chart_detail_page, so renaming it means changing both places.
void register_chart_pages_routes(const users::ProvideHandler& provide) {
  // Every page here draws charts or shows rows of a dataset.
  const users::Access page = users::page_reading_data(users::signed_in_page());
  provide("charts", page, charts_page);
  provide("chart_detail", page, chart_detail_page);
  provide("my_charts", page, my_charts_page);
  provide("user_chart_detail", page, user_chart_detail_page);
  provide("favorites_page", page, favorites_page);
  provide("raw_data", page, raw_data_page);
  // This endpoint answers with data rather than a page, so it takes the API form of the signed-in
  // rule, with its own answer for signed-out callers.
  provide("get_raw_data_json", users::reading_data(users::signed_in_api(users::api_signed_out())),
          get_raw_data_json);
}

}  // namespace vx::dashboards
