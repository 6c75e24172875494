// The point budget of a chart answer: at most so many points per trace and in all, traces
// earlier in a figure claiming it first, each thinned trace keeping evenly spaced points (its
// first and last among them). The answer's payload cap walks a finished figure with it; a
// builder that would draw far more points than the answer keeps may walk it while it draws, so
// that the points left out are never made, and hand on which traces it thinned.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace vx::charts {

inline constexpr std::int64_t kMaxPointsPerTrace = 2500;
inline constexpr std::int64_t kMaxTotalPoints = 12000;

// Every index for a length within `max_points` (or a `max_points` of 0 or less); otherwise
// 0, step, 2 step, ... with step = ceil(length / max_points), and length - 1 appended when the
// grid misses it. Empty for a length of 0 or less.
std::vector<std::int64_t> _decimation_indices(std::int64_t length, std::int64_t max_points);

// Traces a builder drew thinned already: for each, its place among the figure's traces and the
// points it had before.
using PointsBeforeSampling = std::map<std::size_t, std::int64_t>;

class PointBudget {
 public:
  explicit PointBudget(std::int64_t max_points_per_trace = kMaxPointsPerTrace,
                       std::int64_t max_total_points = kMaxTotalPoints)
      : per_trace_(max_points_per_trace), total_(max_total_points) {}

  // The next counted trace, of `points` (> 0) points: nullopt when it is kept whole, else the
  // indices it keeps. What it keeps is charged either way.
  std::optional<std::vector<std::int64_t>> claim(std::int64_t points);
  // The next counted trace, thinned already by a claim on a budget of the same limits: `before`
  // points made `kept`; charged as that claim was, and not cut again.
  void charge_thinned(std::int64_t before, std::int64_t kept);

  std::int64_t points_before() const { return before_; }
  std::int64_t points_after() const { return after_; }
  bool sampling_applied() const { return sampled_; }
  std::int64_t max_points_per_trace() const { return per_trace_; }
  std::int64_t max_total_points() const { return total_; }

 private:
  std::int64_t per_trace_;
  std::int64_t total_;
  std::int64_t before_ = 0;
  std::int64_t after_ = 0;
  bool sampled_ = false;
};

}  // namespace vx::charts
