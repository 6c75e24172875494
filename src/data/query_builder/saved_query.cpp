// Saved query records.
#include "data/query_builder/saved_query.h"

#include "platform/os/random.h"
#include "platform/py/datetime.h"
#include "platform/py/str.h"

namespace vx::query_builder {

using vx::json::Json;

// Only builds the record: storing it is left to the caller, and the values are taken as given,
// without checks. Each call draws a new id, so calling again for the same query yields a second
// record.
Json new_saved_query(const Json& name, const Json& sql, const Json& diagram_data, const Json& user_id) {
  Json q = Json::object();
  q["id"] = os::uuid4();
  q["name"] = name;
  q["sql"] = sql;
  q["diagram_data"] = diagram_data;
  q["created_at"] = py::isoformat(py::now_local());
  q["created_by"] = user_id;
  return q;
}

// Unlike new_saved_query, takes the id from the caller.
Json new_generated_dataset(const Json& id, const std::string& name, const Json& source_query_id, const Json& steps,
                           const std::string& duckdb_table, std::int64_t row_count, const Json& user_id) {
  Json record = Json::object();
  record["id"] = id;
  record["name"] = name;
  record["source_query_id"] = source_query_id;
  record["steps"] = steps;
  record["duckdb_table"] = duckdb_table;
  record["row_count"] = row_count;
  record["created_at"] = py::isoformat(py::now_local());
  record["created_by"] = user_id;
  // A second clock read, so a new record's last_refreshed can be slightly later than its
  // created_at; do not test the two for equality.
  record["last_refreshed"] = py::isoformat(py::now_local());
  record["is_auto_generated"] = true;
  return record;
}

// An empty result means no connection: the diagram is not an object, or its connectionId is absent
// or falsy, such as null.
std::string diagram_connection_id(const Json& diagram_data) {
  if (!diagram_data.is_object()) return {};
  auto it = diagram_data.find("connectionId");
  if (it == diagram_data.end() || !py::truthy(*it)) return {};
  // An id stored as a number comes back as text, 7 as "7".
  return py::str(*it);
}

}  // namespace vx::query_builder
