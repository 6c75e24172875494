// Streaming one million rows of six columns from PostgreSQL into data frames through the query
// service (registry lookup, read-only cursor, 50,000-row chunks), beside the same rows read by
// this process with COPY ... TO STDOUT through plain libpq (no parsing: the floor of what the
// wire can deliver). Needs the test servers: scripts/test-services start.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include "app/foundation/directories.h"
#include "app/foundation/stored_secrets.h"
#include "data/query_builder/source_query.h"
#include "data/sources/connection_registry.h"
#include "platform/sql/pg_client.h"
#include "platform/os/random.h"
#include "support/test_services.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

constexpr long kRows = 1000000;
constexpr const char* kQuery = "SELECT id, amount, name, created_at, flag, qty FROM bench_stream";

struct Fixture {
  vx::testing::ServerLogin login;
  std::string conninfo;
  std::string connection_id;
  std::filesystem::path base;

  Fixture() {
    auto server = vx::testing::test_server("PG");
    if (!server) throw std::runtime_error(vx::testing::missing_server_message("PG"));
    login = *server;
    conninfo = "host=" + login.host + " port=" + login.port + " dbname=" + login.database + " user=" + login.user +
               " password=" + login.password;
    PGconn* c = PQconnectdb(conninfo.c_str());
    if (PQstatus(c) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(c));
    PGresult* r = PQexec(c,
                         "CREATE TABLE IF NOT EXISTS bench_stream AS SELECT g::bigint AS id, g * 0.5 AS amount, "
                         "'customer ' || g AS name, timestamp '2024-01-01' + g * interval '1 second' AS created_at, "
                         "g % 2 = 0 AS flag, (g % 1000)::integer AS qty FROM generate_series(1, 1000000) g");
    if (PQresultStatus(r) != PGRES_COMMAND_OK) throw std::runtime_error(PQresultErrorMessage(r));
    PQclear(r);
    PQclear(PQexec(c, "ANALYZE bench_stream"));
    PQfinish(c);

    base = std::filesystem::temp_directory_path() / ("vx-bench-" + vx::os::random_hex(6));
    std::filesystem::create_directories(base);
    vx::foundation::StartupInputs in;
    in.vexorant_env = "production";
    in.vexorant_base_dir = base.string();
    in.vexorant_resource_dir = base.string();
    in.executable = "/nonexistent/vexorant";
    in.working_dir = "/";
    vx::foundation::init(in, [](const std::string&) {});
    vx::foundation::set_secret_key("bench-secret-key");
    vx::json::Json record{{"name", "bench"}, {"server", login.host}, {"port", login.port}, {"database", login.database},
                          {"username", login.user}, {"password", login.password}};
    connection_id = vx::sources::save_connection("postgresql", std::nullopt, record).connection_id;
  }
  ~Fixture() {
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_StreamIntoFrames(benchmark::State& state) {
  auto& fx = fixture();
  for (auto _ : state) {
    std::size_t rows = 0;
    auto stream = vx::query_builder::execute_user_query_stream(fx.connection_id, kQuery);
    while (auto chunk = stream.next()) {
      rows += chunk->num_rows();
      benchmark::DoNotOptimize(chunk->column_at(0).ints().data());
    }
    if (stream.failed()) state.SkipWithError(stream.error().c_str());
    if (rows != static_cast<std::size_t>(kRows)) state.SkipWithError("row count");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_CopyToStdout(benchmark::State& state) {
  auto& fx = fixture();
  for (auto _ : state) {
    PGconn* c = PQconnectdb(fx.conninfo.c_str());
    const std::string copy = std::string("COPY (") + kQuery + ") TO STDOUT";
    PGresult* r = PQexec(c, copy.c_str());
    if (PQresultStatus(r) != PGRES_COPY_OUT) state.SkipWithError(PQresultErrorMessage(r));
    PQclear(r);
    long lines = 0;
    std::size_t bytes = 0;
    char* buf = nullptr;
    int n;
    while ((n = PQgetCopyData(c, &buf, 0)) > 0) {
      ++lines;
      bytes += static_cast<std::size_t>(n);
      PQfreemem(buf);
    }
    PQclear(PQgetResult(c));
    PQfinish(c);
    benchmark::DoNotOptimize(bytes);
    if (lines != kRows) state.SkipWithError("row count");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// The driver alone: the same read-only cursor and batches, cells handed to a sink that keeps
// nothing. The gap to BM_StreamIntoFrames is the cost of building the frames.
void BM_CursorCellsOnly(benchmark::State& state) {
  auto& fx = fixture();
  struct Count final : vx::sql::client::RowSink {
    std::size_t cells = 0;
    void cell(std::size_t, const vx::sql::client::Cell& v) override { cells += v.kind != vx::sql::client::CellKind::null; }
  };
  for (auto _ : state) {
    auto c = vx::sql::client::pg_connect({.host = fx.login.host, .port = fx.login.port, .dbname = fx.login.database,
                                          .user = fx.login.user, .password = fx.login.password, .sslmode = "prefer"});
    c->execute(kQuery);
    Count sink;
    std::size_t rows = 0;
    while (std::size_t n = c->fetch_many(50000, sink)) rows += n;
    benchmark::DoNotOptimize(sink.cells);
    if (rows != static_cast<std::size_t>(kRows)) state.SkipWithError("row count");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_CopyToStdout)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CursorCellsOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StreamIntoFrames)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
