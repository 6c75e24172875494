// Interrupted rebuilds and leftover shadow tables.
#include "data/store/write_safety.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "data/store/catalogue.h"
#include "data/store/internal/failure_report.h"
#include "data/store/internal/write_lock.h"
#include "platform/log/logger.h"
#include "platform/sql/quote.h"

namespace vx::store {
namespace {

std::atomic<bool> g_interrupted{false};

bool is_shadow_name(const std::string& name) {
  constexpr std::string_view suffix = "__rebuild";
  return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

void interrupt_store_writes() { g_interrupted = true; }
void resume_store_writes() { g_interrupted = false; }
bool store_writes_interrupted() { return g_interrupted.load(); }

void throw_if_store_writes_interrupted() {
  if (g_interrupted.load()) throw std::runtime_error(kInterruptedByStop);
}

std::vector<std::string> drop_leftover_shadow_tables() {
  std::vector<std::string> dropped;
  for (const std::string& name : list_all_tables()) {
    if (!is_shadow_name(name)) continue;
    try {
      // The write lock of the table the shadow belongs to: a rebuild running now keeps its own.
      TableWriteLock lock(std::string_view(name).substr(0, name.size() - 9), "drop_leftover_shadow");
      WriterSession session(WriteMode::swap_only);
      // The name as listed, one identifier (a dot in it is no schema).
      session.conn().execute("DROP TABLE IF EXISTS main." + sql::quote_identifier(name));
      dropped.push_back(name);
      log::root_logger().info("[Startup] Dropped leftover shadow table " + name);
    } catch (...) {
      warn_failure("[Startup] Leftover shadow table " + name + " could not be dropped: ", std::current_exception());
    }
  }
  return dropped;
}

std::vector<std::string> drop_unrecorded_tables(const std::vector<std::string>& prefixes,
                                                const std::function<bool(const std::string&)>& recorded) {
  std::vector<std::string> dropped;
  for (const std::string& name : list_all_tables()) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    const bool ours = std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) { return lower.starts_with(p); });
    if (!ours || recorded(lower)) continue;
    try {
      TableWriteLock lock(name, "drop_unrecorded_table");
      WriterSession session(WriteMode::swap_only);
      session.conn().execute("DROP TABLE IF EXISTS main." + sql::quote_identifier(name));
      dropped.push_back(name);
      log::root_logger().info("[Startup] Dropped unrecorded table " + name);
    } catch (...) {
      warn_failure("[Startup] Unrecorded table " + name + " could not be dropped: ", std::current_exception());
    }
  }
  return dropped;
}

}  // namespace vx::store
