// The chart data endpoint and the chart and dataset lists.
#include "charts/serving/routes.h"

#include "app/common/paging.h"
#include "app/common/request_helpers.h"
#include "app/users/route_guard.h"
#include "charts/serving/chart_data.h"
#include "charts/serving/chart_data_view.h"
#include "charts/serving/chart_lists.h"
#include "charts/serving/drill_check.h"
#include "charts/serving/render_chart_api.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/text/digit_groups.h"
#include "platform/web/response.h"

namespace vx::charts {

namespace {

// The longest "refs" taken: the references of a large layout (asked for a hundred at a time by
// the designer), not a list of the store.
constexpr std::size_t kMaxMenuRefsText = 4000;

web::Response unauthorized() { return users::api_signed_out()(); }

web::Response chart_data(web::Request& request) {
  const Json& chart_id = request.view_args["chart_id"];
  return get_chart_data_api(chart_id.is_string() ? chart_id.get_ref<const std::string&>() : py::str(chart_id),
                            request.args());
}

// The rows of the dataset a chart data request draws, told before it waits for a slot.
std::optional<std::uint64_t> chart_data_request_rows(const web::Request& request) {
  const auto found = request.view_args.find("chart_id");
  if (found == request.view_args.end()) return std::nullopt;
  const Json& chart_id = *found;
  return chart_data_rows(chart_id.is_string() ? chart_id.get_ref<const std::string&>() : py::str(chart_id));
}

web::Response chart_data_preview(web::Request& request) {
  const Json& chart_id = request.view_args["chart_id"];
  return get_chart_data_preview_api(chart_id.is_string() ? chart_id.get_ref<const std::string&>() : py::str(chart_id),
                                    request.args());
}

// The references of "refs": "system_1,user_4", each trimmed, empty ones left out.
std::vector<std::string> asked_refs(const std::string& text) {
  std::vector<std::string> refs;
  for (const std::string& part : py::split(text, ",")) {
    std::string ref = py::strip(part);
    if (!ref.empty()) refs.push_back(std::move(ref));
  }
  return refs;
}

// GET /api/chart_menu?q=&page=: the charts a page picks from, a page at a time and searched by
// title; ?refs=system_1,...: the entries of those charts, for the charts a layout already names.
web::Response chart_menu(web::Request& request) {
  const web::MultiDict& args = request.args();
  if (const std::string* refs = args.find("refs")) {
    common::refuse_overlong_text("refs", *refs, kMaxMenuRefsText);
    return web::jsonify(Json{{"charts", chart_menu_entries(asked_refs(*refs))}});
  }
  const std::int64_t page = common::page_argument(request, "page", 1);
  const std::string query = args.get("q");
  common::refuse_overlong_text("q", query, 200);
  Json answer = chart_menu_page(py::strip(query), page);
  const std::string mark = common::tr("limits.digit_group_mark");
  const std::int64_t total = answer["total"].get<std::int64_t>();
  answer["found_text"] = total == 1 ? common::tr("manage_charts.chart_count_one")
                                    : text::with_counts(common::tr("manage_charts.chart_count"), mark, {{"count", total}});
  answer["page_text"] = text::with_counts(common::tr("chart_pages.page_of"), mark,
                                          {{"page", answer["page"].get<std::int64_t>()}, {"pages", answer["pages"].get<std::int64_t>()}});
  return web::jsonify(answer);
}

}  // namespace

void register_serving_routes(const users::ProvideHandler& provide) {
  const users::Access signed_in = users::signed_in_api(unauthorized);
  provide("get_chart_data_api", users::reading_data(signed_in, chart_data_request_rows), chart_data);
  provide("get_chart_data_preview_api", users::reading_data(signed_in), chart_data_preview);
  provide("check_chart_hierarchy_api", signed_in, [](web::Request& r) { return check_chart_hierarchy_api(r.get_json()); });
  provide("get_subjects", signed_in, [](web::Request&) { return web::jsonify(get_subjects()); });
  provide("get_all_etls", signed_in, [](web::Request&) { return web::jsonify(get_all_etls()); });
  provide("get_all_charts", signed_in, [](web::Request&) { return web::jsonify(get_all_charts()); });
  provide("chart_menu", signed_in, chart_menu);
  provide("api_render_chart", users::reading_data(signed_in), [](web::Request& r) {
    return api_render_chart(r.view_args["chart_id"].get<std::int64_t>(), r.args().get("period"));
  });
}

}  // namespace vx::charts
