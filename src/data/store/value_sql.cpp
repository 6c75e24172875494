// How filter values and stored cells are read: the text form of a value, and a column read
// leniently as a double.
#include "data/store/query_building.h"
#include "platform/py/str.h"

namespace vx::store {
namespace {

bool is_number_type(std::string_view type) {
  static const char* const kTypes[] = {"TINYINT",  "SMALLINT",  "INTEGER",  "BIGINT",  "HUGEINT", "UTINYINT",
                                       "USMALLINT", "UINTEGER", "UBIGINT", "UHUGEINT", "FLOAT",   "DOUBLE"};
  for (const char* t : kTypes)
    if (type == t) return true;
  return type.starts_with("DECIMAL");
}

}  // namespace

std::string _value_text(const json::Json& value) {
  if (value.is_string()) return value.get_ref<const std::string&>();
  return py::str(value);
}

std::string _lenient_double_sql(std::string_view quoted_col, std::string_view col_type) {
  const std::string c(quoted_col);
  // Every value of a number type casts to a double, so the text fallback could never apply.
  if (col_type == "DOUBLE") return c;
  if (is_number_type(col_type)) return "CAST(" + c + " AS DOUBLE)";
  return "COALESCE(TRY_CAST(" + c + " AS DOUBLE), TRY_CAST(TRIM(CAST(" + c + " AS VARCHAR)) AS DOUBLE))";
}

}  // namespace vx::store
