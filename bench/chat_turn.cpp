// One chart-assistant chat turn over a 1-million-row dataset: a signed-in POST of
// /api/chat_stream through the real application (production, every hook, the subject rights,
// the dataset read from the store, the masking and the prompt material for an online provider,
// the intent and the specification calls to the fake model server answering at once, the
// correction chain, the summary, every chunk read), beside reading the same table with DuckDB
// on a plain connection of the same store in the same run. The ratio of the two is the turn's
// cost outside the model; the turn with a local provider (no masking) shows the masking's share.
#include "data/store/internal/connections.h"
#include "data/store/store.h"
#include "data/subjects/subject_store.h"
#include "platform/os/files.h"
#include "platform/web/app.h"
#include "platform/web/stream.h"
#include "support/fake_model_server.h"
#include "support/signed_in_app.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <string>

namespace {

using vx::json::Json;

// VX_BENCH_CHAT_ROWS shrinks the table for a run under a memory checker.
const std::int64_t kRows = [] {
  const char* rows = std::getenv("VX_BENCH_CHAT_ROWS");
  return rows ? std::atoll(rows) : 1'000'000;
}();
constexpr const char* kTable = "etl_1_benchchat";

// One reply for both calls: the intent stage reads its "chart_intent", the specification stage
// the chart around it.
const char* kReply = R"({"response_mode": "chart", "text": "",
  "chart_intent": {"chart_family": "bar", "x_dimension": "region",
                   "measure_requests": [{"label": "Ciro", "column": "amount", "aggregation": "sum"}]},
  "title": "Bölgelere göre ciro", "chart_family": "bar", "x_dimension": "region",
  "measures": [{"label": "Ciro", "column": "amount", "aggregation": "sum"}]})";

struct ChatApp : vx::bench::SignedInApp {
  ChatApp() : SignedInApp("vx-bench-chat", seed) { model.set_default(vx::test_support::FakeModelReply::text({kReply})); }

  // An online provider (the model gets the masked frame) or a local one (the frame itself).
  void use_provider(bool online) const {
    const Json settings =
        online ? Json{{"default_provider", "local"},
                      {"providers", Json{{"local", Json{{"enabled", true}, {"base_url", model.base_url() + "/v1"},
                                                        {"model", "bench"}, {"api_key", "k"}}}}}}
               : Json{{"default_provider", "lmstudio"},
                      {"local_providers", Json{{"lmstudio", Json{{"enabled", true}, {"host", "127.0.0.1"},
                                                                 {"port", std::to_string(model.port())},
                                                                 {"model", "bench"}}}}}};
    vx::os::atomic_write_file(vx::foundation::get_config_path("ai_settings.json"), settings.dump());
    // Files written within the last two seconds are read afresh at every load.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  }

  // 50 regions, a customer name (an identifier the masking replaces), a day of 2024, an amount.
  static void seed() {
    auto conn = vx::store::get_connection(false);
    conn->execute(std::string("CREATE OR REPLACE TABLE ") + kTable +
                  " AS SELECT 'region_' || CAST(range % 50 AS VARCHAR) AS region, "
                  "'Customer ' || CAST((range * 7919) % 50000 AS VARCHAR) AS customer_name, "
                  "DATE '2024-01-01' + CAST(range % 366 AS INTEGER) AS order_date, "
                  "CAST((range % 997) * 0.25 AS DOUBLE) AS amount FROM range(" + std::to_string(kRows) + ")");
    vx::store::_safe_close_connection(conn);
    vx::subjects::save_subjects(Json::array({{{"id", 1},
                                              {"name", "Satış"},
                                              {"etl", Json::array({{{"id", "bench-chat-0001"},
                                                                    {"name", "Satışlar"},
                                                                    {"duckdb_table", kTable},
                                                                    {"row_count", kRows}}})}}}));
  }

  // The whole answer, chunk by chunk; its size, or -1 with the status when refused.
  std::int64_t turn() const {
    vx::web::Request r = request("POST", "/api/chat_stream", "*/*");
    r.headers.add("Content-Type", "application/json");
    r.body = Json{{"message", "bölgelere göre ciro"}, {"subject_id", 1}, {"etl_id", "bench-chat-0001"},
                  {"dataset_approved", true}}
                 .dump();
    vx::web::Response response = handle(std::move(r));
    if (response.status != 200 || !response.stream) return -response.status;
    std::int64_t bytes = 0;
    while (auto chunk = response.stream->next()) bytes += static_cast<std::int64_t>(chunk->size());
    return bytes;
  }

  vx::test_support::FakeModelServer model;
};

ChatApp& chat_app() {
  static ChatApp app;
  return app;
}

void BM_ChatTurn(benchmark::State& state, bool online) {
  ChatApp& app = chat_app();
  app.use_provider(online);
  app.model.reset();
  app.model.set_default(vx::test_support::FakeModelReply::text({kReply}));
  std::int64_t bytes = 0;
  for (auto _ : state) {
    bytes = app.turn();
    if (bytes <= 0) {
      state.SkipWithError(("the turn answered " + std::to_string(-bytes)).c_str());
      break;
    }
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
  state.counters["model_calls_per_turn"] =
      state.iterations() ? static_cast<double>(app.model.requests().size()) / static_cast<double>(state.iterations()) : 0;
  app.model.reset();
  app.model.set_default(vx::test_support::FakeModelReply::text({kReply}));
  // The turns read the dataset on this thread's store connection, which a served request's
  // thread would give back; it goes before the thread's slots do at exit.
  vx::store::close_thread_connection();
  state.SetItemsProcessed(state.iterations() * kRows);
}

// The same table read whole by DuckDB on a plain connection of the same store.
void BM_DuckDbReadTable(benchmark::State& state) {
  chat_app();
  vx::sql::duckdb::Connection conn(*vx::store::store_database());
  for (auto _ : state) {
    auto result = conn.query(std::string("SELECT * FROM ") + kTable);
    auto buffers = result.fetch_all();
    benchmark::DoNotOptimize(buffers);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void Pairs(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_DuckDbReadTable)->Apply(Pairs);
BENCHMARK_CAPTURE(BM_ChatTurn, online_masked, true)->Apply(Pairs);
BENCHMARK_CAPTURE(BM_ChatTurn, local_unmasked, false)->Apply(Pairs);

}  // namespace

BENCHMARK_MAIN();
