// Internal: what the render_*.cpp files of the Renderer share: the bound on nested template
// runs, blocks and macro calls.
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

}  // namespace vx::templates::detail
