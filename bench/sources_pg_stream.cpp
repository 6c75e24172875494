// Streaming one million rows of six columns from PostgreSQL into data frames through the query
// service (registry lookup, read-only cursor, 50,000-row chunks), beside the same rows read by
// this process with COPY ... TO STDOUT through plain libpq (no parsing: the floor of what the
// wire can deliver). Needs the test servers: scripts/test-services start.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include "data/query_builder/source_query.h"
#include "platform/sql/pg_client.h"
#include "support/pg_bench_table.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr long kRows = 1000000;
constexpr const char* kQuery = "SELECT id, amount, name, created_at, flag, qty FROM bench_stream";

struct Fixture : vx::bench::PgBenchTable {
  Fixture() : PgBenchTable("vx-bench-pg") {}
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
