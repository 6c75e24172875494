// Request records into the operations log: the one writer (hand-over, batches on a kept
// connection) beside plain SQLite doing the same inserts in transactions of the same size, and
// the earlier recipe of one connection and one commit per record.
#include "app/telemetry/telemetry_store.h"
#include "app/telemetry/telemetry_writer.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using vx::json::Json;
using namespace vx::telemetry;

struct Store {
  vx::test_support::TempDir root{"vx-bench-telemetry"};
  std::shared_ptr<TelemetryStore> store;
  Store() {
    vx::foundation::Directories d;
    d.APP_ENV = "production";
    d.IS_PRODUCTION = true;
    d.BASE_DIR = root.str();
    d.CONFIG_DIR = root / "config";
    store = std::make_shared<TelemetryStore>(d, nullptr);
    store->init_telemetry_db();
  }
};

Json request_record(int i) {
  return Json{{"created_at", "2026-03-10T12:00:00.000042+00:00"},
              {"method", "GET"},
              {"path", "/admin_dashboard"},
              {"endpoint", "admin_dashboard"},
              {"user_id", 1},
              {"user_code", "admin"},
              {"role", "admin"},
              {"ip_address", "127.0.0.1"},
              {"status_code", 200},
              {"duration_ms", 1.25 + i},
              {"query_string", ""}};
}

void BM_WriterHandOverAndBatches(benchmark::State& state) {
  Store s;
  TelemetryWriter writer;
  int i = 0;
  for (auto _ : state) {
    writer.submit(s.store, TelemetryTable::request_logs, request_record(i++));
    if (i % 512 == 0) writer.flush();  // keeps the queue from filling: the cost of writing is measured
  }
  writer.flush();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriterHandOverAndBatches)->UseRealTime();  // the writer thread works too

void BM_PlainSqliteBatches(benchmark::State& state) {
  Store s;
  sqlite3* db = nullptr;
  sqlite3_open(s.store->DB_FILE().c_str(), &db);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO request_logs (created_at, method, path, endpoint, user_id, user_code, role, "
                     "ip_address, status_code, duration_ms, query_string) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     -1, &st, nullptr);
  int i = 0;
  sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  for (auto _ : state) {
    const Json r = request_record(i);  // the same record built, as the request thread builds it
    sqlite3_bind_text(st, 1, r["created_at"].get_ref<const std::string&>().c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, "GET", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 3, "/admin_dashboard", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 4, "admin_dashboard", -1, SQLITE_STATIC);
    sqlite3_bind_int64(st, 5, 1);
    sqlite3_bind_text(st, 6, "admin", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 7, "admin", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 8, "127.0.0.1", -1, SQLITE_STATIC);
    sqlite3_bind_int64(st, 9, 200);
    sqlite3_bind_double(st, 10, r["duration_ms"].get<double>());
    sqlite3_bind_text(st, 11, "", -1, SQLITE_STATIC);
    sqlite3_step(st);
    sqlite3_reset(st);
    if (++i % 512 == 0) {
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    }
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_finalize(st);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainSqliteBatches)->UseRealTime();

// What a request paid on its own thread before the writer existed.
void BM_OneConnectionAndCommitPerRecord(benchmark::State& state) {
  Store s;
  int i = 0;
  for (auto _ : state) s.store->record_request(request_record(i++));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OneConnectionAndCommitPerRecord)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
