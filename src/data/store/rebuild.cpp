// Table rebuild from a data frame and the swap every rebuild ends in.
#include "data/store/rebuild.h"

#include "data/store/frame_prep.h"
#include "data/store/frame_source.h"
#include "data/store/internal/failure_report.h"
#include "data/store/internal/rebuild_steps.h"
#include "data/store/internal/schema_cache.h"
#include "data/store/internal/table_names.h"
#include "data/store/internal/table_write.h"
#include "data/store/internal/write_lock.h"
#include "data/store/table_reference.h"
#include "data/store/write_safety.h"

#include <chrono>
#include <thread>

namespace vx::store {

void _swap_rebuilt_table(StoreConnection& conn, std::string_view target_table_ref, std::string_view shadow_table_ref) {
  const std::string backup = _table_ref_with_suffix(target_table_ref, "__old");
  _drop_relation_if_exists(conn, backup);
  const std::string q_target = quote_identifier(target_table_ref);
  const std::string q_backup = quote_identifier(backup);
  if (_relation_exists(conn, target_table_ref)) conn.execute("ALTER TABLE " + q_target + " RENAME TO " + q_backup);
  try {
    conn.execute("ALTER TABLE " + quote_identifier(shadow_table_ref) + " RENAME TO " + q_target);
  } catch (...) {
    if (_relation_exists(conn, backup)) conn.execute("ALTER TABLE " + q_backup + " RENAME TO " + q_target);
    throw;
  }
  // The new table is in place: a failed clean-up of the backup is only worth a warning, and the
  // cache must forget the old columns whatever happens.
  try {
    _drop_relation_if_exists(conn, backup);
  } catch (...) {
    warn_failure("[DuckDB] backup table clean-up failed: ", std::current_exception());
  }
  _invalidate_schema_cache(std::string(target_table_ref));
}

void swap_in_transaction(StoreConnection& conn, std::string_view target_table_ref, std::string_view shadow_table_ref) {
  {
    // Readers wait only for the swap: until then they read the live table.
    throw_if_store_writes_interrupted();
    WriteModeScope write_mode;
    conn.raw().run_again_short_of_memory([&] {
      auto transaction = conn.raw().transaction();
      _swap_rebuilt_table(conn, target_table_ref, shadow_table_ref);
      try {
        transaction.commit();
      } catch (...) {
        // A commit that failed as the engine checkpointed may have taken effect: the shadow
        // gone and the table there tell that it did.
        if (_relation_exists(conn, shadow_table_ref) || !_relation_exists(conn, target_table_ref)) throw;
        _invalidate_schema_cache(std::string(target_table_ref));
      }
    });
    // A reader may have described the old table between the swap and the commit.
    advance_store_generation();
  }
  checkpoint_after_swap(conn);
}

void checkpoint_after_swap(StoreConnection& conn) {
  // The dropped table's blocks are handed back for reuse only by a checkpoint; without one each
  // rebuild of a dataset grew the file by the dataset's size. A checkpoint cannot run while
  // another transaction is open, and waiting for one (FORCE) would hold every new reader back
  // behind the longest running query: it is tried again for a while between the readers'
  // queries instead. A failure only delays the reuse until the next checkpoint.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    try {
      conn.execute("CHECKPOINT");
      return;
    } catch (...) {
      if (std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      warn_failure("[DuckDB] checkpoint after the swap failed: ", std::current_exception());
      return;
    }
  }
}

void drop_rebuild_shadow(StoreConnection& conn, std::optional<std::string_view> table_name) {
  _drop_relation_if_exists(conn, _table_ref_with_suffix(normalize_table_reference(table_name), "__rebuild"));
}

bool create_table_from_dataframe(const frame::Frame& df, std::optional<std::string_view> table_name) {
  auto rebuild = [&](StoreConnection& conn) {
    frame::Frame df_copy = clean_empty_texts(df);
    df_copy = df_copy.with_names(safe_column_names(df_copy.columns()));
    auto registration = register_frame(conn.raw(), "temp_df_view", std::move(df_copy));
    const std::string safe_table_name = normalize_table_reference(table_name);
    const std::string shadow_table_name = _table_ref_with_suffix(safe_table_name, "__rebuild");
    _drop_relation_if_exists(conn, shadow_table_name);
    conn.execute("CREATE TABLE " + quote_identifier(shadow_table_name) + " AS SELECT * FROM temp_df_view");
    swap_in_transaction(conn, safe_table_name, shadow_table_name);
    try {
      conn.execute("DROP VIEW IF EXISTS temp_df_view");
    } catch (...) {
      warn_failure("[DuckDB] DROP VIEW temp_df_view failed: ", std::current_exception());
    }
  };
  return run_table_write(table_name, "create_table_from_dataframe", {"DuckDB tablo oluşturma hatası: ", ReportStyle::printed_line_and_trace}, rebuild,
                         [&](StoreConnection& conn) { drop_rebuild_shadow(conn, table_name); }, WriteMode::swap_only);
}

}  // namespace vx::store
