// The suite runtime.
#include "admin/healthcheck/runtime/runtime.h"

#include "data/subjects/fixture_dataset.h"

#include "app/foundation/directories.h"
#include "data/store/store_connection.h"
#include "data/store/store_settings.h"
#include "platform/log/setup.h"
#include "platform/sql/error.h"
#include "platform/web/url.h"

#include <stdlib.h>

#include <mutex>
#include <system_error>
#include <stdexcept>

namespace vx::admin {

using vx::json::Json;

namespace {

// Not owned here. It has to be set before the first suite_runtime call, which copies it into
// APP_MAIN; a later set_process_app does not reach a runtime already built.
web::App* process_app = nullptr;
// The call that was in the gateway's slot before tracked_ai_call replaced it. Empty until the
// runtime is set up, and also afterwards if the slot held nothing.
ai::ProviderCall original_ai_call;

}  // namespace

void set_process_app(web::App* app) { process_app = app; }

std::atomic<std::int64_t>& AI_CALL_METRICS() {
  static std::atomic<std::int64_t> count{0};
  return count;
}

void reset_ai_metrics() { AI_CALL_METRICS().store(0); }

ai::ProviderReply tracked_ai_call(const std::string& prompt, const std::optional<std::string>& system_message, double timeout) {
  // Counted before the call is made, so a call that throws is counted as well.
  AI_CALL_METRICS().fetch_add(1);
  if (original_ai_call) return original_ai_call(prompt, system_message, timeout);
  return ai::call_configured_provider(prompt, system_message, timeout);
}

const SuiteRuntime& suite_runtime() {
  // The static initialiser runs once, even when several threads arrive together. If it throws for
  // want of an application, the static stays unset and the next call tries again.
  static const SuiteRuntime runtime = [] {
    if (!process_app) throw std::logic_error("the health-check runtime needs the application of this process");
    const auto& dirs = foundation::directories();
    SuiteRuntime r;
    // weakly_canonical accepts a path whose last parts do not exist. The environment defaults
    // below are set with overwrite 0, so a value inherited from the parent process, such as the
    // one the job runner passes, is kept.
    r.ROOT_DIR = std::filesystem::weakly_canonical(std::filesystem::absolute(dirs.BASE_DIR));
    ::setenv("VEXORANT_BASE_DIR", r.ROOT_DIR.c_str(), 0);
    ::setenv("VEXORANT_RESOURCE_DIR", dirs.RESOURCE_DIR.c_str(), 0);
    r.APP_MAIN = process_app;
    reset_ai_metrics();
    // Keeping the returned call is what lets tracked_ai_call pass requests on. Running this twice
    // would store tracked_ai_call as its own original and make it call itself without end.
    original_ai_call = ai::replace_provider_call(tracked_ai_call);
    return r;
  }();
  return runtime;
}

std::optional<Json> decode_metric_spec_header(web::TestResponse& response) {
  const std::string raw = response.header("X-Vexorant-Metric-Spec");
  if (!raw.empty()) {
    try {
      // A header that fails to decode is swallowed and the body is tried next, whereas a header
      // holding JSON null ends the search here.
      Json value = vx::json::loads(web::to_valid_utf8(web::percent_decode(raw)));
      if (value.is_null()) return std::nullopt;
      return value;
    } catch (const std::exception&) {
    }
  }
  try {
    const std::string& body = response.body();
    static const std::string open = "<!-- METRIC_SPEC_START ";
    static const std::string close = " METRIC_SPEC_END -->";
    const auto start = body.find(open);
    if (start == std::string::npos) return std::nullopt;
    const auto content = start + open.size();
    if (content >= body.size()) return std::nullopt;
    // The search starts one character into the content, so an empty marker does not match its own
    // closing text: at least one character must stand between the two.
    const auto end = body.find(close, content + 1);
    if (end == std::string::npos) return std::nullopt;
    Json value = vx::json::loads(body.substr(content, end - content));
    if (value.is_null()) return std::nullopt;
    return value;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

PrivateSuiteStore::~PrivateSuiteStore() {
  // A default or moved-from guard has an empty path and must leave the store settings alone.
  if (dir_.empty()) return;
  // The connection is closed before the folder is deleted, so that this thread no longer has the
  // store file open.
  vx::store::close_thread_connection();
  vx::store::set_store_base_dir(std::nullopt);
  // The error code form keeps remove_all from reporting a failure by exception, which in a
  // destructor would end the process.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

PrivateSuiteStore use_private_store_when_held() {
  try {
    vx::store::get_connection(true)->query("SELECT 1");
    return {};
  } catch (const vx::sql::Error& e) {
    // Only the lock message leads to a private store; any other database error is passed on. The
    // check depends on the exact wording of the database's message.
    if (std::string(e.what()).find("Could not set lock on file") == std::string::npos) throw;
  }
  // mkdtemp replaces the six X characters in place, so after the call pattern holds the real
  // folder name used below.
  std::string pattern = (std::filesystem::temp_directory_path() / "vx-suite-store-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "cannot create " + pattern);
  vx::store::set_store_base_dir(pattern);
  vx::log::print("[HealthCheck] The store is held by another process (the running server); this run uses a private store in " +
                 pattern + " with the fixture dataset.");
  return PrivateSuiteStore(pattern);
}

bool fixture_instead(const PrivateSuiteStore& store, std::string_view etl_id) {
  // Asking for the fixture dataset needs no switch even in a private store, so no log line is
  // written then.
  if (!store.in_use() || etl_id == HEALTH_CHECK_FIXTURE_ETL_ID) return false;
  vx::log::print("[HealthCheck] The dataset " + std::string(etl_id) +
                 " is in the store the running server holds; this run checks the fixture dataset instead.");
  return true;
}

}  // namespace vx::admin
