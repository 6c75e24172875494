// Reads shared between the threads that ask for the same statement at the same moment.
#include "data/store/shared_read.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "data/store/internal/schema_cache.h"
#include "data/store/result_frame.h"
#include "platform/log/setup.h"
#include "platform/sql/error.h"
#include "platform/sql/result_share.h"
#include "platform/sql/statement_deadline.h"
#include "platform/sql/statement_slot.h"

namespace vx::store {
namespace {

// What makes two reads the same: where they read, the text, its values, and the bounds that
// decide whether the read's answer is its rows or a refusal.
struct Key {
  const void* database = nullptr;
  std::string kind;
  std::uint64_t generation = 0;
  std::string sql;
  std::vector<sql::Value> params;
  std::size_t share = 0;
  bool timed = false;
  bool operator==(const Key&) const = default;
};

struct Flight {
  Key key;
  bool done = false;
  // Read by the runner's caller check on the deadline watcher's thread.
  std::atomic<std::size_t> joined{0};
  // The run was stopped because its own caller had gone, with nobody joined yet: whoever joined
  // after all runs the read again rather than take that as its answer.
  bool runner_left = false;
  // Set once, before done; read-only afterwards.
  std::shared_ptr<const void> value;
  bool timed_out = false;
  sql::ShareVerdict verdict;
  std::optional<sql::Error> sql_error;
  std::exception_ptr error;
};

struct Flights {
  std::mutex mutex;
  std::condition_variable done;
  std::multimap<std::string, std::shared_ptr<Flight>, std::less<>> running;  // by statement text
  SharedReadCounts counts;
  std::size_t waiting = 0;

  std::shared_ptr<Flight> find(const Key& key) {
    const auto [first, last] = running.equal_range(key.sql);
    for (auto it = first; it != last; ++it)
      if (it->second->key == key) return it->second;
    return nullptr;
  }
  void end(const std::shared_ptr<Flight>& flight) {
    const auto [first, last] = running.equal_range(flight->key.sql);
    for (auto it = first; it != last; ++it)
      if (it->second == flight) {
        running.erase(it);
        break;
      }
  }
};

Flights& flights() {
  static auto* f = new Flights;  // lives as long as the process; request threads use it to the end
  return *f;
}

// The run's answer given to a thread that waited for it, as that thread's own.
std::shared_ptr<const void> answer_of(const Flight& flight) {
  if (flight.value) return flight.value;
  if (flight.verdict.any()) sql::replay_share_verdict(flight.verdict);
  if (flight.timed_out) {
    sql::expire_deadline();
    const std::string& own = sql::deadline_message();
    throw sql::Error(own.empty() && flight.sql_error ? std::string(flight.sql_error->what()) : own, sql::ErrorKind::TimedOut);
  }
  if (flight.sql_error) throw sql::Error(*flight.sql_error);
  std::rethrow_exception(flight.error);
}

// How often a thread waiting for another's run asks whether its own caller is still there.
constexpr auto kCallerCheck = std::chrono::milliseconds(100);

// Waits for another's run; its answer, or null when that run's caller went away before anyone
// had joined it (the read is then run again).
std::shared_ptr<const void> wait_for(Flights& all, const std::shared_ptr<Flight>& flight) {
  sql::SlotHolder* holder = sql::slot_holder();
  if (holder) holder->lend();
  bool done = false;
  bool left = false;  // this thread's own caller went away
  {
    std::unique_lock lock(all.mutex);
    const auto pred = [&] { return flight->done; };
    const std::optional<std::chrono::steady_clock::time_point> deadline = sql::thread_deadline();
    const bool asks = sql::caller_check() != nullptr;
    for (;;) {
      auto until = deadline.value_or(std::chrono::steady_clock::time_point::max());
      if (asks) until = std::min(until, std::chrono::steady_clock::now() + kCallerCheck);
      if (until == std::chrono::steady_clock::time_point::max()) {
        all.done.wait(lock, pred);
      } else {
        all.done.wait_until(lock, until, pred);
      }
      if ((done = flight->done)) break;
      if (deadline && std::chrono::steady_clock::now() >= *deadline) break;
      // The check looks at a socket: asked without the lock.
      lock.unlock();
      left = sql::caller_gone();
      lock.lock();
      if ((done = flight->done) || left) break;
    }
    --all.waiting;
  }
  if (holder) holder->wait_over();
  if (left && !done) {
    sql::note_caller_stopped();
    throw sql::Error("the caller has gone; the read was not waited for", sql::ErrorKind::Interrupted);
  }
  if (!done) throw sql::Error(sql::deadline_message(), sql::ErrorKind::TimedOut);
  if (flight->runner_left) return nullptr;
  // What the request makes of the rows it holds within a slot again, so that an account's
  // requests that shared a run still turn them into answers no more than its slots at a time.
  if (flight->value && holder) holder->reclaim();
  return answer_of(*flight);
}

void finish(Flights& all, const std::shared_ptr<Flight>& flight) {
  std::size_t joined = 0;
  {
    std::lock_guard lock(all.mutex);
    all.end(flight);
    flight->done = true;
    joined = flight->joined;
  }
  all.done.notify_all();
  if (joined > 0) {
    const std::string& text = flight->key.sql;
    log::print("[DuckDB] one run answered " + std::to_string(joined + 1) + " reads: " +
               (text.size() > 160 ? text.substr(0, 160) + "..." : text));
  }
}

}  // namespace

std::shared_ptr<const void> read_shared(StoreConnection& conn, std::string_view sql, std::span<const sql::Value> params,
                                        std::string_view kind, const SharedReader& read) {
  Flights& all = flights();
  Key key{conn.database().get(), std::string(kind), store_generation(), std::string(sql), std::vector<sql::Value>(params.begin(), params.end()),
          sql::result_share_limit(), sql::thread_deadline().has_value()};
  std::shared_ptr<Flight> flight;
  for (bool reclaimed = false;;) {
    std::unique_lock lock(all.mutex);
    if (std::shared_ptr<Flight> running = all.find(key)) {
      ++running->joined;
      ++all.counts.joined;
      ++all.waiting;
      lock.unlock();
      if (std::shared_ptr<const void> value = wait_for(all, running)) return value;
      continue;  // that run's caller went away: the read runs again
    }
    if (reclaimed) {
      flight = std::make_shared<Flight>();
      flight->key = std::move(key);
      all.running.emplace(flight->key.sql, flight);
      ++all.counts.runs;
      break;
    }
    // A run of its own needs a slot (a thread that waited for an earlier run gave its slot back);
    // another thread may have started the same read meanwhile.
    lock.unlock();
    sql::reclaim_slot();
    reclaimed = true;
  }
  // A run others wait for goes on when its own caller has gone; one nobody waits for stops.
  const std::shared_ptr<const std::function<bool()>> own_caller = sql::caller_check();
  std::optional<sql::CallerScope> for_others;
  if (own_caller && *own_caller)
    for_others.emplace([own_caller, flight = flight.get()] { return flight->joined.load() == 0 && (*own_caller)(); });
  try {
    sql::duckdb::Result result = conn.query(sql, params);
    std::shared_ptr<const void> value = read(result);
    flight->value = value;
    finish(all, flight);
    return value;
  } catch (const std::exception& e) {
    const auto* failed = dynamic_cast<const sql::Error*>(&e);
    flight->timed_out = (failed && failed->is_timed_out()) || sql::deadline_passed();
    if (failed && failed->kind() == sql::ErrorKind::TooLarge) flight->verdict = sql::share_verdict();
    if (failed) flight->sql_error = *failed;
    flight->runner_left = failed && failed->is_interrupted() && own_caller && *own_caller && (*own_caller)();
    flight->error = std::current_exception();
    finish(all, flight);
    throw;
  } catch (...) {
    flight->error = std::current_exception();
    finish(all, flight);
    throw;
  }
}

frame::Frame read_shared_frame(StoreConnection& conn, std::string_view sql, std::span<const sql::Value> params) {
  return read_shared_value<frame::Frame>(conn, sql, params, "frame", +[](sql::duckdb::Result& result) { return result_to_frame(result); });
}

SharedReadCounts shared_read_counts() {
  std::lock_guard lock(flights().mutex);
  return flights().counts;
}

std::size_t shared_read_waiters() {
  std::lock_guard lock(flights().mutex);
  return flights().waiting;
}

}  // namespace vx::store
