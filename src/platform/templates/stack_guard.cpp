// The current thread's stack bounds, read once per thread from the thread attributes.
#include "platform/templates/stack_guard.h"

#include "platform/templates/errors.h"

#include <pthread.h>

namespace vx::templates::detail {

const char* stack_limit() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return nullptr;
  void* low = nullptr;
  std::size_t size = 0;
  int rc = pthread_attr_getstack(&attr, &low, &size);
  pthread_attr_destroy(&attr);
  if (rc != 0 || !low) return nullptr;
  // Stacks grow down on the machines this runs on: `low` is the far end.
  const char* floor = static_cast<const char*>(low);
  return size > kStackReserve ? floor + kStackReserve : floor + size;
}

void stack_exhausted() {
  throw TemplateError("template nested too deeply for this thread's stack");
}

}  // namespace vx::templates::detail
