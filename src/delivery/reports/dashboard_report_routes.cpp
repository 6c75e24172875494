/*
 * Answers the two requests for one dashboard's PDF report: as a download and as an attachment to a
 * mail. Both handlers fit the posted screen view to the dashboard, then store the introduction
 * where the user may edit the dashboard, then have the PDF made from that same introduction and
 * view. This order matters, because a refused view must leave the stored dashboard as it was. The
 * handlers differ in how they fail: the download flashes a message and goes back to the dashboard
 * page, the mail answers with a message and a status. The dashboard store is the state they share,
 * and it is read afresh at several steps.
 */
#include "delivery/reports/dashboard_report_routes.h"

#include "app/common/date_text.h"
#include "app/common/request_helpers.h"
#include "app/foundation/config_store.h"
#include "app/users/company_profile.h"
#include "app/users/current_user.h"
#include "app/users/route_guard.h"
#include "dashboards/api/dashboard_records.h"
#include "dashboards/api/visibility.h"
#include "data/dashboard_store/dashboard_store.h"
#include "data/store/catalogue.h"
#include "data/subjects/dashboard_filters.h"
#include "data/subjects/dataset_access.h"
#include "data/subjects/fixture_dataset.h"
#include "data/subjects/subject_access.h"
#include "delivery/pdf/pdf_exports.h"
#include "delivery/reports/report_deps.h"
#include "delivery/smtp_config.h"
#include "platform/json/members.h"
#include "platform/log/setup.h"
#include "platform/mail/message.h"
#include "platform/markdown/sanitize.h"
#include "platform/py/datetime.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/templates/escape.h"
#include "platform/text/file_name.h"
#include "platform/text/replace.h"
#include "platform/web/context.h"
#include "platform/web/url.h"

#include <set>

namespace vx::delivery::reports {

using json::member_or_null;

namespace {

// Null goes through py::str as well, so a caller that wants an empty text for null has to test for
// it first, as name_text and path_id do.
std::string text_of(const Json& v) { return v.is_string() ? v.get<std::string>() : py::str(v); }

// A dashboard's name for its file name: nothing when it has none.
std::string name_text(const Json& v) { return v.is_null() ? std::string() : text_of(v); }

std::string path_id(const web::Request& request) {
  const Json& value = member_or_null(request.view_args, "dashboard_id");
  return value.is_null() ? std::string() : text_of(value);
}

// Whether the signed-in user may report the dashboard: an administrator every one, anyone else
// one they may read (their own, or a shared one of a subject they may see).
bool visible_to_user(const std::string& dashboard_id) {
  // An administrator passes before the store is read, so true does not prove that the dashboard
  // exists. Callers still have to cope with an unknown id.
  const users::CurrentUser user = users::current_user();
  if (user.is_admin()) return true;
  const Json stored = dashboards::load_dashboards();
  const Json* dashboard = dashboards::find_dashboard(stored, dashboard_id);
  if (dashboard == nullptr) return false;
  const dashboards::DashboardViewer viewer{user.id.value_or(nullptr), false, subjects::get_allowed_subject_ids};
  return dashboards::can_read_dashboard(*dashboard, viewer);
}

// The introduction stored on the dashboard for someone who may edit it, changed by id under the
// store's lock; anyone else's is used for their own report and not kept. A failure is only logged
// (the report goes on).
void store_intro_text(const std::string& dashboard_id, const Json& intro_text) {
  // The right to edit is tested twice: first on a plain read, so that someone who may not edit
  // causes no update, and again inside the update, because the dashboard may have changed or gone
  // in between. The text is written as given, null included.
  const dashboards::DashboardEditor editor = dashboards::dashboard_editor(users::current_user());
  const auto editable = [&](const Json* dashboard) { return dashboard && dashboards::may_edit_dashboard(*dashboard, editor); };
  try {
    // The loaded document is a temporary that lives only to the end of this condition, so the
    // pointer found in it must not be kept for the update below.
    if (!editable(dashboards::find_dashboard(*dashboards::load_dashboards_document(), dashboard_id))) return;
    dashboards::update_dashboards([&](Json& list) {
      if (Json* d = dashboards::find_dashboard(list, dashboard_id); editable(d)) (*d)["intro_text"] = intro_text;
    });
  } catch (const std::exception& e) {
    log::print(std::string("Error saving dashboard intro text: ") + e.what());
  }
}

// A field that was not posted arrives as a null pointer and counts as off. Case is ignored but
// blanks are not trimmed: "On" gives true, " on" gives false.
bool flag_value(const std::string* value) {
  if (value == nullptr) return false;
  const std::string v = py::lower(*value);
  return v == "1" || v == "true" || v == "yes" || v == "on";
}

web::Response to_dashboard_page(const std::string& dashboard_id) {
  return web::redirect(web::url_for("dashboard", Json{{"dashboard_id", dashboard_id}}));
}

// Returns a copy, so the theme outlives a profile passed in as a temporary. A missing or malformed
// theme becomes an empty object, whose members then read as null.
Json theme_of(const Json& profile) {
  const Json& theme = member_or_null(profile, "report_theme");
  return theme.is_object() ? theme : Json::object();
}

// An ASCII name as it stands; another one with its UTF-8 form after it (RFC 5987).
std::string attachment_disposition(const std::string& file_name) {
  std::string value = "attachment; filename=" + file_name;
  // The cast matters where char is signed: bytes from 0x80 up would be negative there, compare as
  // less than 0x80 and pass for ASCII.
  const bool ascii = std::all_of(file_name.begin(), file_name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) value += "; filename*=UTF-8''" + web::percent_encode(file_name);
  return value;
}

// The posted introduction, at most kReportTextLimit characters (a GET posts none), and the
// recipients when there are any.
void check_report_fields(const web::Request& request) {
  if (request.method != "POST") return;
  const web::MultiDict& form = common::posted_form(request);
  check_report_text("intro_text", common::field_or_null(form, "intro_text"));
  check_report_text("view_state", common::field_or_null(form, "view_state"));
  // The list is dropped here; send_dashboard_email builds its own from the same field.
  report_recipients("email", common::field_or_null(form, "email"));
}

// A drill step's member that must be a text or absent.
bool text_or_absent(const Json& step, const char* key) {
  // A missing member and an explicit null are both taken as absent.
  const Json& v = member_or_null(step, key);
  return v.is_null() || v.is_string();
}

// The lower-cased columns of the datasets the dashboard's widgets read that the user may read:
// a widget's own dataset, a chart's, a slideshow's charts'.
std::set<std::string> readable_layout_columns(const Json& layout) {
  // Works in two passes: first the dataset ids are gathered from all widgets, then each dataset's
  // schema is read. The set makes sure that a dataset used by several widgets is looked up once.
  std::set<std::string> etl_ids;
  auto add_chart = [&](const std::string& ref) {
    // A reference that gives no readable chart adds nothing, so its columns cannot make a filter
    // acceptable.
    if (const std::optional<Json> chart = subjects::find_readable_chart(ref))
      if (const Json& etl_id = member_or_null(*chart, "etl_id"); py::truthy(etl_id)) etl_ids.insert(text_of(etl_id));
  };
  // A layout that is not a list counts as one without widgets. The three sources below do not
  // exclude each other: one widget may add its own dataset, its chart's and those of its slides.
  for (const Json& widget : layout.is_array() ? layout : Json::array()) {
    if (const Json& etl_id = member_or_null(widget, "data-etl-id"); py::truthy(etl_id)) etl_ids.insert(text_of(etl_id));
    if (const Json& chart = member_or_null(widget, "data-chart-id"); py::truthy(chart)) add_chart(py::strip(text_of(chart)));
    if (const Json& slides = member_or_null(widget, "data-slideshow-charts"); slides.is_string()) {
      // The slides are a JSON list kept as text. Text that does not parse is skipped and the other
      // widgets still count; in ["a", 7] the chart a is added and the 7 passed over.
      try {
        const Json refs = json::loads(slides.get<std::string>());
        for (const Json& ref : refs.is_array() ? refs : Json::array())
          if (ref.is_string()) add_chart(py::strip(ref.get<std::string>()));
      } catch (const std::exception&) {
      }
    }
  }
  // The columns of all datasets go into one set, so it no longer shows which dataset or widget a
  // column came from.
  std::set<std::string> columns;
  for (const std::string& etl_id : etl_ids) {
    std::optional<std::string> table;
    // The fixture dataset takes its table from a constant and is not looked up among the user's
    // allowed datasets.
    if (admin::is_health_check_fixture_etl(Json(etl_id))) {
      table = std::string(admin::HEALTH_CHECK_FIXTURE_TABLE);
    } else if (const std::optional<subjects::DatasetRecord> found = subjects::find_allowed_dataset(Json(etl_id))) {
      if (const Json& name = member_or_null(found->etl, "duckdb_table"); name.is_string()) table = name.get<std::string>();
    }
    // Reached without a table when the dataset is not allowed to the user or its record holds no
    // table name as text; it then adds no columns.
    if (!table || table->empty()) continue;
    if (const std::optional<store::TableSchemaInfo> schema = store::get_table_schema_info(*table))
      for (const std::string& column : schema->columns) columns.insert(py::lower(column));
  }
  return columns;
}

// The screen's view as the report of `dashboard_id` would apply it. A filter, chart click or drill
// step on a column none of the dashboard's datasets the user may read has is refused with 400
// naming it, so that the report never names a filter it did not apply.
pdf::ReportView view_applied_to(const std::string& dashboard_id, pdf::ReportView view) {
  if (view.empty()) return view;
  // Has to stay alive to the end of the function, since dashboard and layout point into it.
  const Json stored = dashboards::load_dashboards();
  const Json* dashboard = dashboards::find_dashboard(stored, dashboard_id);
  if (!dashboard) return view;  // the report answers an unknown dashboard itself
  const Json& layout = member_or_null(*dashboard, "layout");
  view = pdf::view_for_layout(std::move(view), layout);
  // Tested again on what view_for_layout returned: with nothing left in the view, no schema has to
  // be read.
  if (view.empty()) return view;
  if (const std::optional<std::string> column = pdf::view_column_outside(view, readable_layout_columns(layout)))
    common::refuse_bad_input(text::fill_placeholders(common::tr("dashboard.report_view_unknown_column"), {{"column", *column}}));
  return view;
}

}  // namespace

// Each part of the state is optional, and a missing or null one leaves its member of the view
// empty. A part of the wrong type refuses the whole field rather than being skipped. Keys not read
// here are ignored.
pdf::ReportView read_report_view(const Json& field) {
  pdf::ReportView view;
  if (field.is_null() || (field.is_string() && py::strip(field.get<std::string>()).empty())) return view;
  // The code after each call relies on refuse not returning: it goes on to read the value as the
  // type just tested for.
  const auto refuse = [] { common::refuse_bad_input(common::tr("dashboard.report_view_invalid")); };
  Json state;
  try {
    // A value that is not a text is written out as JSON first, so both forms take the same way
    // through the parser.
    state = json::loads(field.is_string() ? field.get<std::string>() : json::dumps(field));
  } catch (const std::exception&) {
    refuse();
  }
  if (!state.is_object()) refuse();
  const Json& filters = member_or_null(state, "current_filters");
  if (!filters.is_null()) {
    if (!filters.is_object()) refuse();
    view.filters = subjects::normalize_filters(filters);
  }
  const Json& clicked = member_or_null(state, "widget_filters");
  if (!clicked.is_null()) {
    if (!clicked.is_object()) refuse();
    for (auto it = clicked.begin(); it != clicked.end(); ++it) {
      if (!it.value().is_object()) refuse();
      // A widget with an empty object is accepted but not kept: {"w1": {}, "w2": {"city": "X"}}
      // leaves an entry for w2 alone.
      if (!it.value().empty()) view.widget_filters.emplace(it.key(), subjects::normalize_filters(it.value()));
    }
  }
  // The chart widgets the screen draws with their forecast, by id.
  const Json& forecasts = member_or_null(state, "forecast");
  if (!forecasts.is_null()) {
    if (!forecasts.is_array()) refuse();
    for (const Json& id : forecasts) {
      if (!id.is_string()) refuse();
      view.forecasts.insert(id.get<std::string>());
    }
  }
  const Json& drill = member_or_null(state, "drill");
  if (!drill.is_null()) {
    if (!drill.is_object()) refuse();
    for (auto it = drill.begin(); it != drill.end(); ++it) {
      const Json& step = it.value();
      // The order of the tests counts: members are looked up only once the step is known to be an
      // object.
      if (!step.is_object() || !text_or_absent(step, "next_col") || !text_or_absent(step, "next_op")) refuse();
      const Json& taken = member_or_null(step, "drill_filters");
      // Unlike next_col and next_op, drill_filters must be there: {"next_col": "city"} alone is
      // refused, while the same step with an empty list is accepted and then dropped below.
      if (!taken.is_array() ||
          std::any_of(taken.begin(), taken.end(), [](const Json& f) { return !f.is_object() || !text_or_absent(f, "col") || !text_or_absent(f, "op"); }))
        refuse();
      if (taken.empty()) continue;
      // Only these three keys are carried over, and one that was not posted stays absent instead
      // of becoming null.
      Json kept = Json::object();
      for (const char* key : {"drill_filters", "next_col", "next_op"})
        if (step.contains(key)) kept[key] = step[key];
      view.drills.emplace(it.key(), std::move(kept));
    }
  }
  return view;
}

std::string dashboard_pdf_file_name(const std::string& dashboard_id, const std::string& dashboard_name) {
  const std::string named = text::download_file_name(dashboard_name, "");
  if (!named.empty()) return named + ".pdf";
  // The result goes into a Content-Disposition header, where a line break would end the header
  // line. With no usable name, the id a"b gives "dashboard_a_b.pdf".
  std::string safe;
  for (char c : dashboard_id) safe.push_back(c == '\r' || c == '\n' || c == '\0' || c == '"' || c == '\\' ? '_' : c);
  return "dashboard_" + safe + ".pdf";
}

std::string dashboard_report_email_html(const Json& dashboard_name, const std::string& intro_html,
                                        const std::string& primary_color, const std::string& footer_text) {
  // The colour is put into style attributes as returned here, without HTML escaping, both in the
  // title band and in the line above the footer.
  const std::string color = pdf::report_primary_color(primary_color);
  const std::string title =
      dashboard_name.is_null() ? templates::escape_html(common::tr("dashboard.report_mail_title"))
                               : templates::escape_html(text_of(dashboard_name));
  std::string html = "<html>\n  <body style=\"font-family: Arial, sans-serif; line-height: 1.6; color: #333; "
                     "max-width: 600px; margin: 0 auto;\">\n";
  html += "    <div style=\"background-color: " + color +
          "; color: white; padding: 20px; text-align: center; border-radius: 5px 5px 0 0;\">\n";
  html += "      <h2 style=\"margin:0;\">" + title + "</h2>\n";
  // The time shown is the local time at which the letter is built.
  html += "      <p style=\"margin:5px 0 0 0; font-size: 12px; opacity: 0.8;\">" +
          templates::escape_html(text::fill_placeholders(common::tr("dashboard.report_mail_generated_on"),
                                                         {{"date", common::date_time_text(py::now_local(), common::tr)}})) +
          "</p>\n    </div>\n";
  html += "    <div style=\"padding: 20px; border: 1px solid #ddd; border-top: none; border-bottom: none; "
          "background-color: #fff;\">\n";
  // Tested before the allow-list runs, so an introduction of which nothing is left still gives an
  // empty block.
  if (!intro_html.empty())
    html += "      <div style=\"margin-bottom: 20px; font-size: 14px;\">" + markdown::sanitize_html(intro_html) +
            "</div>\n";
  html += "      <p style=\"color: #555;\">" + templates::escape_html(common::tr("dashboard.report_mail_attached")) +
          "</p>\n    </div>\n";
  html += "    <div style=\"border-top: 3px solid " + color +
          "; padding: 15px; background-color: #f9f9f9; text-align: center; font-size: 11px; color: #666; "
          "border-radius: 0 0 5px 5px;\">\n      " +
          templates::escape_html(footer_text.empty() ? common::tr("dashboard.report_mail_footer") : footer_text) +
          "\n    </div>\n  </body>\n</html>";
  return html;
}

web::Response export_dashboard_pdf(web::Request& request) {
  const std::string dashboard_id = path_id(request);
  if (!visible_to_user(dashboard_id)) {
    web::flash(common::tr("dashboard.report_not_found"), "danger");
    return to_dashboard_page(dashboard_id);
  }
  // A GET keeps these three defaults and writes nothing to the store.
  Json intro_text;
  bool merge = false;
  pdf::ReportView view;
  if (request.method == "POST") {
    const web::MultiDict& form = common::posted_form(request);
    // Comes before the introduction is stored, so a refused view changes nothing. A PDF that fails
    // later does not undo the stored text.
    view = view_applied_to(dashboard_id, read_report_view(common::field_or_null(form, "view_state")));
    intro_text = common::field_or_null(form, "intro_text");
    merge = flag_value(form.find("intro_merge_with_next"));
    store_intro_text(dashboard_id, intro_text);
  }
  const pdf::DashboardPdfResult result = generate_dashboard_pdf_file(dashboard_id, intro_text, merge, std::nullopt, view);
  if (!result.pdf) {
    web::flash(result.error.value_or(common::tr("dashboard.report_not_found")), "danger");
    return to_dashboard_page(dashboard_id);
  }
  // Read only for the file name. If the dashboard is not found, the name stays empty and the file
  // is named after the id.
  const Json stored = dashboards::load_dashboards();
  const Json* found = dashboards::find_dashboard(stored, dashboard_id);
  const std::string name = found ? name_text(member_or_null(*found, "name")) : std::string();
  web::Response response(*result.pdf, 200, "application/pdf");
  response.headers.set("Content-Disposition", attachment_disposition(dashboard_pdf_file_name(dashboard_id, name)));
  return response;
}

web::Response send_dashboard_email(web::Request& request) {
  const std::string dashboard_id = path_id(request);
  const web::MultiDict& form = common::posted_form(request);
  // One or several addresses; one with a line break is treated as absent.
  const std::vector<std::string> recipients = report_recipients("email", common::field_or_null(form, "email"));
  if (recipients.empty()) return common::answer(false, common::tr("dashboard.report_mail_email_required"), 400);
  const Json intro_text = common::field_or_null(form, "intro_text");
  // Only the shape is checked at this point, which needs no dashboard.
  pdf::ReportView view = read_report_view(common::field_or_null(form, "view_state"));
  // A dashboard the user may not see is answered as one that does not exist.
  if (!visible_to_user(dashboard_id)) return common::answer(false, common::tr("dashboard.report_not_found"), 404);
  // Has to follow the visibility test, because the refusal depends on the dashboard's layout and
  // datasets and would otherwise tell the user something about a dashboard they may not see.
  view = view_applied_to(dashboard_id, std::move(view));

  const Json stored = dashboards::load_dashboards();
  const Json* found = dashboards::find_dashboard(stored, dashboard_id);
  // Catches the unknown id of an administrator, whom visible_to_user lets through without a
  // lookup.
  if (!found) return common::answer(false, common::tr("dashboard.report_not_found"), 404);
  const Json dashboard = *found;
  store_intro_text(dashboard_id, intro_text);

  // This route reads no merge field, so the introduction is never merged here.
  const pdf::DashboardPdfResult result = generate_dashboard_pdf_file(dashboard_id, intro_text, false, std::nullopt, view);
  if (!result.pdf) return common::answer(false, result.error.value_or(common::tr("dashboard.report_not_found")), 500);

  // A failure in reading the settings, building the letter or sending ends in one answer with
  // status 500 that carries the error's text. The introduction stored above stays.
  try {
    // The server is looked for in the file's own content, so a missing one gets its own message
    // before the full settings are loaded.
    const Json raw = foundation::load_config_json(kSmtpConfigFile, Json::object());
    const Json& server = member_or_null(raw, "smtp_server");
    if (!py::truthy(server)) return common::answer(false, common::tr("dashboard.report_smtp_missing"), 500);
    const Json config = load_smtp_config();  // the same file, its password decrypted

    const Json name = dashboard.is_null() ? Json() : member_or_null(dashboard, "name");
    const Json theme = theme_of(users::load_company_profile());
    const Json& footer = member_or_null(theme, "footer_text");
    mail::Message message;
    message.from = text_of(member_or_null(config, "from_email"));
    message.to = recipients;
    message.subject = text::fill_placeholders(common::tr("dashboard.report_mail_subject"),
                                              {{"name", dashboard.is_null() ? dashboard_id : text_of(name)}});
    // An introduction that is not a text becomes an empty one, which leaves its block out of the
    // letter; an unset footer becomes empty too and brings in the translated default.
    message.html = dashboard_report_email_html(
        dashboard.is_null() ? Json() : name, intro_text.is_string() ? intro_text.get<std::string>() : std::string(),
        text_of(member_or_null(theme, "primary_color")), py::truthy(footer) ? text_of(footer) : std::string());
    // Named by the same function as the download, so both routes give the file the same name.
    message.attachments.push_back({dashboard_pdf_file_name(dashboard_id, name_text(name)), "application/octet-stream", *result.pdf});
    send_with_config(config, std::move(message), SmtpDefaults{.port = std::nullopt, .sender_fallback = false});
  } catch (const std::exception& e) {
    return common::answer(false, text::fill_placeholders(common::tr("dashboard.report_email_error"), {{"error", e.what()}}),
                          500);
  }
  return common::answer(true, common::tr("dashboard.report_email_sent"));
}

void register_dashboard_report_routes(const users::ProvideHandler& provide) {
  // The field check is wrapped around the heavy slot, not placed inside it, so that a post it
  // refuses need not take up a slot. The guards differ because one route is opened as a page and
  // the other is called as an API, which answers a missing sign-in with JSON and 401.
  provide("export_dashboard_pdf", users::signed_in_page(),
          texts_checked_first(check_report_fields, users::within_heavy_slot(export_dashboard_pdf)));
  provide("send_dashboard_email", users::signed_in_api(users::json_refusal_key("common.api_sign_in_required", 401)),
          texts_checked_first(check_report_fields, users::within_heavy_slot(send_dashboard_email)));
}

}  // namespace vx::delivery::reports
