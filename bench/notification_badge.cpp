// The bell's unread count, which every signed-in page computes, over the notification store as
// pruning would leave it: the bell's own count on the shared parse, the copy-prune-count way, the
// plain library doing the bare part of the work (reading the file, parsing it with nlohmann and
// counting), and a signed-in page carrying the bell over that store. Stores of 1,000 and 10,000 records
// (100 users with up to 100 each, the most pruning keeps).
#include "app/foundation/directories.h"
#include "delivery/alerts/service.h"
#include "platform/os/files.h"
#include "platform/py/datetime.h"
#include "support/signed_in_app.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using vx::json::Json;

Json store_of(int records) {
  Json list = Json::array();
  const vx::py::DateTime now = vx::py::now_local();
  for (int i = 0; i < records; ++i) {
    list.push_back(Json{{"id", "n" + std::to_string(i)},
                        {"user_id", 1 + i % 100},
                        {"message", "ALARM: Siparişler - amount (COUNT) değeri 11.0 oldu! (Kriter: > 10.0)"},
                        {"created_at", vx::py::isoformat(vx::py::add_seconds(now, -60.0 * i))},
                        {"read", i % 3 == 0},
                        {"alarm_id", "a" + std::to_string(i % 7)}});
  }
  return Json{{"notifications", list}};
}

vx::bench::SignedInApp& app() {
  static vx::bench::SignedInApp a("vx-bench-badge");
  return a;
}

// The store of `records` notifications, written once per size; files younger than two seconds
// are read afresh at every load, and the steady state is what is measured.
void use_store(int records) {
  static int current = -1;
  app();
  if (current == records) return;
  vx::os::atomic_write_file(std::filesystem::path(vx::foundation::directories().CONFIG_DIR) / "notifications.json",
                            store_of(records).dump(2));
  current = records;
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
}

int count_unread(const Json& doc, const Json& user) {
  int n = 0;
  for (const Json& r : doc["notifications"])
    if (r.contains("user_id") && r["user_id"] == user && !(r.contains("read") && r["read"].get<bool>())) ++n;
  return n;
}

// What the bell does: the shared parse, only the user's records aged.
void BM_BadgeCount(benchmark::State& state) {
  use_store(static_cast<int>(state.range(0)));
  const Json user = 1;
  for (auto _ : state) benchmark::DoNotOptimize(vx::alerts::unread_notifications_of(user));
}
BENCHMARK(BM_BadgeCount)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The straightforward way: a copy of the store, pruned whole, then counted.
void BM_PruneThenCount(benchmark::State& state) {
  use_store(static_cast<int>(state.range(0)));
  const Json user = 1;
  for (auto _ : state) {
    const Json doc = vx::alerts::prune_notifications(vx::alerts::load_notifications());
    benchmark::DoNotOptimize(count_unread(doc, user));
  }
}
BENCHMARK(BM_PruneThenCount)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_PlainParseCount(benchmark::State& state) {
  use_store(static_cast<int>(state.range(0)));
  const auto path = std::filesystem::path(vx::foundation::directories().CONFIG_DIR) / "notifications.json";
  const Json user = 1;
  for (auto _ : state) {
    const Json doc = Json::parse(vx::os::read_file(path));
    benchmark::DoNotOptimize(count_unread(doc, user));
  }
}
BENCHMARK(BM_PlainParseCount)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_PageWithBell(benchmark::State& state) {
  use_store(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    vx::web::Response response = app().handle(app().request("GET", "/admin_dashboard", "text/html"));
    if (response.status != 200) {
      state.SkipWithError("the page did not answer 200");
      return;
    }
    benchmark::DoNotOptimize(response.body.data());
  }
}
BENCHMARK(BM_PageWithBell)->Arg(0)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
