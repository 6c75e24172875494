// The store table of a subject's dataset.
#include "charts/serving/etl_table.h"

#include "data/subjects/dataset_access.h"
#include "data/subjects/fixture_dataset.h"
#include "platform/log/setup.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"

namespace vx::charts {
namespace {

// Finds the store table behind a dataset id, first in the given subject's "etl" list and then,
// through chart_dataset_table, among the datasets the current user may see. Both searches end in
// table_of, which turns a missing, null or blank "duckdb_table" into nullopt. Ids are compared by
// their text form, so 7 and "7" name the same dataset. subject_holds_dataset decides whether the
// wider search runs, so its fixture and id rules have to stay in step with those of
// _resolve_etl_table_name_from_subject.
std::optional<std::string> table_of(const Json& etl) {
  if (!etl.is_object()) return std::nullopt;
  auto table = etl.find("duckdb_table");
  if (table == etl.end() || table->is_null()) return std::nullopt;
  std::string name = py::strip(py::str(*table));
  if (name.empty()) return std::nullopt;
  return name;
}

}  // namespace

std::optional<std::string> _resolve_etl_table_name_from_subject(const Json& subject_obj, const Json& etl_id) {
  if (!subject_obj.is_object() || !py::truthy(etl_id)) return std::nullopt;
  auto etls = subject_obj.find("etl");
  const bool has_etls = etls != subject_obj.end() && etls->is_array() && !etls->empty();
  auto fixture = subject_obj.find("internal_fixture");
  // Only a JSON true marks the fixture subject; a number or text in its place does not. The ids of
  // the entries are then not compared at all.
  if (fixture != subject_obj.end() && *fixture == true && admin::is_health_check_fixture_etl(etl_id)) {
    return has_etls ? table_of(etls->front()) : std::nullopt;
  }
  if (!has_etls) return std::nullopt;
  const std::string wanted = py::str(etl_id);
  for (const Json& etl : *etls) {
    if (!etl.is_object()) continue;
    auto id = etl.find("id");
    // The first match ends the search even when its table is blank: ids 7 and 7 with tables " "
    // and "t" give nullopt, not "t".
    if (id != etl.end() && py::str(*id) == wanted) return table_of(etl);
  }
  return std::nullopt;
}

bool subject_holds_dataset(const Json& subject_obj, const Json& etl_id) {
  if (!subject_obj.is_object()) return false;
  auto fixture = subject_obj.find("internal_fixture");
  if (fixture != subject_obj.end() && *fixture == true && admin::is_health_check_fixture_etl(etl_id)) return true;
  auto etls = subject_obj.find("etl");
  if (etls == subject_obj.end() || !etls->is_array()) return false;
  const std::string wanted = py::str(etl_id);
  for (const Json& etl : *etls) {
    if (!etl.is_object()) continue;
    auto id = etl.find("id");
    if (id != etl.end() && py::str(*id) == wanted) return true;
  }
  return false;
}

std::optional<std::string> chart_dataset_table(const Json& subject_obj, const Json& etl_id) {
  if (!py::truthy(etl_id)) return std::nullopt;
  // A dataset the subject holds without a usable table ends here with nullopt; the wider search
  // never stands in for it.
  if (subject_holds_dataset(subject_obj, etl_id)) return _resolve_etl_table_name_from_subject(subject_obj, etl_id);
  const std::optional<subjects::DatasetRecord> found = subjects::find_allowed_dataset(etl_id);
  if (!found) return std::nullopt;
  const Json name = found->subject.is_object() ? found->subject.value("name", Json()) : Json();
  const Json wanted = subject_obj.is_object() ? subject_obj.value("id", Json()) : Json();
  vx::log::print("[INFO] ETL " + py::str(etl_id) + " found in subject " + (name.is_null() ? "None" : py::str(name)) +
                 " (requested for " + py::str(wanted) + ")");
  return table_of(found->etl);
}

}  // namespace vx::charts
