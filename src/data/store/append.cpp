// Appending a frame to a store table.
#include "data/store/append.h"

#include "data/store/frame_source.h"
#include "data/store/internal/table_write.h"
#include "data/store/table_reference.h"

namespace vx::store {

// Copies a frame's rows into an existing table by registering the frame as temp_append and running
// one INSERT from it, all inside the callback given to run_table_write.
bool append_dataframe_to_table(const frame::Frame& df, std::optional<std::string_view> table_name) {
  return run_table_write(table_name, "append_dataframe_to_table", {"DuckDB append hatası: ", ReportStyle::printed_line},
                         [&](StoreConnection& conn) {
                           const std::string ref = normalize_table_reference(table_name);
                           auto registration = register_frame(conn.raw(), "temp_append", df);
                           conn.execute("INSERT INTO " + quote_identifier(ref) + " SELECT * FROM temp_append");
                           // The registration has to last until the INSERT is done, because that
                           // statement reads temp_append.
                           registration.reset();
                         });
}

}  // namespace vx::store
