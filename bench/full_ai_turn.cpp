// One case of the full AI suite: the chat turn of "bar_basic" on the health-check fixture
// through the real application (signed in, every hook, the fixture read, the prompts, both
// stages answered by a scripted provider in the gateway's slot, every chunk read), beside the
// two scripted replies alone in the same run. The ratio is the assistant's own cost per turn.
#include "admin/healthcheck/full_ai/catalogue.h"
#include "ai/gateway/provider_call.h"
#include "platform/web/stream.h"
#include "support/signed_in_app.h"

#include <benchmark/benchmark.h>

namespace {

using vx::json::Json;

// The intent stage gets the chart intent, the specification stage the chart itself.
vx::ai::ProviderReply scripted_reply(int call) {
  const Json measures = Json::array({{{"label", "Sales"}, {"column", "sales"}, {"aggregation", "sum"}}});
  if (call % 2 == 0)
    return {Json{{"response_mode", "chart"},
                 {"chart_intent", {{"edit_mode", "rebuild"}, {"chart_family", "bar"}, {"x_dimension", "city"}, {"measure_requests", measures}}}}
                .dump(),
            90, std::nullopt};
  return {Json{{"chart_family", "bar"}, {"x_dimension", "city"}, {"measures", measures}}.dump(), 90, std::nullopt};
}

struct FullAiApp : vx::bench::SignedInApp {
  FullAiApp() : SignedInApp("vx-bench-full-ai") {
    vx::ai::replace_provider_call([this](const std::string&, const std::optional<std::string>&, double) {
      return scripted_reply(calls++);
    });
  }

  std::int64_t turn() const {
    vx::web::Request r = request("POST", "/api/chat_stream", "*/*");
    r.headers.add("Content-Type", "application/json");
    r.body = Json{{"message", vx::admin::full_test_msg("tr", "bar_basic")},
                  {"subject_id", -99901},
                  {"etl_id", "health-check-sales-fixture-v1"},
                  {"conversation_history", Json::array()},
                  {"dataset_approved", true},
                  {"require_dataset_approval", false}}
                 .dump();
    vx::web::Response response = handle(std::move(r));
    if (response.status != 200 || !response.stream) return -response.status;
    std::int64_t bytes = 0;
    while (auto chunk = response.stream->next()) bytes += static_cast<std::int64_t>(chunk->size());
    return bytes;
  }

  mutable int calls = 0;
};

FullAiApp& full_ai_app() {
  static FullAiApp app;
  return app;
}

void BM_ScriptedRepliesAlone(benchmark::State& state) {
  int call = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(scripted_reply(call++));
    benchmark::DoNotOptimize(scripted_reply(call++));
  }
}

void BM_FullAiCaseTurn(benchmark::State& state) {
  FullAiApp& app = full_ai_app();
  if (app.turn() <= 0) {
    state.SkipWithError("the chat turn was refused");
    return;
  }
  const int before = app.calls;
  for (auto _ : state) benchmark::DoNotOptimize(app.turn());
  state.counters["ai_calls_per_turn"] = benchmark::Counter(app.calls - before, benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_ScriptedRepliesAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullAiCaseTurn)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScriptedRepliesAlone)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
