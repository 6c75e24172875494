// Reading a 5-million-row, 6-column DuckDB result into column vectors: the chunk reader of
// vx::sql::duckdb, beside DuckDB's per-cell duckdb_value_* calls and a hand-written loop over
// raw chunks. Only the reading is timed; running the query is the same for all three.
#include <benchmark/benchmark.h>
#include <duckdb.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/sql/duckdb_connection.h"
#include "platform/sql/duckdb_database.h"

namespace {

using namespace vx::sql::duckdb;

constexpr std::int64_t kRows = 5000000;
constexpr const char* kQuery = "SELECT * FROM t";

struct Fixture {
  // The database is declared before the connection that uses it: members are built in this order
  // and destroyed in reverse, so the connection goes first.
  Database db = Database::in_memory();
  Connection con{db};
  Fixture() {
    // Column d is NULL in every tenth row, 500,000 in all; row 7 holds 7 / 3.0. Texts in e have at
    // most 4 characters and fit inside DuckDB's 12-byte inline string, while those in f start with
    // 20 fixed characters and always lie outside it.
    con.execute(
        "CREATE TABLE t AS SELECT range AS a, (range % 100000)::INTEGER AS b, range * 0.5 AS c, "
        "CASE WHEN range % 10 = 0 THEN NULL ELSE range / 3.0 END AS d, "
        "'k' || (range % 1000) AS e, 'a longer text value ' || range AS f FROM range(" +
        std::to_string(kRows) + ")");
  }
};

// Built on first use and shared by the three benchmarks, which call it before their loops so that
// filling the table is not timed.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// The output every variant produces: one vector per column plus NULL flags.
struct Columns {
  std::vector<std::int64_t> a, b;
  std::vector<double> c, d;
  std::vector<std::string> e, f;
  std::vector<std::uint8_t> d_valid;
};

void BM_ChunkReader(benchmark::State& state) {
  auto& fx = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    Result result = fx.con.query(kQuery);
    state.ResumeTiming();
    auto cols = result.fetch_all();
    benchmark::DoNotOptimize(cols.data());
    if (cols[0].size() != static_cast<std::size_t>(kRows)) state.SkipWithError("row count");
    state.PauseTiming();
    cols.clear();  // freeing is not part of reading
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_DuckdbValueApi(benchmark::State& state) {
  auto& fx = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    duckdb_result r;
    duckdb_query(fx.con.handle(), kQuery, &r);
    Columns out;
    state.ResumeTiming();
    idx_t n = duckdb_row_count(&r);
    // Sized in full first, because the loop below writes by row index.
    out.a.resize(n);
    out.b.resize(n);
    out.c.resize(n);
    out.d.resize(n);
    out.d_valid.resize(n);
    out.e.resize(n);
    out.f.resize(n);
    for (idx_t row = 0; row < n; ++row) {
      out.a[row] = duckdb_value_int64(&r, 0, row);
      out.b[row] = duckdb_value_int32(&r, 1, row);
      out.c[row] = duckdb_value_double(&r, 2, row);
      // The flag needs its own call, since duckdb_value_double gives 0 for a NULL, the same as for
      // a real zero.
      out.d_valid[row] = !duckdb_value_is_null(&r, 3, row);
      out.d[row] = duckdb_value_double(&r, 3, row);
      // The returned text is a fresh allocation owned by the caller: it is copied into the column,
      // then released with duckdb_free.
      char* e = duckdb_value_varchar(&r, 4, row);
      out.e[row] = e;
      duckdb_free(e);
      char* f = duckdb_value_varchar(&r, 5, row);
      out.f[row] = f;
      duckdb_free(f);
    }
    benchmark::DoNotOptimize(out.a.data());
    state.PauseTiming();
    duckdb_destroy_result(&r);
    // Drops the columns while the clock is stopped; otherwise their destructor would run at the
    // end of the iteration, after timing resumes.
    out = Columns{};
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// Appends exactly n entries, an empty string for a NULL, so text columns stay aligned by row with
// the others.
void copy_strings(duckdb_vector v, idx_t n, std::vector<std::string>& out) {
  auto* s = static_cast<duckdb_string_t*>(duckdb_vector_get_data(v));
  uint64_t* validity = duckdb_vector_get_validity(v);
  for (idx_t i = 0; i < n; ++i) {
    if (validity && !duckdb_validity_row_is_valid(validity, i)) {
      out.emplace_back();
      continue;
    }
    // The address of the element itself is passed because a short string's bytes lie inside the
    // struct; a pointer into a temporary copy would dangle.
    out.emplace_back(duckdb_string_t_data(&s[i]), duckdb_string_t_length(s[i]));
  }
}

void BM_RawChunks(benchmark::State& state) {
  auto& fx = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    duckdb_result r;
    duckdb_query(fx.con.handle(), kQuery, &r);
    Columns out;
    state.ResumeTiming();
    // The same up-front reservation the chunk reader makes.
    idx_t total = duckdb_row_count(&r);
    out.a.reserve(total);
    out.b.reserve(total);
    out.c.reserve(total);
    out.d.reserve(total);
    out.d_valid.reserve(total);
    out.e.reserve(total);
    out.f.reserve(total);
    // A null chunk ends the result. Each chunk fetched belongs to this loop and is destroyed at
    // its end.
    while (duckdb_data_chunk chunk = duckdb_fetch_chunk(r)) {
      idx_t n = duckdb_data_chunk_get_size(chunk);
      // Taken before any column grows: the first row of this chunk in the output. After one chunk
      // of 2048 rows it is 2048.
      std::size_t base = out.a.size();
      out.a.resize(base + n);
      std::memcpy(out.a.data() + base, duckdb_vector_get_data(duckdb_data_chunk_get_vector(chunk, 0)), n * 8);
      auto* b = static_cast<int32_t*>(duckdb_vector_get_data(duckdb_data_chunk_get_vector(chunk, 1)));
      // Column b arrives as 32-bit integers and is widened to 64 bits element by element, so a
      // memcpy would not do.
      out.b.insert(out.b.end(), b, b + n);
      out.c.resize(base + n);
      std::memcpy(out.c.data() + base, duckdb_vector_get_data(duckdb_data_chunk_get_vector(chunk, 2)), n * 8);
      duckdb_vector dv = duckdb_data_chunk_get_vector(chunk, 3);
      auto* d = static_cast<double*>(duckdb_vector_get_data(dv));
      uint64_t* validity = duckdb_vector_get_validity(dv);
      out.d.resize(base + n);
      out.d_valid.resize(base + n);
      for (idx_t i = 0; i < n; ++i) {
        // The mask has one bit per row in 64-bit words: row 70 is bit 6 of word 1. A null mask
        // means that the chunk has no NULLs.
        bool valid = !validity || (validity[i >> 6] >> (i & 63)) & 1;
        out.d_valid[base + i] = valid;
        // The slot of a NULL row holds no defined value, so 0.0 is stored instead.
        out.d[base + i] = valid ? d[i] : 0.0;
      }
      copy_strings(duckdb_data_chunk_get_vector(chunk, 4), n, out.e);
      copy_strings(duckdb_data_chunk_get_vector(chunk, 5), n, out.f);
      // The vectors and their string bytes die with the chunk, so everything has to be copied out
      // by now.
      duckdb_destroy_data_chunk(&chunk);
    }
    benchmark::DoNotOptimize(out.a.data());
    if (out.a.size() != static_cast<std::size_t>(kRows)) state.SkipWithError("row count");
    state.PauseTiming();
    duckdb_destroy_result(&r);
    out = Columns{};
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_ChunkReader)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RawChunks)->Unit(benchmark::kMillisecond)->Iterations(5);
// Each iteration makes 35 million value and null calls, seven per row, plus 10 million frees.
BENCHMARK(BM_DuckdbValueApi)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
