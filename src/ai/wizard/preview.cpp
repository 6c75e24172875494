// The wizard's dataset previews: each reads its dataset's first rows and lets the store measure
// the rest.
#include "ai/wizard/preview.h"

#include "ai/gateway/ai_dataset.h"
#include "ai/gateway/provider_settings.h"
#include "ai/wizard/routes.h"
#include "app/common/request_helpers.h"
#include "app/foundation/directories.h"
#include "app/foundation/failure_text.h"
#include "app/users/current_user.h"
#include "data/semantic/bundle_store.h"
#include "data/semantic/semantic_hints.h"
#include "data/etl/ai_privacy.h"
#include "data/etl/data_summary.h"
#include "data/etl/identifier_columns.h"
#include "data/etl/table_summary.h"
#include "data/subjects/dataset_access.h"
#include "data/subjects/subject_data.h"
#include "platform/log/logger.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"

#include <vector>

namespace vx::ai::wizard {
namespace {

// Gives the record's name as text: an absent or null name becomes "", and a name of another type
// goes through py::str, so 2024 reads "2024".
std::string name_text(const Json& record) {
  auto it = record.find("name");
  if (it == record.end() || it->is_null()) return "";
  return it->is_string() ? it->get<std::string>() : py::str(*it);
}

// Stands in for a preview in the same list, with the failure under "error", so the answer still
// holds an entry for a dataset that could not be shown.
Json error_entry(const std::string& etl_id, const std::string& etl_name, const std::string& error) {
  return Json{{"etl_id", etl_id}, {"etl_name", etl_name}, {"error", error}};
}

}  // namespace

// Works with two frames: df, the rows as read, serves for detection and measurement, while model,
// which is df itself or its masked copy, supplies the summary text, the column info and the sample
// rows.
std::optional<Json> _build_single_ai_dataset_preview(const Json& subject, const Json& etl, const std::string& etl_id,
                                                     bool use_mask, const Json& mask_columns) {
  // The dataset's first rows, typed as the whole table, and the figures the store measures over
  // all of it (row count, missing cells, the summary's statistics): the rows are never read whole.
  const AiDatasetHead loaded = _read_dataset_head(subject.value("id", Json()), etl_id, kPromptHeadRows);
  // No head means there is nothing to measure; the caller turns nullopt into a "Dataset not found"
  // entry.
  if (!loaded.head) return std::nullopt;
  const frame::Frame& df = *loaded.head;
  // Column names that are not strings are compared by their text form, and nulls are dropped. The
  // list matters only when use_mask is set.
  std::vector<std::string> extra;
  if (mask_columns.is_array())
    for (const Json& c : mask_columns)
      if (!c.is_null()) extra.push_back(c.is_string() ? c.get<std::string>() : py::str(c));
  // Detection runs on the unmasked rows whether or not masking is on, so columns are suggested to
  // a user who has not asked for masking too.
  const std::vector<std::string> suggested = etl::detect_identifier_columns(df);
  const frame::Frame model = use_mask ? etl::mask_identifier_values_for_ai(df, extra) : df;
  // The facts come from the whole table, so they need the mask plan separately: masking the head
  // alone would not cover values measured over the remaining rows. An empty plan goes with an
  // unmasked preview.
  const etl::SummaryFacts facts = etl::table_summary_facts(
      loaded.table, df, use_mask ? etl::mask_plan(df, extra) : std::vector<etl::ColumnMask>(), loaded.missing,
      loaded.total_rows);
  const Json stats = _get_or_refresh_etl_stats(etl_id, &df, 100, loaded.total_rows, "[DASHBOARD_AI_PREVIEW]");
  Json columns = Json::array();
  for (const std::string& c : df.columns()) columns.push_back(c);
  // A semantic model that cannot be loaded fails this dataset's preview; the caller reports it.
  const Json semantic_model = charts::load_semantic_model(etl_id, columns);
  // Built from model rather than df, so that columns_info and sample_rows follow the masking
  // choice.
  Json payload = _build_dataset_preview_payload(model, 8);
  // The name is joined with " - " and then stripped of spaces and dashes at both ends, so an empty
  // subject name and "Sales" give "Sales", not " - Sales". Real dashes at the ends of a name go as
  // well.
  Json record{
      {"etl_id", etl_id},
      {"etl_name", py::strip(name_text(subject) + " - " + name_text(etl), " -")},
      {"total_rows", loaded.total_rows},
      {"total_columns", df.num_columns()},
      {"preview_text", etl::get_data_summary(model, facts, 5)},
      {"columns_info", charts::enrich_columns_data(payload["columns_info"], semantic_model)},
      {"sample_rows", payload["sample_rows"]},
      {"suggested_mask_columns", suggested},
      {"etl_stats", stats},
      {"semantic_model", semantic_model},
      {"semantic_summary", charts::semantic_model_summary(semantic_model)},
  };
  return _sanitize_for_json(record);
}

web::Response wizard_ai_preview(web::Request& request) {
  const Json& parsed = request.get_json();
  // Anything but a JSON object counts as an empty request.
  const Json body = parsed.is_object() ? parsed : Json::object();
  // Ids are kept in text form, in request order and with duplicates, so an id sent twice is
  // previewed twice. Blank ones are dropped, but the others are not trimmed.
  std::vector<std::string> etl_ids;
  if (auto it = body.find("etl_ids"); it != body.end() && it->is_array())
    for (const Json& id : *it) {
      std::string text = py::str(id);
      if (!py::strip(text).empty()) etl_ids.push_back(std::move(text));
    }
  // Read by the shared flag rule, so the text "on" asks for masking and the text "off" does not.
  const bool asked_mask = _truthy_request_flag(body.value("mask_identifiers", Json(false)));
  const Json by_etl = body.contains("mask_columns_by_etl") && body["mask_columns_by_etl"].is_object()
                          ? body["mask_columns_by_etl"]
                          : Json::object();
  if (etl_ids.empty()) return web::jsonify(Json{{"error", common::tr("dashboard_manager.wizard_no_etls")}}, 400);

  const Json settings = load_ai_settings();
  const std::string provider = default_provider(settings);
  // The scope stays "unknown" when no provider is set, or when the provider is neither online nor
  // a key of local_providers.
  std::string scope = "unknown";
  if (!provider.empty() && is_online_provider(provider, settings)) {
    scope = "online";
  } else if (!provider.empty() && settings.is_object()) {
    const Json local = settings.value("local_providers", Json::object());
    if (local.is_object() && local.contains(provider)) scope = "local";
  }
  // An online provider forces masking whatever the request says. For the "local" and "unknown"
  // scopes the request's own flag decides.
  const bool forced = scope == "online";
  const bool use_mask = forced || asked_mask;

  Json previews = Json::array();
  for (const std::string& etl_id : etl_ids) {
    // Only among the datasets the signed-in user may see: another subject's dataset is unknown.
    const std::optional<subjects::DatasetRecord> found = subjects::find_allowed_dataset(etl_id);
    if (!found) {
      // The record was not found, so its name is unknown and the label is made from the id, such
      // as "ETL 7". The loop goes on with the next id.
      previews.push_back(error_entry(etl_id, "ETL " + etl_id, common::tr("dashboard_manager.wizard_etl_not_found")));
      continue;
    }
    const std::string dataset_name = name_text(found->etl);
    const std::string shown_name = dataset_name.empty() ? "ETL " + etl_id : dataset_name;
    // The map is keyed by the id's text, which is why ids were turned into text above; a dataset
    // without an entry gets no extra columns.
    const Json mask_columns = by_etl.contains(etl_id) ? by_etl[etl_id] : Json::array();
    // Caught per dataset, so one failing preview becomes an error entry and those before and after
    // it still reach the client.
    try {
      std::optional<Json> preview = _build_single_ai_dataset_preview(found->subject, found->etl, etl_id, use_mask,
                                                                     mask_columns);
      previews.push_back(preview ? std::move(*preview) : error_entry(etl_id, shown_name, "Dataset not found"));
    } catch (...) {
      // The exception is held as a pointer because both its message and its trace are taken from
      // it.
      const std::exception_ptr failure = std::current_exception();
      const std::string text = foundation::failure_message(failure);
      log::root_logger().error("[DASHBOARD_AI_PREVIEW] preview_failed etl_id=" + etl_id + " error=" + text + "\n" +
                               foundation::failure_trace(failure));
      previews.push_back(error_entry(etl_id, shown_name, text.empty() ? "Preview failed" : text));
    }
  }
  // This is the stored setting itself, not the result of default_provider above; an empty or
  // missing value is answered as null.
  const Json default_id = settings.is_object() ? settings.value("default_provider", Json()) : Json();
  return web::jsonify(Json{{"success", true},
                           {"provider", py::truthy(default_id) ? default_id : Json()},
                           {"provider_scope", scope},
                           {"requires_approval_default", forced},
                           {"is_masked", use_mask},
                           {"mask_forced", forced},
                           {"previews", previews}});
}

}  // namespace vx::ai::wizard
