// The typical transformation script (a computed column, a filter with a text comparison, a
// three-metric group by, a sort of the groups) and a 5-step script over 1 million rows (a column with arithmetic and CASE, a
// running-sum window column, a filter, a two-key sort, a group by with sum, avg and
// count_distinct), beside the equivalent DuckDB SQL over the same rows registered as a
// relation, in the same run. DuckDB runs with one thread (the evaluator's count) and with
// four, and once more with one thread over its own copy of the rows. Both sides start from the same frame and end with a frame of the grouped result;
// the script is parsed inside the timed loop.
// `bench_dsl_eval --ratio [ROUNDS]` prints the typical script's time against DuckDB's with the
// evaluator's one thread (and with four), both quiet and under a load of its own (half the cores
// kept busy by child processes), each side once per round, interleaved, and the median ratios.
#include "data/store/frame_source.h"
#include "data/store/result_frame.h"
#include "data/transform/dsl_execute.h"
#include "platform/frame/convert.h"
#include "platform/sql/duckdb_connection.h"
#include "platform/sql/duckdb_database.h"
#include "support/cpu_load.h"
#include "support/median.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using vx::frame::Column;
using vx::frame::Frame;

constexpr std::size_t kRows = 1'000'000;

constexpr const char* kScript = R"(column amount = price * qty + case when qty > 5 then 10 else 0 end
column running = sum(amount) over (partition by region order by id)
filter amount > 100 and running > 1000
sort by region, amount desc
group by region, category:
    metric total = sum(amount)
    metric avg_price = avg(price)
    metric customers = count_distinct(customer)
)";

// The same steps in SQL; the sort gives the groups their order of first appearance.
constexpr const char* kSql = R"(
WITH a AS (SELECT *, price * qty + CASE WHEN qty > 5 THEN 10 ELSE 0 END AS amount FROM df),
b AS (SELECT *, sum(amount) OVER (PARTITION BY region ORDER BY id
                                  ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW) AS running FROM a),
c AS (SELECT *, row_number() OVER (ORDER BY region, amount DESC, id) AS pos FROM b
      WHERE amount > 100 AND running > 1000)
SELECT region, category, sum(amount) AS total, avg(price) AS avg_price, count(DISTINCT customer) AS customers
FROM c GROUP BY region, category ORDER BY min(pos))";

// The typical script: a computed column, a filter with a text comparison, a three-metric
// group by and a sort of the groups.
constexpr const char* kTypicalScript = R"(column amount = price * qty
filter region != 'Ege' and amount > 50
group by region, category:
    metric total = sum(amount)
    metric avg_price = avg(price)
    metric customers = count_distinct(customer)
sort by total desc
)";

constexpr const char* kTypicalSql = R"(
SELECT region, category, sum(amount) AS total, avg(price) AS avg_price, count(DISTINCT customer) AS customers
FROM (SELECT *, price * qty AS amount FROM df) WHERE lower(trim(region)) <> 'ege' AND amount > 50
GROUP BY region, category ORDER BY total DESC)";

const Frame& rows() {
  static const Frame df = [] {
    std::vector<std::int64_t> id(kRows), qty(kRows), customer(kRows);
    std::vector<double> price(kRows);
    std::vector<std::string> region(kRows), category(kRows);
    std::uint64_t s = 42;
    const auto next = [&] {
      s = s * 6364136223846793005ULL + 1442695040888963407ULL;
      return s >> 33;
    };
    const char* regions[] = {"Marmara", "Ege", "Akdeniz", "İç Anadolu", "Karadeniz", "Doğu", "Güneydoğu", "Trakya"};
    for (std::size_t i = 0; i < kRows; ++i) {
      id[i] = static_cast<std::int64_t>(i);
      region[i] = regions[next() % 8];
      category[i] = "kategori_" + std::to_string(next() % 20);
      customer[i] = static_cast<std::int64_t>(next() % 10000);
      price[i] = static_cast<double>(next() % 10000) / 100.0 + 1.0;
      qty[i] = static_cast<std::int64_t>(next() % 10 + 1);
    }
    return Frame::from_columns({{"id", Column::int64(id)},
                                {"region", Column::strings(region)},
                                {"category", Column::strings(category)},
                                {"customer", Column::int64(customer)},
                                {"price", Column::float64(price)},
                                {"qty", Column::int64(qty)}});
  }();
  return df;
}

// Both sides give the same groups in the same order (numbers within a relative 1e-9).
bool same_result(const Frame& a, const Frame& b) {
  if (a.columns() != b.columns() || a.num_rows() != b.num_rows()) return false;
  for (std::size_t c = 0; c < a.num_columns(); ++c)
    for (std::size_t r = 0; r < a.num_rows(); ++r) {
      const auto x = a.column_at(c).json_at(r), y = b.column_at(c).json_at(r);
      if (x.is_number() && y.is_number()) {
        const double u = x.get<double>(), v = y.get<double>();
        if (std::fabs(u - v) > 1e-9 * std::max(1.0, std::fabs(v))) return false;
      } else if (x != y) {
        return false;
      }
    }
  return true;
}

void dsl_script(benchmark::State& state, const char* script) {
  const Frame& df = rows();
  std::size_t groups = 0;
  for (auto _ : state) {
    const Frame out = vx::transform::execute_dsl(df, script);
    groups = out.num_rows();
    benchmark::DoNotOptimize(out.num_columns());
  }
  state.counters["groups"] = static_cast<double>(groups);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRows));
}

// `copied`: the rows are first copied into a DuckDB table (not timed), for comparison with
// DuckDB reading its own storage.
void BM_DslScript(benchmark::State& state) { dsl_script(state, kScript); }
void BM_DslTypicalScript(benchmark::State& state) { dsl_script(state, kTypicalScript); }

void duckdb_sql(benchmark::State& state, int threads, bool copied = false, const char* sql = kSql,
                const char* script = kScript) {
  using namespace vx::sql::duckdb;
  Database db = Database::in_memory();
  Connection con(db);
  con.execute("SET threads = " + std::to_string(threads));
  auto registration = vx::store::register_frame(con, copied ? "source_df" : "df", rows());
  if (copied) con.execute("CREATE TABLE df AS SELECT * FROM source_df");
  {
    Result r = con.query(sql);
    if (!same_result(vx::store::result_to_frame(r), vx::transform::execute_dsl(rows(), script)))
      state.SkipWithError("DuckDB and the script disagree");
  }
  std::size_t groups = 0;
  for (auto _ : state) {
    Result r = con.query(sql);
    const Frame out = vx::store::result_to_frame(r);
    groups = out.num_rows();
    benchmark::DoNotOptimize(out.num_columns());
  }
  state.counters["groups"] = static_cast<double>(groups);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRows));
}

void BM_DuckdbSql_1Thread(benchmark::State& state) { duckdb_sql(state, 1); }
void BM_DuckdbSql_4Threads(benchmark::State& state) { duckdb_sql(state, 4); }
void BM_DuckdbSql_1Thread_OwnTable(benchmark::State& state) { duckdb_sql(state, 1, true); }

void BM_DuckdbTypicalSql_1Thread(benchmark::State& state) { duckdb_sql(state, 1, false, kTypicalSql, kTypicalScript); }
void BM_DuckdbTypicalSql_4Threads(benchmark::State& state) { duckdb_sql(state, 4, false, kTypicalSql, kTypicalScript); }

// Number reading of 1 million texts (whole numbers, decimals, words, blanks around): the
// language's to_number, which reads plain decimal notation only, beside the frame's to_numeric
// of the same column (which reads inf and nan as numbers too), in the same run.
const Frame& number_texts() {
  static const Frame df = [] {
    const char* forms[] = {"12", "3.25", " 7 ", "-0.5", "1e3", "abc", "inf", "", "12,5", "100000"};
    std::vector<std::string> t(kRows);
    std::uint64_t s = 7;
    for (std::size_t i = 0; i < kRows; ++i) {
      s = s * 6364136223846793005ULL + 1442695040888963407ULL;
      t[i] = forms[(s >> 33) % 10];
    }
    return Frame::from_columns({{"t", Column::strings(t)}});
  }();
  return df;
}

void BM_DslToNumber(benchmark::State& state) {
  const Frame& df = number_texts();
  for (auto _ : state) {
    const Frame out = vx::transform::execute_dsl(df, "column n = to_number(t)");
    benchmark::DoNotOptimize(out.num_columns());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRows));
}

void BM_FrameToNumeric(benchmark::State& state) {
  const Column& t = number_texts().column("t");
  for (auto _ : state) {
    const Column out = vx::frame::to_numeric(t, vx::frame::Errors::coerce);
    benchmark::DoNotOptimize(out.size());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRows));
}

BENCHMARK(BM_DslTypicalScript)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DuckdbTypicalSql_1Thread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DuckdbTypicalSql_4Threads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DslScript)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DslToNumber)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameToNumeric)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DuckdbSql_1Thread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DuckdbSql_4Threads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DuckdbSql_1Thread_OwnTable)->Unit(benchmark::kMillisecond)->UseRealTime();

using vx::bench::median;

// The typical script against DuckDB over the same frame, quiet and under load.
int typical_ratio(int rounds) {
  using namespace vx::sql::duckdb;
  using Clock = std::chrono::steady_clock;
  const Frame& df = rows();
  Database db = Database::in_memory();
  Connection one(db);
  auto registration = vx::store::register_frame(one, "df", df);
  Result check = one.query(kTypicalSql);
  if (!same_result(vx::store::result_to_frame(check), vx::transform::execute_dsl(df, kTypicalScript))) {
    std::fprintf(stderr, "dsl_eval: DuckDB and the script disagree\n");
    return 1;
  }
  auto time_of = [](auto&& fn) {
    const Clock::time_point a = Clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(Clock::now() - a).count();
  };
  // DuckDB once more over its own copy of the rows (one thread), without the frame's scan.
  Connection own(db);
  own.execute("SET threads = 1");
  one.execute("CREATE TABLE own_df AS SELECT * FROM df");
  std::string own_sql = kTypicalSql;
  own_sql.replace(own_sql.find("FROM df"), 7, "FROM own_df");
  auto script = [&] { benchmark::DoNotOptimize(vx::transform::execute_dsl(df, kTypicalScript).num_rows()); };
  auto duck = [&](int threads) {
    one.execute("SET threads = " + std::to_string(threads));
    Result r = one.query(kTypicalSql);
    benchmark::DoNotOptimize(vx::store::result_to_frame(r).num_rows());
  };
  std::printf("dsl_eval typical script, %zu rows, %d rounds a side, %u cores\n", kRows, rounds,
              std::thread::hardware_concurrency());
  for (const bool loaded : {false, true}) {
    std::vector<double> s, d1, d4, dt;
    {
      const double before = vx::bench::load_average();
      vx::bench::CpuLoad load;
      if (loaded) load.start();
      script();  // warm both sides
      duck(1);
      for (int r = 0; r < rounds; ++r) {
        s.push_back(time_of(script));
        d1.push_back(time_of([&] { duck(1); }));
        d4.push_back(time_of([&] { duck(4); }));
        dt.push_back(time_of([&] {
          Result r = own.query(own_sql);
          benchmark::DoNotOptimize(vx::store::result_to_frame(r).num_rows());
        }));
      }
      std::printf("%s (load %.2f before, %.2f after, %u busy processes of our own): script %.0f ms, DuckDB 1 thread "
                  "%.0f ms, 4 threads %.0f ms, 1 thread over its own table %.0f ms; ratio %.2f (against 4 threads %.2f, against its own "
                  "table %.2f)\n",
                  loaded ? "under load" : "quiet", before, vx::bench::load_average(), load.processes(), median(s),
                  median(d1), median(d4), median(dt), median(s) / median(d1), median(s) / median(d4), median(s) / median(dt));
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--ratio") return typical_ratio(argc > 2 ? std::max(1, std::atoi(argv[2])) : 7);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
