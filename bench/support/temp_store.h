// A store on a temporary base directory for a benchmark binary: made on first use, its database
// released and its folder removed at exit.
#pragma once

#include "data/store/internal/connections.h"
#include "data/store/store.h"
#include "support/temp_dir.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

namespace vx::bench {

class TempStore {
 public:
  explicit TempStore(const std::string& prefix) : dir_(prefix) { store::set_store_base_dir(dir_.str()); }
  ~TempStore() {
    store::close_thread_connection();
    store::release_store_database();
  }
  TempStore(const TempStore&) = delete;
  TempStore& operator=(const TempStore&) = delete;

  const std::filesystem::path& dir() const { return dir_.path; }

 private:
  test_support::TempDir dir_;
};

// A benchmark's table of each row count in a store of its own: `<prefix><rows>`, made from the
// SELECT that `select_of(rows)` gives the first time a size is asked for.
class TablesBySize {
 public:
  TablesBySize(const std::string& store_prefix, std::string table_prefix,
               std::function<std::string(std::int64_t rows)> select_of)
      : store_(store_prefix), table_prefix_(std::move(table_prefix)), select_of_(std::move(select_of)) {}

  std::string name(std::int64_t rows) const { return table_prefix_ + std::to_string(rows); }

  // The table of `rows` rows, made now if it is not there yet.
  std::string ensure(std::int64_t rows) {
    if (made_.insert(rows).second) {
      auto conn = store::get_connection(false);
      conn->execute("CREATE OR REPLACE TABLE " + name(rows) + " AS " + select_of_(rows));
      store::_safe_close_connection(conn);
    }
    return name(rows);
  }

 private:
  TempStore store_;
  std::string table_prefix_;
  std::function<std::string(std::int64_t)> select_of_;
  std::set<std::int64_t> made_;
};

}  // namespace vx::bench
