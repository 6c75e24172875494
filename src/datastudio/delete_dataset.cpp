// Deleting a dataset: refused with the usage report while a chart or widget uses it. The record
// leaves the subject store first (under its lock, found by exact id); only after that save
// succeeded are the table, the statistics profile and the semantic model dropped, so a failed
// save drops nothing.
#include "app/foundation/languages.h"
#include "data/semantic/bundle_store.h"
#include "datastudio/dataset_build.h"
#include "datastudio/handlers.h"
#include "datastudio/usage.h"
#include "data/etl/statistics_store.h"
#include "data/store/catalogue.h"
#include "data/subjects/subject_store.h"
#include "platform/log/logger.h"
#include "platform/py/str.h"

namespace vx::datastudio {

web::Response delete_etl_dataset(web::Request& request) {
  const std::string etl_id = view_arg(request, "etl_id");
  const foundation::Translator t = foundation::get_translator(request_language());
  const Json dependencies = _collect_etl_usage_dependencies(Json(etl_id));
  if (has_usage(dependencies)) return web::jsonify(_build_etl_dependency_error_payload(dependencies, t), 400);

  std::string table;
  const subjects::WriteOutcome outcome = subjects::update_subjects([&](Json& subjects) {
    for (Json& subject : subjects) {
      if (!subject.is_object() || !subject.contains("etl") || !subject["etl"].is_array()) continue;
      Json& etls = subject["etl"];
      const Json wanted(etl_id);
      const Json* match = nullptr;
      for (const Json& etl : etls)
        if (etl.is_object() && etl.contains("id") && etl["id"] == wanted) {
          match = &etl;
          break;
        }
      if (!match) continue;
      const Json t_name = match->value("duckdb_table", Json(nullptr));
      table = t_name.is_string() ? t_name.get<std::string>() : std::string();
      Json kept = Json::array();
      for (const Json& etl : etls)
        if (!(etl.is_object() && etl.contains("id") && etl["id"] == wanted)) kept.push_back(etl);
      etls = std::move(kept);
      return true;
    }
    return false;
  });
  if (outcome == subjects::WriteOutcome::not_found) return error_answer(text_of(t, "datastudio.etl_record_missing"), 404);
  if (outcome != subjects::WriteOutcome::saved) return error_answer(text_of(t, "common.save_failed"), 500);

  if (!table.empty()) store::drop_table(table);
  try {
    etl::delete_etl_statistics(Json(etl_id));
  } catch (const std::exception& e) {
    log::root_logger().warning("ETL stats cleanup warning for " + etl_id + ": " + e.what());
  }
  try {
    charts::delete_semantic_model(Json(etl_id));
  } catch (const std::exception& e) {
    log::root_logger().warning("ETL semantic cleanup warning for " + etl_id + ": " + e.what());
  }
  return web::jsonify(Json{{"success", true}, {"message", text_of(t, "datastudio.etl_deleted_success")}});
}

}  // namespace vx::datastudio
