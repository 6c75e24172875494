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

namespace {

// Drops every listed table that `chosen` picks, under the write lock of the table `lock_of`
// names for it, with one log line each; the dropped names.
std::vector<std::string> drop_listed_tables(const std::function<bool(const std::string&)>& chosen,
                                            const std::function<std::string(const std::string&)>& lock_of,
                                            const std::string& operation, const std::string& what,
                                            const std::string& what_capitalised) {
  std::vector<std::string> dropped;
  for (const std::string& name : list_all_tables()) {
    if (!chosen(name)) continue;
    try {
      TableWriteLock lock(lock_of(name), operation);
      WriterSession session(WriteMode::swap_only);
      // The name as listed, one identifier (a dot in it is no schema).
      session.conn().execute("DROP TABLE IF EXISTS main." + sql::quote_identifier(name));
      dropped.push_back(name);
      log::root_logger().info("[Startup] Dropped " + what + " " + name);
    } catch (...) {
      warn_failure("[Startup] " + what_capitalised + " " + name + " could not be dropped: ", std::current_exception());
    }
  }
  return dropped;
}

}  // namespace

std::vector<std::string> drop_leftover_shadow_tables() {
  // The write lock of the table the shadow belongs to: a rebuild running now keeps its own.
  return drop_listed_tables(is_shadow_name, [](const std::string& name) { return name.substr(0, name.size() - 9); },
                            "drop_leftover_shadow", "leftover shadow table", "Leftover shadow table");
}

std::vector<std::string> drop_unrecorded_tables(const std::vector<std::string>& prefixes,
                                                const std::function<bool(const std::string&)>& recorded) {
  auto unrecorded = [&](const std::string& name) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    const bool ours = std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) { return lower.starts_with(p); });
    return ours && !recorded(lower);
  };
  return drop_listed_tables(unrecorded, [](const std::string& name) { return name; }, "drop_unrecorded_table", "unrecorded table",
                            "Unrecorded table");
}

}  // namespace vx::store
