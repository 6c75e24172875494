// An open DuckDB database.
#include "platform/sql/duckdb_database.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/sql/duckdb_connection.h"
#include "platform/sql/duckdb_detail.h"
#include "platform/sql/error.h"

namespace vx::sql::duckdb {
namespace {

// Opens a DuckDB database from a path and options and shares it with connections through one
// DatabaseState. The constructor applies the options, opens the engine, records the memory limit
// and then installs the source scan over a short-lived connection; each step relies on the one
// before. The other calls mostly forward to detail functions on that state, which is null once the
// object has been moved from.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Frees the configuration however the Database constructor ends, including when set() throws
// halfway through the options.
struct Config {
  duckdb_config config = nullptr;
  Config() {
    if (duckdb_create_config(&config) != DuckDBSuccess) throw Error("could not create a DuckDB configuration");
  }
  ~Config() { duckdb_destroy_config(&config); }
  void set(const std::string& name, const std::string& value) {
    if (duckdb_set_config(config, name.c_str(), value.c_str()) != DuckDBSuccess) {
      throw Error("invalid DuckDB option " + name + "=" + value);
    }
  }
};

}  // namespace

Database::Database(const std::filesystem::path& path, const Options& options)
    : state_(std::make_shared<detail::DatabaseState>()), read_only_(options.read_only) {
  Config config;
  std::uint64_t limit = 0;
  for (const auto& [name, value] : options.settings) {
    // Only the comparison uses the lower-case key, so "Memory_Limit" is recognised too; DuckDB
    // gets the name as the caller spelled it.
    std::string key = lower(name);
    if (key == "autoinstall_known_extensions" || key == "autoload_known_extensions") {
      throw Error("the option " + name + " is fixed to false");
    }
    config.set(name, value);
    if (key == "memory_limit") limit = detail::memory_limit_bytes(value);
  }
  if (options.read_only) config.set("access_mode", "READ_ONLY");
  if (options.threads) config.set("threads", std::to_string(*options.threads));
  config.set("autoinstall_known_extensions", "false");
  config.set("autoload_known_extensions", "false");

  std::string target = path.string();
  bool memory = target.empty() || target == ":memory:";
  char* error = nullptr;
  if (duckdb_open_ext(memory ? nullptr : target.c_str(), &state_->db, config.config, &error) != DuckDBSuccess) {
    std::string message = error != nullptr ? error : "could not open the DuckDB database";
    duckdb_free(error);
    state_->db = nullptr;
    throw Error(message);
  }
  // Recorded only after a successful open, so a failed one never counts towards the engine's
  // limits.
  state_->memory_limit = limit;
  detail::engine_limit_opened(limit);

  duckdb_connection con = nullptr;
  if (duckdb_connect(state_->db, &con) != DuckDBSuccess) throw Error("could not connect to the DuckDB database");
  // The connection serves the installation alone. It must be closed on failure as well, before
  // unwinding releases the state that owns the database.
  try {
    detail::install_source_scan(state_->db, con);
  } catch (...) {
    duckdb_disconnect(&con);
    throw;
  }
  duckdb_disconnect(&con);
}

Database::~Database() = default;

Connection Database::connect() { return Connection(*this); }

bool Database::run_alone(std::chrono::milliseconds patience, const std::function<void()>& work) {
  if (!state_) throw Error("the database has been moved from");
  return detail::run_alone(state_, patience, work);
}

void Database::when_quiet(std::chrono::milliseconds after, std::function<void()> release) {
  if (!state_) throw Error("the database has been moved from");
  detail::when_quiet(state_, after, std::move(release));
}

duckdb_database Database::handle() const noexcept { return state_ ? state_->db : nullptr; }

// Also false for a moved-from object, where handle() gives null and run_alone() throws.
bool Database::usable() const noexcept { return state_ && !state_->gave_up; }

}  // namespace vx::sql::duckdb
