/*
 * Supplies the PDF generator with everything it reads or draws through, as a bundle of callbacks
 * built by _get_pdf_export_deps. The callbacks load data when called and ask then whether a
 * request is active, while the translator, number marks and render owner are fixed when the bundle
 * is built. Dataset and chart callbacks apply the user's access rules inside a request and skip
 * them outside one. Pictures and pages both go through report_browser under the same owner key.
 * The checks for posted texts and recipients also live here, and they run before a report handler
 * does.
 */
#include "delivery/reports/report_deps.h"

#include "app/common/counts_text.h"
#include "app/common/request_helpers.h"
#include "app/foundation/directories.h"
#include "app/foundation/languages.h"
#include "app/users/company_profile.h"
#include "app/users/current_user.h"
#include "app/users/user_store.h"
#include "charts/manage/runtime_hierarchy.h"
#include "charts/serving/etl_table.h"
#include "charts/serving/forecast_overlay.h"
#include "charts/sql/metric_sql.h"
#include "dashboards/widgets/stat_data.h"
#include "dashboards/widgets/widget_filters.h"
#include "data/dashboard_store/dashboard_store.h"
#include "delivery/pdf/figure_marks.h"
#include "data/store/store_query.h"
#include "data/subjects/chart_store.h"
#include "data/subjects/dataset_access.h"
#include "data/subjects/statistic_cards.h"
#include "data/subjects/subject_access.h"
#include "data/subjects/subject_reads.h"
#include "platform/document/document.h"
#include "platform/os/files.h"
#include "platform/json/members.h"
#include "platform/mail/message.h"
#include "platform/py/numbers.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/sql/quote.h"
#include "platform/frame/records.h"
#include "data/store/store.h"
#include "platform/web/context.h"

#include <algorithm>
#include <charconv>
#include <tuple>
#include <filesystem>

namespace vx::delivery::reports {

namespace fs = std::filesystem;
using json::member_or_null;

namespace {

std::string text_of(const Json& v) { return v.is_string() ? v.get<std::string>() : py::str(v); }

// Turns a failed parse into nullopt, so callers can ask whether a text is a whole number without
// handling exceptions.
std::optional<std::int64_t> int_of_text(const std::string& text) {
  try {
    return py::parse_int(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// With wanted "7" the stored values 7, "7" and 7.0 all match, while 7.5, "abc" and null do not.
// With wanted "abc" there is no integer, so the text forms are compared. A stored null matches
// nothing in either case.
bool id_matches(const Json& stored_id, const std::string& wanted, const std::optional<std::int64_t>& wanted_int) {
  if (wanted_int) {
    if (stored_id.is_number_integer()) return stored_id.get<std::int64_t>() == *wanted_int;
    // A stored text that is no number parses to nullopt, which never equals wanted_int because
    // that holds a value in this branch.
    if (stored_id.is_string()) return int_of_text(stored_id.get<std::string>()) == wanted_int;
    if (stored_id.is_number_float()) return stored_id.get<double>() == static_cast<double>(*wanted_int);
    return false;
  }
  return !stored_id.is_null() && text_of(stored_id) == wanted;
}

// The charts of a list the signed-in user may see (all of them outside a request).
Json visible_charts(const Json& charts, bool user_charts) {
  // A value that is not an array goes back unchanged, so the caller still has to expect one.
  // Inside a request, entries that are not objects are dropped below, since they cannot be checked
  // for access.
  if (!web::has_request_context() || !charts.is_array()) return charts;
  const server::AllowedSubjectIds allowed = subjects::get_allowed_subject_ids();
  const Json user_id = users::current_user().id.value_or(nullptr);
  Json out = Json::array();
  for (const Json& chart : charts) {
    if (!chart.is_object()) continue;
    const bool passes = user_charts ? subjects::user_chart_passes(allowed, user_id, chart)
                                    : subjects::system_chart_passes(allowed, chart);
    if (passes) out.push_back(chart);
  }
  return out;
}

// A translated text naming `field`.
std::string naming_field(std::string_view key, std::string_view field) {
  std::string text = common::tr(key);
  // Only the first "{field}" is replaced, and 7 is the length of that mark. A translation without
  // it is used as it stands.
  if (const std::size_t at = text.find("{field}"); at != std::string::npos) text.replace(at, 7, field);
  return text;
}

// The store table of a dataset the report may read (inside a request: of an allowed subject).
std::optional<std::string> allowed_table_of(const Json& etl_id) {
  // Three cases end in nullopt: no id, a dataset that is not found or not allowed, and a record
  // without a table name. The caller cannot tell the last two apart and reports both as not found.
  if (!py::truthy(etl_id)) return std::nullopt;
  const std::optional<subjects::DatasetRecord> dataset = subjects::find_allowed_dataset(etl_id);
  if (!dataset) return std::nullopt;
  const Json table = dataset->etl.value("duckdb_table", Json());
  if (!table.is_string() || table.get<std::string>().empty()) return std::nullopt;
  return table.get<std::string>();
}

// The chosen columns (a list or "a,b"; names the table lacks dropped, none left: all) of at most
// `limit` rows (a whole number, as the grid asks for it) of `table` under the dashboard's filters.
pdf::FetchResult read_filtered_rows(const std::string& table, const Json& columns, const Json& limit, const Json& filters) {
  try {
    const std::optional<store::TableInfo> info = store::get_table_info(table);
    // A table without info gives an empty list of valid names, so no asked column is picked and
    // the query falls back to all columns.
    const std::vector<std::string> valid = info ? info->columns : std::vector<std::string>{};
    std::vector<std::string> asked;
    if (columns.is_string()) asked = py::split(columns.get<std::string>(), ",");
    else if (columns.is_array())
      for (const Json& c : columns) asked.push_back(text_of(c));
    std::string picked;
    for (const std::string& raw : asked) {
      const std::string name = py::strip(raw);
      // Names reach the SQL only if the table has them, and then quoted. Asked for "id, total,
      // gone" on a table with id and total, picked holds the first two, in the asked order.
      if (std::find(valid.begin(), valid.end(), name) != valid.end())
        picked += (picked.empty() ? "" : ", ") + sql::quote_identifier(name);
    }
    store::SqlStatement query = dashboards::widget_where(table, filters);
    // widget_where returns the part that follows the table name, so the SELECT is put in front of
    // it. Changing only the sql member keeps whatever else the statement carries attached to the
    // query.
    query.sql = "SELECT " + (picked.empty() ? std::string("*") : picked) + " FROM " + sql::quote_identifier(table) + query.sql;
    // The limit is written into the SQL as digits, so only a whole number from 0 up is accepted;
    // even the text "50" is refused. The exception is caught below and comes back as the error
    // text.
    if (!limit.is_number_integer() || limit.get<std::int64_t>() < 0)
      throw std::invalid_argument("invalid literal for int() with base 10: " + py::str(limit));
    query.sql += " LIMIT " + std::to_string(limit.get<std::int64_t>());
    return {dashboards::run_widget_query(query, true), std::nullopt};
  } catch (const std::exception& e) {
    return {std::nullopt, e.what()};
  }
}

std::optional<std::int64_t> count_filtered_rows(const std::string& table, const Json& filters) {
  try {
    // The same widget_where as in read_filtered_rows, so the count and the rows rest on the same
    // conditions. It counts all matching rows, without the limit.
    store::SqlStatement query = dashboards::widget_where(table, filters);
    query.sql = "SELECT COUNT(*) AS n FROM " + sql::quote_identifier(table) + query.sql;
    const frame::Frame counted = dashboards::run_widget_query(query);
    // An unexpected result shape, like any exception, is given as nullopt, which keeps an unknown
    // count apart from a real 0.
    if (counted.num_rows() != 1) return std::nullopt;
    const Json n = frame::cell_json(counted.column_at(0), 0);
    return n.is_number_integer() ? std::optional<std::int64_t>(n.get<std::int64_t>()) : std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The signed-in user's id as text ("user:<id>"), "" without one.
std::string render_owner_key() {
  const users::CurrentUser user = users::current_user();
  return user.id ? "user:" + py::str(*user.id) : std::string();
}

}  // namespace

void check_report_text(std::string_view field, const Json& value) {
  if (value.is_null()) return;
  // The string is passed by reference, so a long posted text is not copied just to be measured.
  if (value.is_string()) return common::refuse_overlong_text(field, value.get_ref<const std::string&>(), kReportTextLimit);
  common::refuse_overlong_text(field, text_of(value), kReportTextLimit);
}

// Works in three steps: gather the field's texts, check their total length, then split each into
// mailboxes. The length check comes first so that an oversized field is refused before any
// splitting. Empty entries are skipped, so a field of bare separators can end as an empty list,
// which the caller must handle.
std::vector<std::string> report_recipients(std::string_view field, const Json& value) {
  std::vector<std::string> texts;
  if (value.is_string()) {
    texts.push_back(value.get<std::string>());
  } else if (value.is_array()) {
    for (const Json& item : value) {
      if (!item.is_string()) common::refuse_bad_input(naming_field("limits.addresses_not_texts", field));
      texts.push_back(item.get<std::string>());
    }
  } else if (!value.is_null()) {
    texts.push_back(text_of(value));
  }
  std::size_t total = 0;
  // Each text counts one more for its separator, and the limit is raised by one to match. A single
  // text of 10,000 characters totals 10,001 and passes; two of 5,000 total 10,002 and are refused.
  // The joined text is built only in the refused case.
  for (const std::string& t : texts) total += py::len_code_points(t) + 1;
  if (total > kReportTextLimit + 1) {
    std::string joined;
    for (const std::string& t : texts) joined += t + ",";
    common::refuse_overlong_text(field, joined, kReportTextLimit);
  }
  std::vector<std::string> out;
  for (const std::string& t : texts) {
    // One such text empties the whole result, including the mailboxes already taken from earlier
    // texts, so no mail goes to just a part of the list.
    if (mail::has_header_break(t)) return {};
    for (std::string& mailbox : mail::split_mailboxes(t)) {
      const std::string address = mail::address_of(mailbox);
      if (address.empty()) continue;
      // The limit applies to the address alone, counted in code points, while the whole mailbox
      // text is what gets returned.
      if (py::len_code_points(address) > kAddressLimit) {
        std::string text = naming_field("limits.address_too_long", field);
        if (const std::size_t at = text.find("{max}"); at != std::string::npos)
          text.replace(at, 5, std::to_string(kAddressLimit));
        common::refuse_bad_input(std::move(text));
      }
      out.push_back(std::move(mailbox));
    }
  }
  return out;
}

web::Handler texts_checked_first(std::function<void(const web::Request&)> check, web::Handler handler) {
  // The check has no result to test: it stops the request by throwing, and returning normally lets
  // the handler run. Both functions are moved into the closure, which therefore owns them for as
  // long as the route exists.
  return [check = std::move(check), handler = std::move(handler)](web::Request& request) {
    check(request);
    return handler(request);
  };
}

int report_renderers() {
  const auto text = os::getenv("VEXORANT_RENDERERS");
  int n = 0;
  if (text) {
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
    // The whole text must be a number in range: "4" gives 4, while "4x", " 4" and an overflowing
    // value are set to 0 and so end as 2. "40" is cut to 16, and "0" or "-3" also give 2.
    if (ec != std::errc() || end != text->data() + text->size()) n = 0;
  }
  return n > 0 ? std::min(n, 16) : 2;
}

browser::Browser& report_browser() {
  browser::BrowserOptions options;
  options.vendor_dir = fs::path(foundation::directories().RESOURCE_DIR) / "static" / "vendor";
  options.children = report_renderers();
  return browser::shared_browser(options);
}

Json _resolve_chart_config_for_dashboard(const Json& chart_ref) {
  const std::string ref = chart_ref.is_null() ? std::string() : py::strip(text_of(chart_ref));
  if (ref.empty()) return nullptr;
  std::string kind = "system", id = ref;
  // Only the first underscore splits, and only after a known kind. "user_12" gives kind user and
  // id "12"; "system_a_b" gives id "a_b"; "sales_2024" stays whole as a system chart id.
  if (const auto at = ref.find('_'); at != std::string::npos) {
    const std::string head = ref.substr(0, at);
    if (head == "system" || head == "user") {
      kind = head;
      id = ref.substr(at + 1);
    }
  }
  const auto wanted_int = int_of_text(id);
  const Json charts = kind == "user" ? subjects::load_user_charts() : subjects::load_charts_config();
  for (const Json& chart : charts.is_array() ? charts : Json::array()) {
    if (!chart.is_object() || !id_matches(member_or_null(chart, "id"), id, wanted_int)) continue;
    if (web::has_request_context()) {
      const server::AllowedSubjectIds allowed = subjects::get_allowed_subject_ids();
      const bool passes = kind == "user"
                              ? subjects::user_chart_passes(allowed, users::current_user().id.value_or(nullptr), chart)
                              : subjects::system_chart_passes(allowed, chart);
      // The first chart with the id decides. If the user may not see it, the search ends with
      // null, just as for an unknown id.
      if (!passes) return nullptr;
    }
    return chart;
  }
  return nullptr;
}

namespace {

// The month and day names of `lang` from the language files as a plotly.js locale format, for
// the report's date axes; null for English, plotly.js's own language.
Json figure_locale_format(const std::optional<std::string>& lang) {
  // The given language wins, then the session's, then "tr". The same order is used in
  // figure_marks_of and for deps.lang, and the three must agree or one report would mix languages.
  const std::string code = lang ? *lang
                                : (foundation::session_lang_provider ? foundation::session_lang_provider().value_or("tr")
                                                                     : std::string("tr"));
  if (code == "en") return nullptr;
  const foundation::Translator t = foundation::get_translator(code);
  Json format = Json::object();
  for (const auto& [name, key, size] : {std::tuple{"months", "common.month_names", 12},
                                        std::tuple{"shortMonths", "common.month_short_names", 12},
                                        std::tuple{"days", "common.day_names", 7},
                                        std::tuple{"shortDays", "common.day_short_names", 7}}) {
    const Json text = t(key);
    if (!text.is_string()) continue;
    Json items = Json::array();
    for (const std::string& item : py::split(text.get<std::string>(), ",")) items.push_back(py::strip(item));
    // A list counts only when complete, 12 months or 7 days, since names are matched by position.
    // A list of 11 is left out while the others stay. A missing translation that comes back as its
    // own key splits into one item and fails here too.
    if (static_cast<int>(items.size()) == size) format[name] = std::move(items);
  }
  // The language's marks: plotly.js writes every number of the picture with them.
  const Json decimal = t("limits.decimal_mark"), thousands = t("limits.digit_group_mark");
  // The marks are set as a pair or not at all. Equal marks would make a number unreadable, and a
  // text equal to its own key means the translation is missing.
  if (decimal.is_string() && thousands.is_string() && decimal != thousands && decimal != "limits.decimal_mark" &&
      thousands != "limits.digit_group_mark") {
    format["decimal"] = decimal;
    format["thousands"] = thousands;
  }
  return format.empty() ? Json(nullptr) : format;
}

// The rules of a picture's numbers in `lang`.
std::optional<pdf::FigureMarks> figure_marks_of(const std::optional<std::string>& lang) {
  const std::string code = lang ? *lang
                                : (foundation::session_lang_provider ? foundation::session_lang_provider().value_or("tr")
                                                                     : std::string("tr"));
  const foundation::Translator t = foundation::get_translator(code);
  pdf::FigureMarks marks;
  marks.marks = common::number_marks([&](std::string_view key) { return py::str(t(key)); });
  const Json form = t("common.percent_value");
  // A form without "{value}" has no place for the number, so the default of FigureMarks is kept.
  if (form.is_string() && form.get<std::string>().find("{value}") != std::string::npos) marks.percent_form = form;
  if (const Json months = t("common.month_short_names"); months.is_string())
    for (const std::string& month : py::split(months.get<std::string>(), ",")) marks.short_months.push_back(py::strip(month));
  return marks;
}

}  // namespace

// Callbacks capture by value because they outlive this function. The language is settled once
// here, so every text and picture of one report uses the same one, while the stores are read only
// when a callback is called.
pdf::PdfExportDeps _get_pdf_export_deps(std::optional<std::string> lang) {
  const foundation::Directories& dirs = foundation::directories();
  pdf::PdfExportDeps deps;
  const foundation::Translator translate = foundation::get_translator(lang);
  // The language the translator was chosen for: the given one, else the session's.
  deps.lang = lang ? *lang
                   : (foundation::session_lang_provider ? foundation::session_lang_provider() : std::nullopt)
                         .value_or("tr");
  deps.BASE_DIR = fs::path(dirs.BASE_DIR);
  deps.RESOURCE_DIR = fs::path(dirs.RESOURCE_DIR);
  deps.load_company_profile = [] { return users::load_company_profile(); };
  deps.load_dashboards = [] { return dashboards::load_dashboards(); };
  // The subjects the current user may see (all of them outside a request).
  deps.load_subjects = [] { return subjects::get_allowed_subjects(); };
  // Inside a request: the system charts the user may see and the user's own user charts.
  deps.load_charts_config = [] { return visible_charts(subjects::load_charts_config(), false); };
  deps.load_user_charts = [] { return visible_charts(subjects::load_user_charts(), true); };
  deps.load_users = [] { return users::load_users(); };
  deps._resolve_etl_table_name_from_subject = [](const Json& subject, const Json& etl_id) {
    return charts::chart_dataset_table(subject, etl_id);
  };
  deps._build_metric_sql_chart_result = [](const Json& chart, const std::string& table,
                                           const pdf::ChartBuildRequest& request) -> std::optional<Json> {
    // The builder gets a copy, so the report's own chart stays as it was whatever is done to the
    // record.
    Json record = chart;
    charts::ChartResult result = charts::_build_metric_sql_chart_result(
        record, table, {request.filters, request.drill_filters, request.next_col, request.next_op});
    if (!result) return std::nullopt;
    // The forecast the screen draws: the chart data answer's, with its default model and horizon.
    Json forecast;
    if (request.forecast)
      forecast = charts::forecast_overlay("pdf_" + py::str(json::member_or_null(chart, "id")))(
          result->figure, &result->dataframe, Json(result->x_column), Json(result->y_column), "auto", 6);
    Json built{{"figure", result->figure.to_dict()}, {"x_column", result->x_column}, {"y_column", result->y_column},
               {"x_dimension", result->x_dimension}};
    // The key exists only when a forecast was asked for, so its absence means "not requested",
    // while a null under it comes from the overlay itself.
    if (request.forecast) built["forecast"] = std::move(forecast);
    return built;
  };
  deps._resolve_chart_config_for_dashboard = [](const Json& ref) { return _resolve_chart_config_for_dashboard(ref); };
  deps._sanitize_runtime_hierarchy_request = [](const Json& chart, const Json& next_col, const Json& next_op) {
    const charts::RuntimeDrillStep step = charts::_sanitize_runtime_hierarchy_request(chart, next_col, next_op);
    // An absent column or operation becomes a JSON null, the form the PDF code takes for both.
    return std::pair<Json, Json>(step.next_col ? Json(*step.next_col) : Json(),
                                 step.next_op ? Json(*step.next_op) : Json());
  };
  deps.truncate_text = [](std::string_view text, std::size_t max_len) {
    return subjects::truncate_text(Json(std::string(text)), static_cast<std::int64_t>(max_len));
  };
  deps.duckdb_manager = pdf::PdfStoreService{[translate](const std::string& table, const Json& op, const Json& column,
                                                         const Json& filters, const Json& drill_filters) {
    try {
      return store::get_aggregated_value(table, store::AggregateQuery{op, column, filters, drill_filters});
    } catch (const store::AggregateRefused& e) {
      // Told in the report's language, as the Statistic widget tells it on the page.
      throw pdf::ReaderRefusal(e.what(), dashboards::statistic_refusal_text(e, [&](std::string_view key) {
        return text_of(translate(key));
      }));
    }
  }};
  deps.fetch_etl_data_internal = [translate](const Json& etl_id, const Json& columns, const Json& limit) -> pdf::FetchResult {
    // A dataset the report cannot read is named so in the report's language.
    const Json missing = translate("dashboard.pdf_etl_not_found");
    const std::string not_found = missing.is_string() ? missing.get<std::string>() : std::string("ETL not found");
    // Inside a request only a dataset of an allowed subject is read.
    if (web::has_request_context() && py::truthy(etl_id) && !subjects::find_allowed_dataset(etl_id))
      return {std::nullopt, not_found};
    pdf::FetchResult fetched = subjects::fetch_etl_data_internal(etl_id, columns, limit);
    // The fetch reports a missing dataset by this exact English text, so the two must stay equal
    // or the message would reach the report untranslated. Other errors pass through as they are.
    if (!fetched.first && fetched.second == "ETL not found") fetched.second = not_found;
    return fetched;
  };
  deps.count_etl_rows = [](const Json& etl_id) -> std::optional<std::int64_t> {
    // The same condition as in fetch_etl_data_internal, so a dataset whose rows are refused does
    // not reveal its row count either.
    if (web::has_request_context() && py::truthy(etl_id) && !subjects::find_allowed_dataset(etl_id)) return std::nullopt;
    return subjects::count_etl_rows(etl_id);
  };
  // Under the screen's filters, with the conditions the dashboard's own widgets use.
  deps.fetch_etl_data_filtered = [translate](const Json& etl_id, const Json& columns, const Json& limit,
                                             const Json& filters) -> pdf::FetchResult {
    const Json missing = translate("dashboard.pdf_etl_not_found");
    const std::string not_found = missing.is_string() ? missing.get<std::string>() : std::string("ETL not found");
    const std::optional<std::string> table = allowed_table_of(etl_id);
    // allowed_table_of gives nullopt for both cases, so the id is looked at again here to tell a
    // missing id from a dataset that cannot be read.
    if (!table) return {std::nullopt, py::truthy(etl_id) ? not_found : std::string("Missing etl_id")};
    return read_filtered_rows(*table, columns, limit, filters);
  };
  deps.count_etl_rows_filtered = [](const Json& etl_id, const Json& filters) -> std::optional<std::int64_t> {
    const std::optional<std::string> table = allowed_table_of(etl_id);
    if (!table) return std::nullopt;
    return count_filtered_rows(*table, filters);
  };
  // The renderers serve the users' jobs in turn; jobs outside a request share one key.
  const std::string owner = web::has_request_context() ? render_owner_key() : std::string();
  // Locale and marks are worked out once, when the services are built, and reused for each
  // picture. The marks are written into the figure before drawing, while the locale format travels
  // with the render options.
  deps.figure_to_png = [owner, locale = figure_locale_format(lang), marks = figure_marks_of(lang)](
                           const Json& figure, int width, int height, double scale) {
    // The scope must live until the render call returns, so that the job is queued under this
    // owner; the return expression is evaluated before it is destroyed.
    const browser::JobOwner scope(owner);
    return report_browser().figure_to_png(marks ? pdf::with_figure_marks(figure, *marks) : figure,
                                          {.width = width, .height = height, .scale = scale, .locale_format = locale});
  };
  deps.render_pdf = [owner](const document::Story& story, const document::DocumentOptions& options) {
    const browser::JobOwner scope(owner);
    return document::render_pdf(report_browser(), story, options);
  };
  deps.t = [translate](std::string_view key) { return translate(key); };
  return deps;
}

pdf::DashboardPdfResult generate_dashboard_pdf_file(const Json& dashboard_id, const Json& intro_text,
                                                    bool intro_merge_with_next, std::optional<std::string> lang,
                                                    const pdf::ReportView& view) {
  // Kept in a local because the generator receives only its address; it lasts until the PDF is
  // finished. lang is moved, so it must not be read after this line.
  const pdf::PdfExportDeps deps = _get_pdf_export_deps(std::move(lang));
  return pdf::generate_dashboard_pdf_file(dashboard_id, intro_text, intro_merge_with_next, &deps, &view);
}

}  // namespace vx::delivery::reports
