// Scatter and bubble charts, and the choice of which scatter points carry a text label.
#pragma once

#include "charts/renderers/chart_result.h"
#include "platform/json/json.h"

#include <string>
#include <string_view>
#include <vector>

namespace vx::charts {

using Json = vx::json::Json;
using vx::frame::Frame;

// nullopt when `df` is null or empty (no rows or no columns). More than one measure: one
// marker trace per measure over the rows sorted by x, with a legend; else a `series_col` that
// the frame has and that differs from `x_col`: one trace per distinct series value in order of
// first appearance (rows whose series value is missing form one trace of their own); else one
// trace of the first measure ("metric_value" without measures) over the rows sorted by x.
// In that single trace a `label_col` the frame has names the points in the hover box and, when
// the presentation's "show_labels" is "end", "all" or "inside", labels the points chosen by
// _resolve_scatter_label_layout. Then the reference line, the quadrants and the identity line
// are drawn from the first measure. An unset `presentation` is the metric spec's own. "dataframe" is
// the working copy (sorted by x, or in input order for series).
ChartResult build_scatter_chart(const Json& metric_spec, const Frame* df, std::string_view x_col,
                                const std::vector<std::string>& y_cols, const Json& style = nullptr,
                                const Json& presentation = nullptr, std::string_view series_col = {},
                                std::string_view label_col = {});

// nullopt when `df` is null or has no rows, or `y_cols` has fewer than two entries. x is
// y_cols[0], y is y_cols[1], the bubble diameter follows y_cols[2] (else y_cols[1]): its
// absolute value scaled so that the largest is 60 pixels and none is below 4 (unscaled when
// every size is 0 or missing), kept in the column "__bubble_size__" of the returned frame.
// One trace per distinct value of `series_col` (when the frame has it) or else of `x_col`,
// missing values forming a group of their own; one unnamed trace when neither is a column.
// `presentation` is not read. "y_column" is the y measure.
ChartResult build_bubble_chart(const Json& metric_spec, const Frame* df, std::string_view x_col,
                               const std::vector<std::string>& y_cols, const Json& style = nullptr,
                               const Json& presentation = nullptr, std::string_view series_col = {});

// Texts and positions of scatter point labels. `texts` is null when nothing is labelled, a
// list of one text per row otherwise ("" for a row left unlabelled); `positions` is one
// "textposition" for every point (a text) or a list of one per row.
struct ScatterLabelLayout {
  Json texts;
  Json positions;
};

// (null, null) unless `label_col` is a column of `work` and `show_labels` is exactly "end",
// "all" or "inside". Up to 8 rows: every row labelled at one position ("top center", or
// "middle center" for "inside"). Above that only a few points of the plottable rows (numeric
// x and y) are labelled: those far from the middle of the data's range and from their
// nearest neighbour, no two closer than a gap that grows with the point count and crowding,
// at most 5 to 8 of them, each text placed outward from the middle.
ScatterLabelLayout _resolve_scatter_label_layout(const Frame& work, std::string_view x_col, std::string_view y_col,
                                                 std::string_view label_col, std::string_view show_labels);

// The text position of a point at normalised (nx, ny): away from the middle of the plot
// ("bottom left" ... "top right", "top center" in the middle band); "middle center" unless
// `show_labels` is "end" or "all".
std::string _scatter_text_position_from_point(double nx, double ny, std::string_view show_labels);

// The distance from each point to its nearest other point (1.0 when there is none), in the
// plane of the given coordinates. Same results as comparing every pair; large point sets are
// searched cell by cell.
std::vector<double> nearest_neighbor_distances(const std::vector<double>& nx, const std::vector<double>& ny);

}  // namespace vx::charts
