// UTF-8 validation of texts handed to DuckDB, which trusts VARCHAR data blindly.
#include "platform/py/utf8.h"
#include "platform/sql/duckdb_detail.h"

namespace vx::sql::duckdb::detail {

void check_utf8(std::string_view text) {
  if (!vx::py::is_valid_utf8(text)) throw Error("text is not valid UTF-8");
}

}  // namespace vx::sql::duckdb::detail
