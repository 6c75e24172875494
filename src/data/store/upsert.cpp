// Upserts by key columns, in one MERGE or in slices.
#include "data/store/upsert.h"

#include <set>
#include <stdexcept>

#include "data/store/frame_prep.h"
#include "data/store/frame_source.h"
#include "data/store/internal/failure_report.h"
#include "data/store/internal/schema_cache.h"
#include "data/store/internal/table_names.h"
#include "data/store/internal/table_write.h"
#include "data/store/internal/upsert_sql.h"
#include "data/store/internal/write_lock.h"
#include "data/store/store_connection.h"
#include "data/store/table_reference.h"
#include "platform/log/logger.h"
#include "platform/log/setup.h"
#include "platform/py/unicode.h"

namespace vx::store {
namespace {

// Merges a frame into a table by its key columns. prepare cleans the frame, adds columns the
// target lacks and leaves out rows without a key; merge_slice then copies rows into a staging
// table and runs the statement from build_merge_sql. One entry point merges the frame in one go,
// the other in slices inside one transaction. Both give run_table_write their work as a callback,
// plus a second one that clears the cached columns if prepare tried to alter the table; ddl_table
// carries that fact between the two, since Prepared ends with the first.
struct Prepared {
  frame::Frame df_copy;
  std::vector<std::string> index_cols_clean;
  std::string safe_table_name;
  bool ddl_ran = false;
};

// Gives the SQL type for a column the target lacks; a frame type without its own case becomes
// VARCHAR.
std::string column_type_for(const frame::Column& col) {
  switch (col.type()) {
    case frame::Type::int64: return "BIGINT";
    case frame::Type::float64: return "DOUBLE";
    case frame::Type::boolean: return "BOOLEAN";
    case frame::Type::datetime: return "TIMESTAMP";
    default: return "VARCHAR";
  }
}

// Copy, clean-up, safe names, reference; existing columns read and missing ones added.
Prepared prepare(StoreConnection& conn, const frame::Frame& df, std::optional<std::string_view> table_name,
                 const std::vector<std::string>& index_cols) {
  Prepared p;
  p.df_copy = clean_empty_texts(df);
  p.df_copy = p.df_copy.with_names(safe_column_names(p.df_copy.columns()));
  // The keys go through the same renaming as the frame's columns, otherwise find and the MERGE
  // could not match them by name.
  p.index_cols_clean = safe_column_names(index_cols);
  p.safe_table_name = normalize_table_reference(table_name);
  const std::string q_target = quote_identifier(p.safe_table_name);
  std::set<std::string> existing_columns;
  // DESCRIBE lists the column names in its first result column. If it fails, the set stays empty
  // and an ALTER is tried for each column of the frame.
  try {
    auto result = conn.query("DESCRIBE " + q_target);
    auto buffers = result.fetch_all();
    for (const auto& name : buffers.at(0).texts) existing_columns.insert(py::lower(name));
  } catch (...) {
  }
  std::set<std::string> seen;
  for (std::size_t c = 0; c < p.df_copy.num_columns(); ++c) {
    const std::string& column = p.df_copy.columns()[c];
    // seen lets a repeated name through once, so there is one ALTER at most for each name.
    if (existing_columns.count(column) || !seen.insert(column).second) continue;
    try {
      const std::string col_type = column_type_for(p.df_copy.column_at(c));
      // Set before the ALTER runs, so the cached columns are also forgotten when the statement
      // throws.
      p.ddl_ran = true;
      conn.execute("ALTER TABLE " + q_target + " ADD COLUMN " + quote_identifier(column) + " " + col_type);
      log::print("DuckDB: Yeni kolon eklendi " + column + " (" + col_type + ")");
    } catch (...) {
      // A failed ALTER is reported and the loop goes on. If the column is really absent, the
      // MERGE, which names each column of the frame, fails later.
      print_failure("DuckDB: Kolon ekleme hatası " + column + ": ", std::current_exception());
    }
  }
  // Rows without a key value can never match; inserting them would duplicate them on every
  // update, so they are left out.
  std::vector<std::uint8_t> keep(p.df_copy.num_rows(), 1);
  // Counts rows, not missing values: a row that lacks both of two keys has keep at 0 by the second
  // key and is not counted again.
  std::size_t skipped = 0;
  for (const auto& key : p.index_cols_clean) {
    auto pos = p.df_copy.find(key);
    if (!pos) continue;
    const frame::Column& col = p.df_copy.column_at(*pos);
    if (!col.has_nulls()) continue;
    for (std::size_t r = 0; r < col.size(); ++r)
      if (keep[r] && col.is_null(r)) keep[r] = 0, ++skipped;
  }
  if (skipped) {
    p.df_copy = p.df_copy.filter(keep).reset_index(true);
    log::root_logger().info("[DuckDB] upsert " + p.safe_table_name + ": skipped " + std::to_string(skipped) +
                            " rows without a key value");
  }
  return p;
}

// Copies the slice into a real table so that the MERGE does not depend on the registered frame,
// whose registration ends with the inner block. A staging table left by an earlier failed call is
// dropped before the new one is created.
void merge_slice(StoreConnection& conn, const Prepared& p, const frame::Frame& slice, const std::string& staging,
                 const std::string& view_name) {
  const std::string q_staging = quote_identifier(staging);
  {
    auto registration = register_frame(conn.raw(), view_name, slice);
    // The failure is held back so that the view is dropped in either case. The first one wins,
    // because an error from dropping the view would hide the cause.
    std::exception_ptr failure;
    try {
      conn.execute("DROP TABLE IF EXISTS " + q_staging);
      conn.execute("CREATE TABLE " + q_staging + " AS SELECT * FROM " + view_name);
    } catch (...) {
      failure = std::current_exception();
    }
    try {
      conn.execute("DROP VIEW IF EXISTS " + view_name);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
  }
  conn.execute(build_merge_sql(p.safe_table_name, staging, slice.columns(), p.index_cols_clean));
  conn.execute("DROP TABLE IF EXISTS " + q_staging);
}

// Columns added before a failed MERGE stay in the table: the cache must not keep the old list.
void forget_new_columns(const std::optional<std::string>& ddl_table) {
  if (ddl_table) _invalidate_schema_cache(*ddl_table);
}

}  // namespace

// Dots and hyphens become underscores: main.sales with user "12-a" gives staging_main_sales_12_a,
// and without a user staging_main_sales_temp.
std::string staging_table_name(std::string_view safe_table_name, const std::optional<std::string>& user_id) {
  std::string ref(safe_table_name);
  for (char& c : ref)
    if (c == '.') c = '_';
  const std::string user = !user_id || user_id->empty() || *user_id == "0" ? "temp" : *user_id;
  std::string name = "staging_" + ref + "_" + user;
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
}

// For columns id and qty with key id, the ON clause compares id, UPDATE SET assigns only qty, and
// INSERT takes both. Keys stay out of the update because a matched row already has equal ones. The
// caller must pass at least one key and one column that is not a key, since ON and UPDATE SET are
// filled from them.
std::string build_merge_sql(std::string_view safe_table_name, std::string_view staging_table_safe,
                            const std::vector<std::string>& all_cols, const std::vector<std::string>& index_cols_clean) {
  const std::string q_target = quote_identifier(safe_table_name);
  const std::set<std::string> keys(index_cols_clean.begin(), index_cols_clean.end());
  std::string update_clause, insert_cols, source_cols, on_condition;
  for (const auto& col : all_cols) {
    const std::string q = quote_identifier(col);
    if (!keys.count(col)) update_clause += (update_clause.empty() ? "" : ", ") + q + " = source." + q;
    insert_cols += (insert_cols.empty() ? "" : ", ") + q;
    source_cols += (source_cols.empty() ? "" : ", ") + ("source." + q);
  }
  for (const auto& key : index_cols_clean) {
    const std::string q = quote_identifier(key);
    on_condition += (on_condition.empty() ? "" : " AND ") + q_target + "." + q + " = source." + q;
  }
  return "MERGE INTO " + q_target + "\nUSING " + quote_identifier(staging_table_safe) + " AS source\nON " +
         on_condition + "\nWHEN MATCHED THEN\nUPDATE SET " + update_clause + "\nWHEN NOT MATCHED THEN\nINSERT (" +
         insert_cols + ") VALUES (" + source_cols + ")";
}

bool upsert_dataframe_to_table(const frame::Frame& df, std::optional<std::string_view> table_name,
                               const std::vector<std::string>& index_cols, const std::optional<std::string>& user_id) {
  std::optional<std::string> ddl_table;
  auto upsert = [&](StoreConnection& conn) {
    Prepared p = prepare(conn, df, table_name, index_cols);
    if (p.ddl_ran) ddl_table = p.safe_table_name;
    merge_slice(conn, p, p.df_copy, staging_table_name(p.safe_table_name, user_id), "temp_upsert_df");
    // Cleared after each successful merge, whether or not a column was added.
    _invalidate_schema_cache(p.safe_table_name);
  };
  return run_table_write(table_name, "upsert_dataframe_to_table",
                         {"DuckDB upsert hatası: ", ReportStyle::printed_line_and_trace}, upsert,
                         [&](StoreConnection&) { forget_new_columns(ddl_table); });
}

bool upsert_dataframe_to_table_chunked(
    const frame::Frame& df, std::optional<std::string_view> table_name, const std::vector<std::string>& index_cols,
    const std::optional<std::string>& user_id, std::int64_t chunk_size,
    const std::function<void(std::int64_t, std::int64_t, const std::string&)>& progress_callback) {
  std::optional<std::string> ddl_table;
  auto upsert = [&](StoreConnection& conn) {
    Prepared p = prepare(conn, df, table_name, index_cols);
    if (p.ddl_ran) ddl_table = p.safe_table_name;
    const std::int64_t total_rows = static_cast<std::int64_t>(p.df_copy.num_rows());
    // Guards the division below. It throws inside the callback, after prepare, so new columns may
    // already have been added by then.
    if (chunk_size <= 0) throw std::invalid_argument("integer division or modulo by zero");
    // The extra slice takes the remainder: 25000 rows by 10000 give slices of 10000, 10000 and
    // 5000. With 20000 rows the count is also 3, but the third is empty and skipped, so the last
    // slice message reads "Chunk 2/3". An empty frame merges nothing and gets only the closing
    // progress call.
    const std::int64_t num_chunks = total_rows / chunk_size + 1;
    const std::string staging_base = staging_table_name(p.safe_table_name, user_id);
    // All slices or none: a failed slice must not leave the table half updated. Short of the
    // store's memory while other work ran beside it, they are rolled back and merged again.
    conn.raw().run_again_short_of_memory([&] {
      // The counter and the transaction are created inside the repeated block, so another attempt
      // starts again at row 0 with a new transaction. A progress callback must therefore accept
      // that the merged count can fall back to 0.
      std::int64_t processed_rows = 0;
      auto transaction = conn.raw().transaction();
      for (std::int64_t chunk_idx = 0; chunk_idx < num_chunks; ++chunk_idx) {
        const std::int64_t start_idx = chunk_idx * chunk_size;
        const std::int64_t end_idx = std::min(start_idx + chunk_size, total_rows);
        if (end_idx <= start_idx) continue;
        if (progress_callback)
          progress_callback(processed_rows, total_rows,
                            "Chunk " + std::to_string(chunk_idx + 1) + "/" + std::to_string(num_chunks));
        frame::Frame chunk = p.df_copy.slice(static_cast<std::size_t>(start_idx), static_cast<std::size_t>(end_idx));
        merge_slice(conn, p, chunk, staging_base + "_" + std::to_string(chunk_idx),
                    "temp_upsert_df_" + std::to_string(chunk_idx));
        processed_rows += end_idx - start_idx;
      }
      transaction.commit();
    });
    // Comes after the commit, so the full count is reported only once the slices are in the table.
    if (progress_callback) progress_callback(total_rows, total_rows, "Tamamlandı");
    _invalidate_schema_cache(p.safe_table_name);
  };
  return run_table_write(table_name, "upsert_dataframe_to_table_chunked",
                         {"DuckDB chunked upsert hatası: ", ReportStyle::printed_line_and_trace}, upsert,
                         [&](StoreConnection&) { forget_new_columns(ddl_table); });
}

}  // namespace vx::store
