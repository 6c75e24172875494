// Request lookups of subjects and datasets under the subject access rule.
#include "data/subjects/dataset_access.h"

#include "app/users/current_user.h"
#include "data/store/catalogue.h"
#include "data/subjects/chart_store.h"
#include "data/subjects/fixture_dataset.h"
#include "data/subjects/subject_access.h"
#include "platform/py/str.h"
#include "platform/py/unicode.h"

namespace vx::subjects {

// Looks up a request's subject, dataset or chart among what the current user may see, so a refused
// id and an unknown one both come back as nullopt or false. The dataset checks and the save check
// rest on find_allowed_dataset; is_dataset_forbidden alone goes on to load_subjects, to tell a
// refused id from an unknown one. Charts take their own path through the stored user or system
// charts.
std::optional<Json> find_allowed_subject(const Json& subject_id) {
  return find_subject_in(get_allowed_subjects(), subject_id);
}

std::optional<DatasetRecord> find_allowed_dataset(const Json& etl_id) {
  return find_dataset_in(get_allowed_subjects(), etl_id);
}

std::optional<std::uint64_t> allowed_dataset_rows(const Json& etl_id) {
  const std::optional<DatasetRecord> dataset = find_allowed_dataset(etl_id);
  if (!dataset) return std::nullopt;
  const Json table = dataset->etl.value("duckdb_table", Json());
  if (!table.is_string() || table.get<std::string>().empty()) return std::nullopt;
  return store::table_row_count(table.get<std::string>());
}

bool is_dataset_allowed(const Json& etl_id) {
  return admin::is_health_check_fixture_etl(etl_id) || find_allowed_dataset(etl_id).has_value();
}

bool is_dataset_forbidden(const Json& etl_id) {
  // The allowed check comes first, so a dataset held by both a visible and a hidden subject is not
  // forbidden.
  if (is_dataset_allowed(etl_id)) return false;
  return find_dataset_in(load_subjects(), etl_id).has_value();
}

SaveRefusal refused_by_rights(const Json& subject_id, const Json& etl_id, UnknownDatasets unknown) {
  if (py::truthy(subject_id) && !is_subject_allowed(get_allowed_subject_ids(), subject_id)) return SaveRefusal::subject;
  if (py::truthy(etl_id)) {
    const bool refused = unknown == UnknownDatasets::refused ? !is_dataset_allowed(etl_id) : is_dataset_forbidden(etl_id);
    if (refused) return SaveRefusal::dataset;
  }
  return SaveRefusal::none;
}

std::optional<Json> find_readable_chart(std::string_view ref) {
  const bool personal = ref.starts_with("user_");
  // "user_12" looks up "12" among user charts; "system_12" and plain "12" both look up "12" among
  // system charts. A prefix with nothing after it gives an empty id and no chart.
  const std::string_view id = personal ? ref.substr(5) : ref.starts_with("system_") ? ref.substr(7) : ref;
  if (id.empty()) return std::nullopt;
  const std::shared_ptr<const StoredCharts> stored = personal ? stored_user_charts() : stored_system_charts();
  const Json* chart = stored->find(std::string(id));
  if (!chart) return std::nullopt;
  const server::AllowedSubjectIds allowed = get_allowed_subject_ids();
  const bool passes = personal ? user_chart_passes(allowed, users::current_user().id.value_or(Json()), *chart)
                               : system_chart_passes(allowed, *chart);
  if (!passes) return std::nullopt;
  return chart_without_code(*chart);
}

}  // namespace vx::subjects
