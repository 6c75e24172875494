// Internal: what the render_*.cpp files of the Renderer share: the bound on nested template
// runs, blocks and macro calls, and the putting back of the caller's state after them.
#pragma once

#include "platform/templates/ops.h"
#include "platform/templates/render.h"
#include "platform/templates/stack_guard.h"

namespace vx::templates::detail {

inline constexpr int kMaxDepth = 200;  // nested includes, macro calls and blocks

class Renderer::DepthGuard {
 public:
  explicit DepthGuard(Renderer& r) : r_(r) {
    if (++r_.depth_ > kMaxDepth) {
      --r_.depth_;
      throw RenderFault("maximum recursion depth exceeded");
    }
    check_stack();
  }
  ~DepthGuard() { --r_.depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  Renderer& r_;
};

// The renderer's state as it was when made, put back when it goes, however the template, block
// or macro run in between ends.
class Renderer::StateRestore {
 public:
  explicit StateRestore(Renderer& r) : r_(r) {}
  ~StateRestore() {
    r_.run_ = run_;
    r_.top_ = top_;
    r_.tmpl_ = tmpl_;
    r_.block_ = block_;
    r_.suppressed_ = suppressed_;
    r_.out_ = out_;
    r_.line_ = line_;
  }
  StateRestore(const StateRestore&) = delete;
  StateRestore& operator=(const StateRestore&) = delete;

  std::string* out() const { return out_; }

 private:
  Renderer& r_;
  Run* run_ = r_.run_;
  Frame* top_ = r_.top_;
  const Template* tmpl_ = r_.tmpl_;
  const BlockLevel* block_ = r_.block_;
  bool suppressed_ = r_.suppressed_;
  std::string* out_ = r_.out_;
  int line_ = r_.line_;
};

}  // namespace vx::templates::detail
