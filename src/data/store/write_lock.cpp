// Table write locks, write mode and the writer session.
#include "data/store/internal/write_lock.h"

#include <map>
#include <vector>

#include "data/store/internal/connections.h"
#include "data/store/table_reference.h"
#include "platform/log/logger.h"
#include "platform/os/effect_gate.h"

namespace vx::store {
namespace {

// Lets one writer at a time into the store and marks when a write is pending. TableWriteLock takes
// the process-wide writer mutex and then the mutex of its table; WriterSession opens the writer's
// connection and, in whole mode, keeps the pending mark raised while it lives. The lock is taken
// first and the session opened inside it, so the connection is closed before the next writer gets
// in.
struct Locks {
  std::mutex table_write_locks_lock;  // _TABLE_WRITE_LOCKS_LOCK
  std::map<std::string, std::shared_ptr<std::mutex>> table_write_locks;
  std::recursive_mutex writer;
};

Locks& locks() {
  static auto* l = new Locks;
  return *l;
}

void log_lock(std::string_view what, const std::string& operation, const std::string& table_ref) {
  log::root_logger().info("[DuckDBLock] " + std::string(what) + " operation=" + operation + " table=" + table_ref);
}

}  // namespace

std::recursive_mutex& store_writer_mutex() { return locks().writer; }

std::pair<std::string, std::shared_ptr<std::mutex>> _get_table_write_lock(std::optional<std::string_view> table_name) {
  std::string ref = normalize_table_reference(table_name);
  Locks& l = locks();
  std::lock_guard guard(l.table_write_locks_lock);
  // Entries are never removed, so spellings that normalise to one reference share one mutex for
  // the life of the process.
  auto& slot = l.table_write_locks[ref];
  if (!slot) slot = std::make_shared<std::mutex>();
  return {ref, slot};
}

TableWriteLock::TableWriteLock(std::optional<std::string_view> table_name, std::string operation)
    : operation_(std::move(operation)) {
  // A request the stopping server answered 503 writes nothing.
  os::begin_lasting_effect();
  auto [ref, lock] = _get_table_write_lock(table_name);
  table_ref_ = std::move(ref);
  lock_ = std::move(lock);
  // The writer mutex always comes before the table's, so two writers cannot each hold one and wait
  // for the other. Trying first means "waiting" is logged only for a real wait.
  writer_ = std::unique_lock(locks().writer, std::try_to_lock);
  bool waited = false;
  if (!writer_.owns_lock()) {
    log_lock("waiting", operation_, table_ref_);
    waited = true;
    writer_.lock();
  }
  // Unlike the writer mutex, this one is not recursive: a thread may nest locks for different
  // tables, but not for the same one.
  if (!lock_->try_lock()) {
    if (!waited) log_lock("waiting", operation_, table_ref_);
    lock_->lock();
  }
  log_lock("acquired", operation_, table_ref_);
}

TableWriteLock::~TableWriteLock() {
  lock_->unlock();
  writer_.unlock();
  log_lock("released", operation_, table_ref_);
}

void close_all_connections() {
  raise_write_pending();
  // Only the calling thread's own cached connection is closed; other threads' connections stay
  // open and keep reading their snapshot while the writer works.
  close_thread_connection();
}

void _release_write_mode() { clear_write_pending(); }

WriteModeScope::WriteModeScope() { raise_write_pending(); }

WriteModeScope::~WriteModeScope() { clear_write_pending(); }

WriterSession::WriterSession(WriteMode mode) : mode_(mode) {
  try {
    if (mode_ == WriteMode::whole) close_all_connections();
    conn_ = get_connection(false);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the cleanup is repeated here.
    _safe_close_connection(conn_);
    if (mode_ == WriteMode::whole) _release_write_mode();
    throw;
  }
}

WriterSession::~WriterSession() {
  // The connection is closed before the pending mark is cleared, so the mark covers its whole
  // life.
  _safe_close_connection(conn_);
  if (mode_ == WriteMode::whole) _release_write_mode();
}

}  // namespace vx::store
