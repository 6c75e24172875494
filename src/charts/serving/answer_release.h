// What a chart answer leaves behind once its text is made (the payload tree, the figure, the
// plotted frame, the chart record) is destroyed on a thread of its own, so that the request
// does not wait for thousands of small frees before its answer goes out.
#pragma once

#include <memory>
#include <utility>

namespace vx::charts {

// Destroys `held` on the releasing thread, or here at once while many are waiting already (the
// memory a request held is never kept back for long).
void release_off_request(std::shared_ptr<void> held);

template <class T>
void release_off_request_value(T&& value) {
  release_off_request(std::make_shared<std::decay_t<T>>(std::forward<T>(value)));
}

}  // namespace vx::charts
