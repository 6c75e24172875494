// The single-chart render endpoint.
#include "charts/serving/render_chart_api.h"

#include "app/common/request_helpers.h"
#include "app/foundation/failure_text.h"
#include "charts/serving/chart_ref.h"
#include "charts/serving/etl_table.h"
#include "charts/serving/static_figure.h"
#include "data/subjects/chart_store.h"
#include "data/subjects/subject_access.h"
#include "data/subjects/subject_store.h"
#include "platform/json/members.h"
#include "platform/log/setup.h"
#include "platform/py/str.h"
#include "platform/text/replace.h"

namespace vx::charts {

namespace {

web::Response error_answer(std::string text, int status) { return web::jsonify({{"error", std::move(text)}}, status); }

std::string render_failure(const std::string& cause) {
  return text::fill_placeholders(common::tr("charts.render_failed"), {{"cause", cause}});
}

}  // namespace

web::Response api_render_chart(std::int64_t chart_id, const std::string& period) {
  const std::string wanted = std::to_string(chart_id);
  // Looked up by id where it is stored; only that chart is copied.
  std::optional<Json> chart;
  {
    const std::shared_ptr<const subjects::StoredCharts> stored = subjects::stored_system_charts();
    if (const Json* found = stored->find(wanted)) chart = subjects::chart_without_code(*found);
  }
  if (!chart || !chart_subject_allowed(subjects::get_allowed_subject_ids(), *chart))
    return error_answer(common::tr("charts.render_chart_not_found"), 404);

  Json dataset_id = period.empty() ? json::member_or_null(*chart, "etl_id") : Json(period);
  if (!py::truthy(dataset_id)) return error_answer(common::tr("charts.render_no_dataset"), 400);

  const std::string subject_id = py::str(json::member_or_null(*chart, "subject_id"));
  std::optional<Json> subject;
  if (chart->contains("subject_id")) {
    const std::shared_ptr<const Json> stored = subjects::load_subjects_document();
    for (const Json& s : *stored) {
      if (s.is_object() && s.contains("id") && py::str(s["id"]) == subject_id) {
        subject = s;
        break;
      }
    }
  }
  if (!subject) return error_answer(common::tr("charts.render_subject_not_found"), 404);
  // A "period" that names none of the subject's datasets is the request's mistake, not the
  // drawing's: 400 with the renderer's own reason.
  if (!period.empty()) {
    const std::optional<std::string> table = _resolve_etl_table_name_from_subject(*subject, dataset_id);
    if (!table || table->empty())
      return error_answer(render_failure(common::tr("charts.render_no_table")), 400);
  }

  try {
    const vx::figure::Figure fig = _render_chart_figure_static(*chart, *subject, dataset_id);
    return web::jsonify({{"chart_json", fig.to_json()}});
  } catch (...) {
    const std::string message = foundation::failure_message(std::current_exception());
    vx::log::print("Render Error Final: " + message);
    return error_answer(render_failure(message), 500);
  }
}

}  // namespace vx::charts
