// The point budget walk and the indices a thinned trace keeps.
#include "charts/common/point_budget.h"

#include <algorithm>
#include <cmath>

namespace vx::charts {

// Thins traces to a point budget by keeping evenly spaced indices. A PointBudget carries running
// totals from one call to the next, so traces must be passed in figure order: what earlier ones
// keep reduces what later ones may claim.
std::vector<std::int64_t> _decimation_indices(std::int64_t length, std::int64_t max_points) {
  std::vector<std::int64_t> out;
  if (length <= 0) return out;
  if (max_points <= 0 || length <= max_points) {
    out.resize(static_cast<std::size_t>(length));
    for (std::int64_t i = 0; i < length; ++i) out[static_cast<std::size_t>(i)] = i;
    return out;
  }
  const auto step = static_cast<std::int64_t>(
      std::ceil(static_cast<double>(length) / static_cast<double>(max_points)));
  out.reserve(static_cast<std::size_t>(length / step + 2));
  for (std::int64_t i = 0; i < length; i += step) out.push_back(i);
  // For 6000 points and a limit of 2500 the step is 3; the grid ends at 5997, so 5999 is added and
  // 2001 indices remain.
  if (out.back() != length - 1) out.push_back(length - 1);
  return out;
}

std::optional<std::vector<std::int64_t>> PointBudget::claim(std::int64_t points) {
  before_ += points;
  // The floor of 1 matters once the total is used up: a limit of 0 or less would make
  // _decimation_indices keep every point.
  const std::int64_t allowed = std::min(per_trace_, std::max<std::int64_t>(1, total_ - after_));
  if (points <= allowed) {
    after_ += points;
    return std::nullopt;
  }
  std::vector<std::int64_t> indices = _decimation_indices(points, allowed);
  // Charges the indices really kept, which can differ from the allowance.
  after_ += static_cast<std::int64_t>(indices.size());
  sampled_ = true;
  return indices;
}

void PointBudget::charge_thinned(std::int64_t before, std::int64_t kept) {
  before_ += before;
  after_ += kept;
  if (kept < before) sampled_ = true;
}

}  // namespace vx::charts
