// What a chart builder hands back: the figure, the frame it shows and the columns it plots.
#pragma once

#include "charts/common/point_budget.h"
#include "platform/figure/figure.h"
#include "platform/frame/frame.h"
#include "platform/json/json.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vx::charts {

// "figure", "dataframe", "x_column", "y_column". Which frame "dataframe" is (the frame as
// received, a sorted or cut working copy, a one-row frame of the gauge) is each builder's own
// rule; frames share their columns, so holding one costs nothing per row.
struct ChartRenderResult {
  vx::figure::Figure figure;
  vx::frame::Frame dataframe;
  std::string x_column;
  std::string y_column;
  // Charts drawn from the store: the store column the x values were grouped by and its grain
  // operation, {"column", "op"} (op null for the column's own values); null otherwise.
  vx::json::Json x_dimension;
  // A top-N cut that left categories out: the categories drawn and those there are (0 and 0
  // when nothing was left out).
  std::int64_t categories_shown = 0;
  std::int64_t categories_total = 0;
  // Traces the builder drew thinned to the answer's point budget (see point_budget.h), with
  // the points each had; the answer's cap counts them so and leaves them as they are.
  PointsBeforeSampling thinned_traces;
  // Traces (by their place in the figure's data) whose "customdata" is an empty array standing
  // in for a copy of their "x": the chart answer's writer writes it with the x texts. Only for a
  // builder asked to (RenderOptions::hover_copies_apart).
  std::vector<std::size_t> hover_copies_of_x;
};

// A builder's answer: nullopt when nothing is drawn (no frame, no rows, a refused request).
using ChartResult = std::optional<ChartRenderResult>;

}  // namespace vx::charts
