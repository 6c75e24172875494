// A log handler that keeps the lines it receives (without their line ends) for a test to read.
#pragma once

#include "platform/log/logger.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vx::test_support {

class LogLines : public log::Handler {
 public:
  std::vector<std::string> lines() const {
    std::lock_guard g(m_);
    return lines_;
  }
  bool contains(const std::string& needle) const {
    for (const auto& l : lines())
      if (l.find(needle) != std::string::npos) return true;
    return false;
  }

 protected:
  void emit(std::string_view line) override {
    std::lock_guard g(m_);
    std::string s(line);
    while (!s.empty() && s.back() == '\n') s.pop_back();
    lines_.push_back(std::move(s));
  }

 private:
  mutable std::mutex m_;
  std::vector<std::string> lines_;
};

}  // namespace vx::test_support
