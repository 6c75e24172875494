// Parsing a 2,000-statement transformation script, beside DuckDB's own SQL parser on the same
// expressions written as SQL select lists, in the same run.
//
// The script cycles through five statement shapes (arithmetic with bracketed names and a call,
// a three-way CASE, a windowed sum with a rolling frame, a filter with BETWEEN, IN and IS NULL,
// nested calls). The SQL side writes each expression as "SELECT <expr> AS c<i> FROM t;":
//  - BM_DuckdbExtractStatements parses the 2,000 statements with duckdb_extract_statements,
//    which runs DuckDB's parser and its transformation into DuckDB's own syntax tree (no
//    binding, no planning): the work closest to ours.
//  - BM_DuckdbOneSelectList parses one SELECT whose select list holds the 2,000 expressions.
// Both sides build their trees and free them inside the timed loop.
#include <benchmark/benchmark.h>
#include <duckdb.h>

#include "data/transform/dsl_parser.h"

#include <string>

namespace {

constexpr int kStatements = 2000;

struct Texts {
  std::string script;      // the transformation script
  std::string statements;  // one SQL statement per expression
  std::string one_select;  // one SQL statement, all expressions in its select list
};

const Texts& texts() {
  static const Texts t = [] {
    Texts out;
    std::string list;
    for (int i = 0; i < kStatements; ++i) {
      const std::string n = std::to_string(i);
      std::string dsl, sql;
      switch (i % 5) {
        case 0:
          dsl = "[Unit Price] * qty - coalesce(discount, 0) + " + n;
          sql = "\"Unit Price\" * qty - coalesce(discount, 0) + " + n;
          break;
        case 1:
          dsl = sql = "case when amount >= " + n + " then 'big' when amount >= 10 then 'mid' else 'small' end";
          break;
        case 2:
          dsl = sql = "sum(amount) over (partition by region order by d rows between 3 preceding and current row)";
          break;
        case 3:
          dsl = "amount between 1 and " + n + " and region in ['Ege', 'Marmara'] and not (note is null)";
          sql = "amount between 1 and " + n + " and region in ('Ege', 'Marmara') and not (note is null)";
          break;
        default:
          dsl = sql = "round(abs(a - b) / 3.5, 2) + year(d) * 100 + month(d) % 12";
          break;
      }
      out.script += (i % 5 == 3 ? "filter " : "column c" + n + " = ") + dsl + "\n";
      out.statements += "SELECT " + sql + " AS c" + n + " FROM t;\n";
      list += (i ? ",\n  " : "") + sql + " AS c" + n;
    }
    out.one_select = "SELECT " + list + "\nFROM t";
    return out;
  }();
  return t;
}

struct Duck {
  duckdb_database db = nullptr;
  duckdb_connection con = nullptr;
  Duck() {
    duckdb_open(nullptr, &db);
    duckdb_connect(db, &con);
  }
  ~Duck() {
    duckdb_disconnect(&con);
    duckdb_close(&db);
  }
};

void BM_DslParseProgram(benchmark::State& state) {
  const std::string& script = texts().script;
  for (auto _ : state) {
    vx::transform::Program p = vx::transform::parse_program(script);
    if (p.statements.size() != kStatements) state.SkipWithError("statement count");
    benchmark::DoNotOptimize(p.statements.data());
  }
  state.SetItemsProcessed(state.iterations() * kStatements);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(script.size()));
}

void extract(benchmark::State& state, const std::string& sql, idx_t expected) {
  static Duck duck;
  for (auto _ : state) {
    duckdb_extracted_statements out = nullptr;
    const idx_t n = duckdb_extract_statements(duck.con, sql.c_str(), &out);
    if (n != expected) state.SkipWithError(duckdb_extract_statements_error(out));
    duckdb_destroy_extracted(&out);
  }
  state.SetItemsProcessed(state.iterations() * kStatements);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(sql.size()));
}

void BM_DuckdbExtractStatements(benchmark::State& state) { extract(state, texts().statements, kStatements); }
void BM_DuckdbOneSelectList(benchmark::State& state) { extract(state, texts().one_select, 1); }

BENCHMARK(BM_DslParseProgram)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DuckdbExtractStatements)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DuckdbOneSelectList)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
