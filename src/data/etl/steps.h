// Replaying a dataset's transformation steps on a frame. The step engine plugs itself in here;
// until it does, frames pass through unchanged (and each write with steps says so in the log).
#pragma once

#include "platform/frame/frame.h"
#include "platform/json/json.h"

#include <functional>

namespace vx::etl {

using vx::json::Json;

// Applies a step list (the dataset's stored `steps`) to a frame and returns the new frame; a
// failing step throws.
using StepEngine = std::function<frame::Frame(const frame::Frame& df, const Json& steps)>;

// Installs the step engine (an empty function removes it). Called once at start-up.
void set_step_engine(StepEngine engine);
bool has_step_engine();

// `df` itself when it has no rows or `steps` is empty or not a list; otherwise what the step
// engine makes of it. Failures of a step reach the caller.
frame::Frame apply_etl_steps(const frame::Frame& df, const Json& steps);

// Whether the steps must see the whole result at once rather than one chunk at a time: a
// "python" step, or a "dsl" step whose script groups rows ("group by") or uses a window
// function ("over"). Replayed per chunk, such steps would aggregate each chunk on its own.
bool steps_need_whole_result(const Json& steps);

}  // namespace vx::etl
