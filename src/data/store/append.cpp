// Appending a frame to a store table.
#include "data/store/append.h"

#include "data/store/frame_source.h"
#include "data/store/internal/failure_report.h"
#include "data/store/internal/write_lock.h"
#include "data/store/table_reference.h"

namespace vx::store {

bool append_dataframe_to_table(const frame::Frame& df, std::optional<std::string_view> table_name) {
  TableWriteLock lock(table_name, "append_dataframe_to_table");
  WriterSession session;
  try {
    const std::string ref = normalize_table_reference(table_name);
    auto registration = register_frame(session.conn().raw(), "temp_append", df);
    session.conn().execute("INSERT INTO " + quote_identifier(ref) + " SELECT * FROM temp_append");
    registration.reset();
    return true;
  } catch (...) {
    print_failure("DuckDB append hatası: ", std::current_exception());
    return false;
  }
}

}  // namespace vx::store
