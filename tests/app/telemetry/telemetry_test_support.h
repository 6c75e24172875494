// Temporary configuration directories, a settable clock, row reading and log capture for the
// operations log's tests.
#pragma once

#include "app/foundation/directories.h"
#include "app/telemetry/telemetry.h"
#include "app/telemetry/telemetry_store.h"
#include "platform/log/handler.h"
#include "platform/log/later.h"
#include "platform/log/logger.h"
#include "platform/sql/error.h"
#include "platform/sql/fail_hook.h"
#include "platform/sql/sqlite_database.h"
#include "support/temp_dir.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vx::telemetry::testing {

namespace fs = std::filesystem;
namespace sqlite = sql::sqlite;

using TempDir = vx::test_support::TempDir;

inline foundation::Directories dirs_in(const fs::path& root) {
  foundation::Directories d;
  d.APP_ENV = "production";  // keeps ensure_config_dir quiet
  d.IS_PRODUCTION = true;
  d.BASE_DIR = root.string();
  d.RESOURCE_DIR = (root / "resources").string();
  d.CONFIG_DIR = (root / "config").string();
  d.DEFAULTS_DIR = (root / "resources" / "defaults").string();
  return d;
}

// A clock standing still at a time the test sets (microseconds since the epoch).
struct FixedClock {
  std::shared_ptr<std::atomic<std::int64_t>> us = std::make_shared<std::atomic<std::int64_t>>(0);
  void set(TimePoint t) { us->store(std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count()); }
  Clock clock() const {
    return [us = us] { return TimePoint(std::chrono::microseconds(us->load())); };
  }
};

// A store on a fresh configuration directory (not yet created) with a fixed clock.
struct StoreFixture {
  TempDir dir;
  FixedClock clock;
  std::shared_ptr<TelemetryStore> store = std::make_shared<TelemetryStore>(dirs_in(dir.path), nullptr, clock.clock());
  std::string db_file() const { return store->DB_FILE(); }
};

// Points the facade at a fresh store for one test.
struct FacadeFixture : StoreFixture {
  FacadeFixture() { set_telemetry_store(store); }
  ~FacadeFixture() { set_telemetry_store(nullptr); }
};

// Every row of `sql` as an object keyed by column name (NULL as null), once what was handed to
// the writer is written.
inline std::vector<Json> rows(const std::string& db_file, const std::string& sql) {
  flush_telemetry();
  sqlite::Database db(db_file);
  auto st = db.prepare(sql);
  std::vector<Json> out;
  while (st.step()) {
    Json row = Json::object();
    for (int c = 0; c < st.column_count(); ++c) {
      const std::string name(st.column_name(c));
      switch (st.column_type(c)) {
        case sqlite::ColumnType::Null: row[name] = nullptr; break;
        case sqlite::ColumnType::Integer: row[name] = st.column_int64(c); break;
        case sqlite::ColumnType::Float: row[name] = st.column_double(c); break;
        default: row[name] = std::string(st.column_text(c)); break;
      }
    }
    out.push_back(std::move(row));
  }
  return out;
}

inline std::int64_t count(const std::string& db_file, const std::string& table) {
  return rows(db_file, "SELECT COUNT(*) AS n FROM " + table).at(0)["n"].get<std::int64_t>();
}

// Collects the root logger's messages while alive (the root is raised to INFO meanwhile).
class LogCapture {
 public:
  // Request lines are written after the answer: those of earlier requests are written before
  // the capture starts, and those of its own before it is read.
  LogCapture() : previous_(log::root_logger().level()) {
    log::flush_later();
    log::root_logger().set_level(log::Level::INFO);
    handler_->set_formatter(std::make_shared<const log::Formatter>("%(levelname)s %(message)s"));
    log::root_logger().add_handler(handler_);
  }
  ~LogCapture() {
    log::flush_later();
    log::root_logger().remove_handler(handler_);
    log::root_logger().set_level(previous_);
  }
  std::vector<std::string> lines() const {
    log::flush_later();
    return handler_->lines();
  }

 private:
  class Collect : public log::Handler {
   public:
    std::vector<std::string> lines() const {
      std::lock_guard<std::mutex> g(m_);
      return lines_;
    }

   protected:
    void emit(std::string_view line) override {
      std::lock_guard<std::mutex> g(m_);
      std::string text(line);
      while (!text.empty() && text.back() == '\n') text.pop_back();
      lines_.push_back(std::move(text));
    }

   private:
    mutable std::mutex m_;
    std::vector<std::string> lines_;
  };
  std::shared_ptr<Collect> handler_ = std::make_shared<Collect>();
  log::Level previous_;
};

}  // namespace vx::telemetry::testing
