// Small shared pieces of the chart builders: palette positions, the legend above the plot,
// trace opacity, column texts and values, sorting and the series kept by their totals.
#pragma once

#include "charts/style/presentation.h"
#include "platform/frame/frame.h"
#include "platform/json/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::charts::detail {

using Json = vx::json::Json;
using vx::frame::Frame;

// The value column the builders fall back on when they are given no measure.
inline constexpr std::string_view kMetricValue = "metric_value";

// The first measure, or "metric_value" when there is none.
std::string first_measure(const std::vector<std::string>& y_cols);

// Whether `text` is the canonical form's label of an unnamed measure ("Measure 1").
bool is_placeholder_label(std::string_view text);

// The legend name of a chart's only measure: the metric spec's "metric_label" (the store chart
// builder sets it from the measure's label), else its "metric_col" unless that is "*", else
// `measure` itself.
std::string measure_name(const Json& metric_spec, std::string_view measure);

// Palette entry k modulo the palette's length (the palette is never empty).
const Json& palette_at(const Json& palette, std::size_t k);

// A fresh horizontal legend just above the plot, flush right.
Json top_legend();

// The style context's opacity as a trace or marker opacity: the figure format takes 0..1 only,
// so a style opacity outside that range is clamped to it (1.5 draws fully opaque) instead of
// failing the chart.
double trace_opacity(const Json& style_context);

// The text of a setting, trimmed and lower-cased; "" when unset (null, false, 0, "", [], {}).
std::string lowered_setting(const Json& v);

// The metric spec's presentation when `presentation` is unset (null or an empty object): the
// metric spec's own object, or an empty one for a metric spec that is null. A metric spec of
// another kind that is not an object is TypeError, as resolve_presentation says.
const Json& presentation_or_specs(const Json& presentation, const Json& metric_spec);

// Column texts / values as figure arrays; the texts of date-times are ISO 8601
// ("2024-01-31T08:30:00", "2024-01-31" for a column of dates).
Json texts(const Frame& df, std::string_view col);
Json values(const Frame& df, std::string_view col);
// The distinct texts that texts() writes of `col`, in the order of the rows, into `distinct`
// (views into `df` or into `gathered`, which they live with); `sorted`: the rows are sorted
// by `col`.
void gather_texts(const Frame& df, std::string_view col, bool sorted, std::vector<std::string_view>& distinct,
                  AxisTexts& gathered);

// The frame sorted by one column (stable, missing values last).
Frame sorted_by(const Frame& df, std::string_view col, bool ascending = true);

// df.head(n): nullopt keeps every row, a negative n drops the last -n rows.
Frame head(const Frame& df, std::optional<std::int64_t> n);

// The series kept for a chart split by `series_col`: the totals of `measure` per series value
// (missing series values form no group, missing measures add nothing), largest first, the
// first `top_n` of them, each as its text form.
std::vector<std::string> top_series(const Frame& df, std::string_view series_col, std::string_view measure,
                                    std::optional<std::int64_t> top_n);

// Row mask: the text form of the series value is `text`.
std::vector<std::uint8_t> rows_with_text(const Json& row_texts, std::string_view text);
// Row mask: the text form of the series value is one of `kept`.
std::vector<std::uint8_t> rows_with_any_text(const Json& row_texts, const std::vector<std::string>& kept);

}  // namespace vx::charts::detail
