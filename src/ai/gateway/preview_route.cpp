// The AI dataset preview: what a model would see of a dataset, masked as the default provider
// demands, before the user agrees to send it.
#include "ai/gateway/ai_dataset.h"
#include "ai/gateway/gateway.h"
#include "ai/gateway/provider_resolution.h"
#include "ai/gateway/provider_settings.h"
#include "app/common/request_helpers.h"
#include "app/foundation/directories.h"
#include "app/users/current_user.h"
#include "data/semantic/semantic_hints.h"
#include "data/etl/ai_privacy.h"
#include "data/etl/data_summary.h"
#include "data/etl/identifier_columns.h"
#include "data/etl/table_summary.h"
#include "platform/frame/types.h"
#include "platform/py/str.h"
#include "platform/sql/error.h"
#include "platform/sql/result_share.h"
#include "platform/sql/statement_deadline.h"
#include "platform/web/request.h"
#include "platform/web/response.h"

namespace vx::ai {
namespace {

web::Response error(const std::string& text, int status) { return web::jsonify(Json{{"error", text}}, status); }

// The request's own bound, in its language, as the other heavy endpoints answer it.
web::Response bounded(const std::string& text, int status) {
  return web::jsonify(Json{{"error", text}, {"success", false}, {"message", text}}, status);
}

// The rows read of the dataset: the statistics profile's sample, more than the answer shows.
constexpr std::int64_t kHeadRows = 100;

Json fallback_profile(const frame::Frame& df, std::int64_t rows, std::size_t identifier_candidates) {
  std::int64_t numeric = 0;
  for (std::size_t i = 0; i < df.num_columns(); ++i) {
    const frame::Type t = df.column_at(i).type();
    if (t == frame::Type::int64 || t == frame::Type::float64) ++numeric;
  }
  return Json{{"row_count", rows},
              {"column_count", df.num_columns()},
              {"sample_size", 100},
              {"numeric_column_count", numeric},
              {"categorical_column_count", static_cast<std::int64_t>(df.num_columns()) - numeric},
              {"identifier_candidate_count", identifier_candidates},
              {"top_numeric_by_std", Json::array()},
              {"top_categorical_by_variability", Json::array()},
              {"columns", Json::array()}};
}

}  // namespace

std::vector<std::string> _mask_columns_of(const Json& body) {
  std::vector<std::string> out;
  auto it = body.find("mask_columns");
  if (it == body.end() || !py::truthy(*it)) return out;
  if (it->is_array()) {
    for (const Json& c : *it)
      if (!c.is_null()) out.push_back(c.is_string() ? c.get<std::string>() : py::str(c));
  } else if (it->is_string()) {
    out.push_back(it->get<std::string>());
  }
  return out;
}

namespace {

web::Response preview_answer(web::Request& request) {
  const Json& parsed = request.get_json(true);
  const Json body = parsed.is_object() ? parsed : Json::object();
  const Json subject_id = body.value("subject_id", Json());
  const Json period = body.value("period", Json());
  const Json dataset_id = py::truthy(period) ? period : body.value("etl_id", Json());

  // The dataset's first rows and its figures measured in the store: the rows are never read whole.
  const AiDatasetHead loaded = _load_ai_dataset_head(subject_id, dataset_id, kHeadRows);
  if (loaded.sid.empty() || loaded.eid.empty()) return error(common::tr("dashboard_manager.ai_preview_missing_params"), 400);
  if (!loaded.head) {
    // A read stopped at the request's time limit or memory share finds no rows: that bound is
    // the answer, not an unknown dataset.
    if (sql::deadline_passed()) return bounded(sql::deadline_message(), 504);
    if (sql::result_refused() || sql::result_share_passed()) sql::refuse_result();
    return error(common::tr("dashboard_manager.ai_preview_not_found"), 404);
  }
  const frame::Frame& df = *loaded.head;
  const std::int64_t rows = loaded.total_rows;
  if (df.num_rows() == 0 || df.num_columns() == 0) return error(common::tr("dashboard_manager.ai_preview_empty"), 400);

  const Json settings = load_ai_settings();
  const Json provider = settings.is_object() ? settings.value("default_provider", Json()) : Json();
  const std::string name = default_provider(settings);
  const bool online = !name.empty() && is_online_provider(name, settings);
  const std::string scope = online ? "online" : (!name.empty() ? "local" : "unknown");
  const bool forced = scope == "online";
  const bool masked = forced || _truthy(body.value("mask_identifiers", Json(false)));

  const Json stats = _get_or_refresh_etl_stats(loaded.eid, &df, 100, rows);
  const std::vector<std::string> suggested = etl::detect_identifier_columns(df);
  const std::vector<std::string> extra = _mask_columns_of(body);
  const frame::Frame working = masked ? etl::mask_identifier_values_for_ai(df, extra) : df;
  const etl::SummaryFacts facts = etl::table_summary_facts(
      loaded.table, df, masked ? etl::mask_plan(df, extra) : std::vector<etl::ColumnMask>(), loaded.missing, rows);
  Json columns = Json::array();
  for (const std::string& c : df.columns()) columns.push_back(c);
  const std::optional<std::string> lang = users::session_language();
  const Json semantic = _get_semantic_context(loaded.eid, columns, lang.value_or("tr"));
  Json payload = _build_dataset_preview_payload(working);
  payload["columns_info"] = charts::enrich_columns_data(payload["columns_info"], semantic["model"]);

  Json answer{{"success", true},
              {"provider", provider},
              {"provider_scope", scope},
              {"requires_approval_default", online},
              {"is_masked", masked},
              {"mask_forced", forced},
              {"columns", columns},
              {"semantic_model", semantic["model"]},
              {"semantic_summary", semantic["summary"]},
              {"preview_text", etl::get_data_summary(working, facts, 5)},
              {"columns_info", payload["columns_info"]},
              {"sample_rows", payload["sample_rows"]},
              {"total_rows", rows},
              {"total_columns", df.num_columns()},
              {"suggested_mask_columns", suggested},
              {"etl_stats", _sanitize_for_json(py::truthy(stats) ? stats : fallback_profile(df, rows, suggested.size()))}};
  answer = _sanitize_for_json(answer);
  foundation::print_sink()("[AI_DATASET_PREVIEW] subject_id=" + loaded.sid + " etl_id=" + loaded.eid +
                           " rows=" + std::to_string(rows) + " cols=" + std::to_string(df.num_columns()) +
                           " preview_cols=" + std::to_string(answer["columns_info"].size()) +
                           " preview_rows=" + std::to_string(answer["sample_rows"].size()));
  return web::jsonify(answer);
}

}  // namespace

// The preview's reads run under the request's time limit and memory share: a statement stopped
// at either ends the request with that bound's own answer (413 for memory, 504 for time) and its
// translated text, never as a failure of the server.
web::Response ai_dataset_preview(web::Request& request) {
  try {
    return preview_answer(request);
  } catch (const sql::Error& e) {
    if (e.kind() == sql::ErrorKind::TooLarge) return bounded(e.what(), 413);
    if (e.is_timed_out()) return bounded(e.what(), 504);
    if (sql::deadline_passed()) return bounded(sql::deadline_message(), 504);
    throw;
  } catch (const std::exception&) {
    // A read interrupted at the deadline may surface as another failure of the code reading it.
    if (sql::deadline_passed()) return bounded(sql::deadline_message(), 504);
    throw;
  }
}

}  // namespace vx::ai
