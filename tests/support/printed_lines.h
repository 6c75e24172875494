// Collects the lines the foundation prints, for a test to read; usable from several threads.
#pragma once

#include "app/foundation/print_sink.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vx::test_support {

class PrintedLines {
 public:
  foundation::PrintSink sink() {
    return [state = state_](const std::string& line) {
      std::lock_guard<std::mutex> g(state->lock);
      state->lines.push_back(line);
    };
  }
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> g(state_->lock);
    return state_->lines;
  }
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> g(state_->lock);
    return std::exchange(state_->lines, {});
  }

 private:
  struct State {
    mutable std::mutex lock;
    std::vector<std::string> lines;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace vx::test_support
