// Request lookups of subjects and datasets under the subject access rule.
#include "data/subjects/dataset_access.h"

#include "data/store/catalogue.h"
#include "data/subjects/fixture_dataset.h"
#include "data/subjects/subject_access.h"

namespace vx::subjects {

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
  if (is_dataset_allowed(etl_id)) return false;
  return find_dataset_in(load_subjects(), etl_id).has_value();
}

}  // namespace vx::subjects
