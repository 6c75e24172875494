// Dataset ids and store table names.
#include "data/etl/table_name.h"

#include "platform/os/random.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"

#include <algorithm>

namespace vx::etl {

std::pair<std::string, std::string> build_etl_table_name(const Json& subject_id, const Json& etl_id) {
  std::string id = py::truthy(etl_id) ? py::str(etl_id) : os::uuid4();
  std::string head = py::truncate(id, 8);
  // Only the shortened copy changes, so the returned id keeps its hyphens: subject 7 with id
  // "ab-12-cd-9" gives table "etl_7_ab_12_cd".
  std::replace(head.begin(), head.end(), '-', '_');
  return {std::move(id), "etl_" + py::str(subject_id) + "_" + head};
}

}  // namespace vx::etl
