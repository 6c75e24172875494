// The raw rows of a dataset of a subject the user may see: as an HTML table in the page and as
// JSON rows, missing values shown as "-". Both show one page of at most 1,000 rows in the
// table's order, with the table's row count and the neighbouring pages.
#include "dashboards/pages/chart_pages.h"
#include "dashboards/pages/card_pages.h"

#include "app/common/counts_text.h"
#include "app/common/request_helpers.h"
#include "app/users/current_user.h"
#include "data/store/store_query.h"
#include "data/subjects/chart_store.h"
#include "data/subjects/subject_access.h"
#include "platform/frame/convert.h"
#include "platform/frame/text_form.h"
#include "platform/frame/records.h"
#include "platform/frame/to_html.h"
#include "platform/json/members.h"
#include "platform/log/setup.h"
#include "platform/py/numbers.h"
#include "platform/py/str.h"
#include "platform/text/digit_groups.h"
#include "platform/text/replace.h"
#include "platform/web/context.h"

#include <algorithm>
#include <cmath>

namespace vx::dashboards {

using json::member_or_null;

namespace {

std::string text_of(const Json& value) { return value.is_string() ? value.get<std::string>() : py::str(value); }

const Json* subject_named(const Json& subjects, const Json& name) {
  for (const Json& s : subjects)
    if (s.is_object() && member_or_null(s, "name") == name) return &s;
  return nullptr;
}

// The dataset of `etls` whose id has the text form `etl_id`; without an id asked, the first one.
// An id asked that names none of them gives the first one too when `fall_back` (the page, whose
// selector may still hold another subject's choice), else null; null when there is none at all.
Json choose_dataset(const Json& etls, const std::string& etl_id, bool fall_back) {
  if (!etls.is_array() || etls.empty()) return nullptr;
  if (!etl_id.empty()) {
    for (const Json& e : etls)
      if (e.is_object() && e.contains("id") && text_of(e["id"]) == etl_id) return e;
    if (!fall_back) return nullptr;
  }
  return etls[0];
}

std::string table_of(const Json& dataset) {
  const Json& t = member_or_null(dataset, "duckdb_table");
  return t.is_string() ? t.get<std::string>() : std::string();
}

// Every cell as the page's reader reads it: the numbers of a column in the reader's marks (two
// decimals each when any has decimals, none when all are whole), date-times without a time
// when every one is a midnight (a DATE column), missing values as "-".
frame::Frame shown_cells(const frame::Frame& df) {
  const text::NumberMarks marks = common::number_marks([](std::string_view key) { return common::tr(std::string(key)); });
  frame::Frame out = df;
  for (std::size_t c = 0; c < df.num_columns(); ++c) {
    const frame::Column& col = df.column_at(c);
    const std::size_t n = col.size();
    std::vector<std::string> texts(n);
    if (col.type() == frame::Type::float64) {
      bool fraction = false;
      for (std::size_t r = 0; r < n && !fraction; ++r) {
        const double v = col.floats()[r];
        fraction = std::isfinite(v) && std::fabs(v - std::nearbyint(v)) >= 0.005;
      }
      for (std::size_t r = 0; r < n; ++r) {
        const double v = col.floats()[r];
        texts[r] = col.is_null(r) || std::isnan(v) ? "-" : text::format_decimal(v, fraction ? 2 : 0, marks);
      }
    } else if (col.type() == frame::Type::int64) {
      for (std::size_t r = 0; r < n; ++r) texts[r] = col.is_null(r) ? "-" : text::format_count(col.ints()[r], marks);
    } else if (col.type() == frame::Type::datetime) {
      constexpr std::int64_t kNsPerDay = 86'400'000'000'000;
      bool days = true;
      for (std::size_t r = 0; r < n && days; ++r)
        days = col.ints()[r] == frame::kNaT || col.ints()[r] % kNsPerDay == 0;
      const frame::CellText cell(col);
      for (std::size_t r = 0; r < n; ++r) {
        if (col.is_null(r) || col.ints()[r] == frame::kNaT) texts[r] = "-";
        else texts[r] = days ? cell(r).substr(0, 10) : cell(r);
      }
    } else {
      continue;
    }
    out.set_column_at(c, frame::Column::strings(texts));
  }
  return out;
}

// Every cell as an object value, missing ones as "-".
frame::Frame with_dashes(frame::Frame df) {
  for (std::size_t i = 0; i < df.num_columns(); ++i)
    df.set_column_at(i, frame::astype(df.column_at(i), frame::Type::object));
  return frame::fillna(df, frame::Scalar::of_string("-"));
}

// The asked page and page size: whole numbers of at least 1 (400 naming the field otherwise),
// the size at most 1,000; absent or empty values give page 1 of 1,000 rows.
struct Paging {
  std::int64_t page = 1;
  std::int64_t per_page = common::kShownRowsCap;
};

Paging paging_of(const web::Request& request) {
  Paging p;
  p.per_page = std::min(page_argument(request, "per_page", common::kShownRowsCap), common::kShownRowsCap);
  // Past any table's end, and the offset stays a whole number.
  p.page = std::min<std::int64_t>(page_argument(request, "page", 1), 1'000'000'000'000);
  return p;
}

// One page of the table and the table's row count. A page past the end gives the last page; an
// empty or missing table no rows.
struct RawPage {
  frame::Frame rows;
  std::int64_t total = 0;
  Paging paging;
  std::int64_t page_count() const { return std::max<std::int64_t>(1, (total + paging.per_page - 1) / paging.per_page); }
  std::int64_t first_row() const { return (paging.page - 1) * paging.per_page + 1; }
};

frame::Frame read_page(const std::string& table, const Paging& p) {
  store::TableReadQuery query;
  query.limit = p.per_page;
  query.offset = (p.page - 1) * p.per_page;
  query.in_table_order = true;
  return store::load_table_as_dataframe(table, query);
}

std::int64_t count_rows(const std::string& table) {
  return store::get_aggregated_value(table, store::AggregateQuery{.operation = "count"}).get<std::int64_t>();
}

RawPage read_raw_page(const std::string& table, Paging paging) {
  RawPage out{read_page(table, paging), 0, paging};
  if (out.rows.num_rows() == 0 && paging.page > 1) {
    out.total = count_rows(table);
    if (out.total == 0) return out;
    out.paging.page = out.page_count();
    out.rows = read_page(table, out.paging);
    return out;
  }
  const auto shown = static_cast<std::int64_t>(out.rows.num_rows());
  out.total = shown < paging.per_page ? out.first_row() - 1 + shown : count_rows(table);
  return out;
}

// The URL of another page of the same dataset, or null when there is none.
Json page_url(std::string_view endpoint, const std::string& subject, const Json& dataset, const RawPage& p,
              std::int64_t page) {
  if (page < 1 || page > p.page_count() || page == p.paging.page) return nullptr;
  Json args = {{"subject", subject}, {"page", page}};
  if (const Json& id = member_or_null(dataset, "id"); !id.is_null()) args["etl_id"] = text_of(id);
  if (p.paging.per_page != common::kShownRowsCap) args["per_page"] = p.paging.per_page;
  return web::url_for(endpoint, args);
}

// The paging lines of the page: the rows shown of the total, the page of the pages, the links.
Json paging_context(const std::string& subject, const Json& dataset, const RawPage& p) {
  const std::string mark = common::tr("limits.digit_group_mark");
  const std::int64_t last = p.first_row() - 1 + static_cast<std::int64_t>(p.rows.num_rows());
  return {{"rows_text", text::with_counts(common::tr("chart_pages.rows_range"), mark,
                                            {{"first", p.first_row()}, {"last", last}, {"total", p.total}})},
          {"page_text", text::with_counts(common::tr("chart_pages.page_of"), mark,
                                            {{"page", p.paging.page}, {"pages", p.page_count()}})},
          {"previous", page_url("raw_data", subject, dataset, p, p.paging.page - 1)},
          {"next", page_url("raw_data", subject, dataset, p, p.paging.page + 1)}};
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
  const Json dataset = choose_dataset(etls, request.args().get("etl_id"), true);
  const Paging paging = paging_of(request);
  Json data = nullptr;
  Json page_lines = nullptr;
  if (!dataset.is_null()) {
    try {
      const RawPage page = read_raw_page(table_of(dataset), paging);
      const frame::Frame& df = page.rows;
      if (df.num_rows() > 0) {
        frame::HtmlOptions options;
        options.display.index = false;
        options.classes = "table table-striped table-hover table-bordered table-sm";
        std::string html = frame::to_html(with_dashes(shown_cells(df)), options);
        if (html.rfind("<table", 0) == 0) html.insert(6, " id=\"dataTable\"");
        data = std::move(html);
        page_lines = paging_context(py::truthy(selected) ? text_of(selected) : std::string(), dataset, page);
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
                  {"paging", page_lines},
                  {"subjects_menu", subjects::get_subjects_menu()}};
  if (py::truthy(selected)) context["selected_subject"] = text_of(selected);
  return web::html(web::render_template("raw_data.html", context));
}

web::Response get_raw_data_json(web::Request& request) {
  const std::string name = request.args().get("subject");
  if (name.empty()) return web::jsonify({{"error", common::tr("dashboard.raw_missing_subject")}}, 400);
  const Json subjects = subjects::get_allowed_subjects();
  const Json* subject = subject_named(subjects, name);
  if (subject == nullptr) return web::jsonify({{"error", common::tr("dashboard.raw_subject_not_found")}}, 404);
  // Only the dataset asked for is served: one of another subject is not found here.
  const Json dataset = choose_dataset(member_or_null(*subject, "etl"), request.args().get("etl_id"), false);
  if (dataset.is_null()) return web::jsonify({{"error", common::tr("dashboard.widget_etl_not_found")}}, 404);
  const Paging paging = paging_of(request);
  try {
    const RawPage page = read_raw_page(table_of(dataset), paging);
    const frame::Frame& df = page.rows;
    if (df.num_rows() == 0) return web::jsonify({{"error", common::tr("charts.data_not_found")}}, 404);
    const Json rows = frame::to_records(with_dashes(df));
    // The rows' own JSON text as every answer writes JSON: NaN and infinities as null.
    json::DumpOptions plain;
    plain.non_finite_as_null = true;
    return web::jsonify({{"data", json::dumps(rows, plain)},
                         {"etl_id", dataset.contains("id") ? Json(text_of(dataset["id"])) : Json()},
                         {"columns", df.columns()},
                         {"row_count", df.num_rows()},
                         {"total_rows", page.total},
                         {"page", page.paging.page},
                         {"per_page", page.paging.per_page},
                         {"page_count", page.page_count()},
                         {"previous", page_url("get_raw_data_json", name, dataset, page, page.paging.page - 1)},
                         {"next", page_url("get_raw_data_json", name, dataset, page, page.paging.page + 1)}});
  } catch (const std::exception& e) {
    return web::jsonify({{"error", e.what()}}, 500);
  }
}

}  // namespace vx::dashboards
