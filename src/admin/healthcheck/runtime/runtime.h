// What every health-check suite loads first: the application of this process to drive through
// the in-process test client (`APP_MAIN`; the test client's requests are its own, so the
// session re-check leaves the sessions the suites write alone), the count of AI calls that pass
// the gateway (`AI_CALL_METRICS`, raised by `tracked_ai_call` in the gateway's replaceable
// slot), the reading of a chat answer's metric specification, and `ROOT_DIR` (= BASE_DIR), from
// which the suites derive their report folder. Set up once per process, on first use.
#pragma once

#include "ai/gateway/provider_call.h"
#include "platform/json/json.h"
#include "platform/web/app.h"
#include "platform/web/test_client.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vx::admin {

// The application this process built at start-up; main() hands it over before the runner switch.
void set_process_app(web::App* app);

struct SuiteRuntime {
  std::filesystem::path ROOT_DIR;
  web::App* APP_MAIN = nullptr;
};

// Initialises on the first call: ROOT_DIR, the environment defaults VEXORANT_BASE_DIR (ROOT_DIR)
// and VEXORANT_RESOURCE_DIR (this process's resource folder) where they are not set at all, and
// tracked_ai_call in the gateway's slot. Throws std::logic_error when no application was handed over.
const SuiteRuntime& suite_runtime();

// The number of AI calls since the last reset; the same object for the life of the process.
std::atomic<std::int64_t>& AI_CALL_METRICS();
void reset_ai_metrics();

// Raises the count, then makes the call the slot held before (the built-in call when none).
ai::ProviderReply tracked_ai_call(const std::string& prompt, const std::optional<std::string>& system_message,
                                  double timeout);

// The metric specification of a chat answer: the percent-encoded JSON of the
// "X-Vexorant-Metric-Spec" header when it is there and decodes (JSON null gives none), else the
// JSON of the first "<!-- METRIC_SPEC_START ... METRIC_SPEC_END -->" marker of the body; none
// when neither gives a value.
std::optional<vx::json::Json> decode_metric_spec_header(web::TestResponse& response);

// The local store's file admits one process at a time, and a suite the server started as its
// child finds the server holding it. Then the suite's store is a private one in a fresh folder
// (where the fixture dataset is written on first use), removed when the returned guard ends; the
// guard is empty when the store's own file could be opened. Logs which store the run uses.
class PrivateSuiteStore {
 public:
  PrivateSuiteStore() = default;
  explicit PrivateSuiteStore(std::filesystem::path dir) : dir_(std::move(dir)) {}
  PrivateSuiteStore(PrivateSuiteStore&& other) noexcept : dir_(std::exchange(other.dir_, {})) {}
  PrivateSuiteStore& operator=(PrivateSuiteStore&&) = delete;
  ~PrivateSuiteStore();
  const std::filesystem::path& dir() const { return dir_; }
  bool in_use() const { return !dir_.empty(); }

 private:
  std::filesystem::path dir_;
};
PrivateSuiteStore use_private_store_when_held();

// A private store holds the fixture dataset alone: a run there asked for another dataset (whose
// table is in the store the server holds) checks the fixture's instead. True, with a log line
// saying so, when the run must switch to the fixture.
bool fixture_instead(const PrivateSuiteStore& store, std::string_view etl_id);

}  // namespace vx::admin
