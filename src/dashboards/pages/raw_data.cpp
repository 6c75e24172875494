// The raw rows of a dataset of a subject the user may see: as an HTML table in the page and as
// JSON rows, missing values shown as "-".
#include "dashboards/pages/chart_pages.h"

#include "app/users/current_user.h"
#include "data/store/store_query.h"
#include "data/subjects/chart_store.h"
#include "data/subjects/subject_access.h"
#include "platform/frame/convert.h"
#include "platform/frame/records.h"
#include "platform/frame/to_html.h"
#include "platform/json/members.h"
#include "platform/log/setup.h"
#include "platform/py/str.h"
#include "platform/web/context.h"

namespace vx::dashboards {

using json::member_or_null;

namespace {

std::string text_of(const Json& value) { return value.is_string() ? value.get<std::string>() : py::str(value); }

const Json* subject_named(const Json& subjects, const Json& name) {
  for (const Json& s : subjects)
    if (s.is_object() && member_or_null(s, "name") == name) return &s;
  return nullptr;
}

// The dataset of `etls` whose id is `etl_id`, else the first one; null when there is none.
Json choose_dataset(const Json& etls, const std::string& etl_id) {
  if (!etls.is_array() || etls.empty()) return nullptr;
  if (!etl_id.empty())
    for (const Json& e : etls)
      if (e.is_object() && member_or_null(e, "id") == Json(etl_id)) return e;
  return etls[0];
}

std::string table_of(const Json& dataset) {
  const Json& t = member_or_null(dataset, "duckdb_table");
  return t.is_string() ? t.get<std::string>() : std::string();
}

// Every cell as an object value, missing ones as "-".
frame::Frame with_dashes(frame::Frame df) {
  for (std::size_t i = 0; i < df.num_columns(); ++i)
    df.set_column_at(i, frame::astype(df.column_at(i), frame::Type::object));
  return frame::fillna(df, frame::Scalar::of_string("-"));
}

}  // namespace

web::Response raw_data_page(web::Request& request) {
  const users::CurrentUser user = users::current_user();
  const Json subjects = subjects::get_allowed_subjects();
  Json selected = nullptr;
  if (const std::string q = request.args().get("subject"); !q.empty()) selected = q;
  else if (const Json r = web::current_session().get("selected_subject"); py::truthy(r)) selected = text_of(r);
  else if (!subjects.empty() && subjects[0].is_object()) selected = member_or_null(subjects[0], "name");
  const Json* subject = subject_named(subjects, selected);
  if (subject == nullptr && !subjects.empty() && subjects[0].is_object()) {
    subject = &subjects[0];
    selected = member_or_null(subjects[0], "name");
  }
  if (py::truthy(selected)) web::current_session().set("selected_subject", text_of(selected));
  const Json etls = subject ? member_or_null(*subject, "etl") : Json(nullptr);
  const Json dataset = choose_dataset(etls, request.args().get("etl_id"));
  Json data = nullptr;
  if (!dataset.is_null()) {
    try {
      const frame::Frame df = store::load_table_as_dataframe(table_of(dataset));
      if (df.num_rows() > 0) {
        frame::HtmlOptions options;
        options.display.index = false;
        options.classes = "table table-striped table-hover table-bordered table-sm";
        std::string html = frame::to_html(with_dashes(df), options);
        if (html.rfind("<table", 0) == 0) html.insert(6, " id=\"dataTable\"");
        data = std::move(html);
      }
    } catch (const std::exception& e) {
      vx::log::print(std::string("Error loading raw data: ") + e.what());
    }
  }
  Json context = {{"display_name", user.display_name ? *user.display_name : Json("Firma")},
                  {"subjects", subjects},
                  {"etls", etls.is_array() ? etls : Json::array()},
                  {"selected_etl", dataset},
                  {"data", data},
                  {"subjects_menu", subjects::get_subjects_menu()}};
  if (py::truthy(selected)) context["selected_subject"] = text_of(selected);
  return web::html(web::render_template("raw_data.html", context));
}

web::Response get_raw_data_json(web::Request& request) {
  const std::string name = request.args().get("subject");
  if (name.empty()) return web::jsonify({{"error", "Missing subject"}}, 400);
  const Json subjects = subjects::get_allowed_subjects();
  const Json* subject = subject_named(subjects, name);
  if (subject == nullptr) return web::jsonify({{"error", "Subject not found or access denied"}}, 404);
  const Json dataset = choose_dataset(member_or_null(*subject, "etl"), request.args().get("etl_id"));
  if (dataset.is_null()) return web::jsonify({{"error", "ETL not found"}}, 404);
  try {
    const frame::Frame df = store::load_table_as_dataframe(table_of(dataset));
    if (df.num_rows() == 0) return web::jsonify({{"error", "Data not found"}}, 404);
    const Json rows = frame::to_records(with_dashes(df));
    return web::jsonify({{"data", json::dumps(rows)}, {"columns", df.columns()}, {"row_count", df.num_rows()}});
  } catch (const std::exception& e) {
    return web::jsonify({{"error", e.what()}}, 500);
  }
}

}  // namespace vx::dashboards
