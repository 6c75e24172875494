// Fault injection for tests.
#include "platform/sql/fail_hook.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "platform/sql/error.h"

namespace vx::sql {
namespace {

using Hook = std::function<bool(std::string_view)>;

struct HookSlot {
  std::mutex mutex;
  std::shared_ptr<const Hook> hook;
  std::atomic<bool> set{false};  // lets the common case (no hook) skip the lock
};

HookSlot& slot() {
  static HookSlot s;
  return s;
}

}  // namespace

void set_fail_hook(std::function<bool(std::string_view sql)> hook) {
  auto& s = slot();
  std::shared_ptr<const Hook> next;
  if (hook) next = std::make_shared<const Hook>(std::move(hook));
  std::lock_guard lock(s.mutex);
  s.hook = std::move(next);
  s.set.store(s.hook != nullptr, std::memory_order_release);
}

void check_fail_hook(std::string_view sql) {
  auto& s = slot();
  if (!s.set.load(std::memory_order_acquire)) return;
  std::shared_ptr<const Hook> hook;
  {
    std::lock_guard lock(s.mutex);
    hook = s.hook;
  }
  // Called outside the lock so that a hook may itself install another hook.
  if (hook && (*hook)(sql)) throw Error("injected failure: " + std::string(sql), ErrorKind::Injected);
}

}  // namespace vx::sql
