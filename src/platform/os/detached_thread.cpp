// Detached threads.
#include "platform/os/detached_thread.h"

#include <pthread.h>

#include <exception>
#include <memory>
#include <system_error>

namespace vx::os {
namespace {

// Passes a heap-held callable to a new pthread through its void* argument. start_detached owns it
// until pthread_create has succeeded; from then on this entry point owns it and deletes it when
// the work returns.
void* run_detached(void* arg) noexcept {
  const std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(arg));
  try {
    (*work)();
  } catch (...) {
    std::terminate();
  }
  return nullptr;
}

}  // namespace

void start_detached(std::function<void()> work) {
  auto owned = std::make_unique<std::function<void()>>(std::move(work));
  pthread_attr_t attr;
  if (const int rc = ::pthread_attr_init(&attr); rc != 0) throw std::system_error(rc, std::generic_category(), "pthread_attr_init");
  ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  // On failure no thread ran, so `owned` still frees the callable as the throw below unwinds.
  const int rc = ::pthread_create(&thread, &attr, run_detached, owned.get());
  ::pthread_attr_destroy(&attr);
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "pthread_create");
  (void)owned.release();  // the thread owns it now
}

}  // namespace vx::os
