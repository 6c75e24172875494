// Which scatter points carry a text label, and where the text sits.
#include "charts/renderers/scatter_renderer.h"

#include "charts/renderers/trace_values.h"
#include "charts/style/style_values.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vx::charts {

namespace {

// One position for the whole trace, used when every label is kept, as opposed to the list with one
// position per row.
std::string default_position(std::string_view show_labels) {
  return show_labels == "inside" ? "middle center" : "top center";
}

// Compares point i with all others. The first distance is taken whatever it is, so a NaN there
// stays, because no later distance compares as less than it. A point with no other gets 1.0.
double brute_nearest(std::size_t i, const std::vector<double>& nx, const std::vector<double>& ny) {
  double best = std::numeric_limits<double>::infinity();
  bool found = false;
  for (std::size_t j = 0; j < nx.size(); ++j) {
    if (j == i) continue;
    const double d = std::hypot(nx[i] - nx[j], ny[i] - ny[j]);
    if (!found || d < best) {
      best = d;
      found = true;
    }
  }
  return found ? best : 1.0;
}

}  // namespace

// Distance from each point to its closest other point, in input order; both vectors must have the
// same length. Small inputs compare all pairs, larger ones search a grid outward from the point's
// own cell. Fewer than two points give 1.0 each.
std::vector<double> nearest_neighbor_distances(const std::vector<double>& nx, const std::vector<double>& ny) {
  const std::size_t n = nx.size();
  std::vector<double> out(n, 1.0);
  if (n < 2) return out;
  double lo_x = nx[0], hi_x = nx[0], lo_y = ny[0], hi_y = ny[0];
  bool finite = true;
  for (std::size_t i = 0; i < n; ++i) {
    finite = finite && std::isfinite(nx[i]) && std::isfinite(ny[i]);
    lo_x = std::min(lo_x, nx[i]);
    hi_x = std::max(hi_x, nx[i]);
    lo_y = std::min(lo_y, ny[i]);
    hi_y = std::max(hi_y, ny[i]);
  }
  // The grid also needs finite coordinates, since converting NaN or infinity to a cell number is
  // undefined.
  if (n <= 512 || !finite) {
    for (std::size_t i = 0; i < n; ++i) out[i] = brute_nearest(i, nx, ny);
    return out;
  }
  // A square grid of about two points per cell. After the rings of cells up to r around a
  // point's own cell, every point not yet seen is at least r cells away, so the search stops
  // once the best distance found is no more than that; the minimum is the same as over all.
  const double span = std::max({hi_x - lo_x, hi_y - lo_y, std::numeric_limits<double>::min()});
  // For 800 points g is 20, which makes 400 cells. The smallest positive double in the span above
  // keeps the cell size from being zero when all points coincide.
  const auto g = static_cast<std::int64_t>(std::max(1.0, std::floor(std::sqrt(static_cast<double>(n) / 2.0))));
  const double cell = span / static_cast<double>(g);
  auto cell_of = [&](double v, double lo) {
    // The largest coordinate divides to about g, one past the last cell, so it is pulled back into
    // g - 1.
    return std::clamp<std::int64_t>(static_cast<std::int64_t>((v - lo) / cell), 0, g - 1);
  };
  std::vector<std::int64_t> cell_index(n);
  // Counts are stored one place up, so that after the running sum cell c owns members[start[c]] up
  // to but not including members[start[c + 1]]. Cell counts 2, 0, 3 become 0, 2, 2, 5.
  std::vector<std::size_t> start(static_cast<std::size_t>(g * g) + 1, 0);
  for (std::size_t i = 0; i < n; ++i) {
    cell_index[i] = cell_of(ny[i], lo_y) * g + cell_of(nx[i], lo_x);
    ++start[static_cast<std::size_t>(cell_index[i]) + 1];
  }
  for (std::size_t c = 1; c < start.size(); ++c) start[c] += start[c - 1];
  std::vector<std::size_t> members(n);
  {
    // Write cursors are a copy, because start must keep the cell bounds for the search below.
    std::vector<std::size_t> fill(start.begin(), start.end() - 1);
    for (std::size_t i = 0; i < n; ++i) members[fill[static_cast<std::size_t>(cell_index[i])]++] = i;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t cx = cell_index[i] % g, cy = cell_index[i] / g;
    double best = std::numeric_limits<double>::infinity();
    // The squared distance rules out most points before the exact hypotenuse is taken; the
    // margin keeps every point whose hypotenuse could still be smaller.
    double best_sq = best;
    for (std::int64_t r = 0; r < g; ++r) {
      for (std::int64_t y = cy - r; y <= cy + r; ++y) {
        if (y < 0 || y >= g) continue;
        const bool edge_row = y == cy - r || y == cy + r;
        // Only the ring's border is visited: the top and bottom rows in full, the rows between
        // only at their two ends. For r = 2 a middle row looks at cx - 2 and cx + 2.
        for (std::int64_t x = cx - r; x <= cx + r; x += edge_row ? 1 : 2 * r) {
          if (x >= 0 && x < g) {
            const auto c = static_cast<std::size_t>(y * g + x);
            for (std::size_t k = start[c]; k < start[c + 1]; ++k) {
              const std::size_t j = members[k];
              // Skipped by index, not by place, so another point at the same coordinates gives a
              // distance of 0.
              if (j == i) continue;
              const double dx = nx[i] - nx[j], dy = ny[i] - ny[j];
              if (dx * dx + dy * dy > best_sq) continue;
              const double d = std::hypot(dx, dy);
              if (d < best) {
                best = d;
                best_sq = d * d * (1.0 + 1e-9);
              }
            }
          }
          if (r == 0) break;
        }
      }
      // A hair under r cells, so that rounding in the cell assignment cannot hide a closer point.
      if (best <= static_cast<double>(r) * cell * (1.0 - 1e-9)) break;
    }
    out[i] = best;
  }
  return out;
}

// Pushes the text away from the middle of the plot, from coordinates scaled to 0..1: (0.9, 0.5)
// gives "middle right" and (0.2, 0.1) "bottom left". Exactly 0.4 or 0.6 still counts as the middle
// band.
std::string _scatter_text_position_from_point(double nx, double ny, std::string_view show_labels) {
  if (show_labels != "end" && show_labels != "all") return "middle center";
  const std::string x_band = nx < 0.4 ? "left" : nx > 0.6 ? "right" : "center";
  const std::string y_band = ny < 0.4 ? "bottom" : ny > 0.6 ? "top" : "middle";
  // "middle center" would put the text on the marker itself, so a central point has it above.
  if (x_band == "center" && y_band == "middle") return "top center";
  if (y_band == "middle") return "middle " + x_band;
  if (x_band == "center") return y_band + " center";
  return y_band + " " + x_band;
}

// Returns two nulls when no labels are wanted, all labels with one shared position for small or
// unplaceable data, or else one text and one position per row. In the last case points are ranked
// and then picked greedily, with a minimum gap between them.
ScatterLabelLayout _resolve_scatter_label_layout(const Frame& work, std::string_view x_col, std::string_view y_col,
                                                 std::string_view label_col, std::string_view show_labels) {
  if (label_col.empty() || !work.has_column(label_col) ||
      (show_labels != "end" && show_labels != "all" && show_labels != "inside")) {
    return {Json(), Json()};
  }
  Json labels = detail::texts(work, label_col);
  if (work.num_rows() <= 8) return {std::move(labels), default_position(show_labels)};

  const std::vector<double> xs = detail::numbers_of(work.column(x_col));
  const std::vector<double> ys = detail::numbers_of(work.column(y_col));
  struct Candidate {
    std::size_t idx;
    double nx, ny, priority;
  };
  std::vector<std::size_t> rows;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    // Rows lacking a coordinate cannot be ranked. From here on k counts the usable rows, and
    // rows[k] leads back to the row in the frame.
    if (!std::isnan(xs[i]) && !std::isnan(ys[i])) rows.push_back(i);
  }
  if (rows.empty()) return {std::move(labels), default_position(show_labels)};

  double x_min = xs[rows[0]], x_max = x_min, y_min = ys[rows[0]], y_max = y_min;
  for (std::size_t i : rows) {
    x_min = std::min(x_min, xs[i]);
    x_max = std::max(x_max, xs[i]);
    y_min = std::min(y_min, ys[i]);
    y_max = std::max(y_max, ys[i]);
  }
  double x_span = x_max - x_min, y_span = y_max - y_min;
  // Avoids a division by zero when all values on an axis are equal; every point then scales to 0
  // on it.
  if (x_span == 0) x_span = 1.0;
  if (y_span == 0) y_span = 1.0;
  const double center_x = x_min + x_span / 2.0, center_y = y_min + y_span / 2.0;

  std::vector<double> nx(rows.size()), ny(rows.size());
  for (std::size_t k = 0; k < rows.size(); ++k) {
    nx[k] = (xs[rows[k]] - x_min) / x_span;
    ny[k] = (ys[rows[k]] - y_min) / y_span;
  }
  const std::vector<double> nearest = nearest_neighbor_distances(nx, ny);
  std::vector<Candidate> candidates(rows.size());
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const double from_center = std::abs(xs[rows[k]] - center_x) + std::abs(ys[rows[k]] - center_y);
    // Points far from the centre and points with empty space around them come first.
    candidates[k] = {rows[k], nx[k], ny[k], 0.65 * from_center + 0.35 * nearest[k]};
  }

  std::vector<double> gaps = nearest;
  std::sort(gaps.begin(), gaps.end());
  const std::size_t m = gaps.size();
  // At least one row is present here, so both forms of the median have an element to read.
  const double median_gap = m % 2 ? gaps[m / 2] : (gaps[m / 2 - 1] + gaps[m / 2]) / 2.0;
  const double density_penalty = median_gap < 0.05 ? 0.05 : median_gap < 0.08 ? 0.03 : 0.0;

  const std::size_t count = candidates.size();
  const std::size_t max_labels = count > 40 ? 5 : count > 25 ? 6 : count > 16 ? 7 : count > 10 ? 8 : count;
  const double base_gap = count > 30 ? 0.2 : count > 18 ? 0.18 : count > 10 ? 0.16 : 0.12;
  // Crowded data needs wider spacing: 20 points with a median gap of 0.06 get 0.18 + 0.03 = 0.21
  // and at most 7 labels. The present steps add up to 0.25 at most, so the 0.28 limit matters only
  // if they are raised.
  const double min_gap = std::min(0.28, base_gap + density_penalty);

  // The stable sort leaves points of equal priority in row order, so the choice between them is
  // repeatable.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.priority > b.priority; });
  // These point into candidates, which must not be sorted or resized from here on.
  std::vector<const Candidate*> selected;
  for (const Candidate& c : candidates) {
    bool blocked = false;
    for (const Candidate* s : selected) {
      const double dx = c.nx - s->nx, dy = c.ny - s->ny;
      // The gap is measured in scaled coordinates, and only against points already chosen. The
      // first candidate is therefore always taken, and a blocked one is not tried again.
      if (std::sqrt(dx * dx + dy * dy) < min_gap) {
        blocked = true;
        break;
      }
    }
    if (blocked) continue;
    selected.push_back(&c);
    if (selected.size() >= max_labels) break;
  }

  Json text_values = Json::array(), text_positions = Json::array();
  // Both lists need an entry for each row, unusable ones included, to stay aligned with the
  // points; an empty text shows nothing.
  for (std::size_t i = 0; i < work.num_rows(); ++i) {
    text_values.push_back("");
    text_positions.push_back("top center");
  }
  for (const Candidate* s : selected) {
    text_values[s->idx] = labels[s->idx];
    text_positions[s->idx] = _scatter_text_position_from_point(s->nx, s->ny, show_labels);
  }
  return {std::move(text_values), std::move(text_positions)};
}

}  // namespace vx::charts
