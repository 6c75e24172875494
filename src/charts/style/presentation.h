// Presentation options drawn onto a finished figure: axis-label compaction, reference and
// identity lines, quadrants, the trend overlay, value labels and the last-point note; and the
// label helpers they use. Every operation changes the figure in place and keeps no state; a
// `presentation` that is not an object means "nothing to do" (the compaction alone then runs
// with its defaults).
#pragma once

#include "platform/figure/figure.h"
#include "platform/frame/frame.h"
#include "platform/json/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vx::charts {

using Json = vx::json::Json;
using vx::figure::Figure;
using vx::frame::Frame;

// The presentation pass of bar, line, area and combination charts, in this order: axis-label
// compaction, reference line, trend overlay, value labels, last-point annotation; the measure
// is the first of `y_cols`. Nothing at all when `presentation` is not an object. Failures of
// the overlays (a column the frame lacks) reach the caller; earlier steps stay applied.
// `x_texts`, when given, stands for the texts on the traces' x lists (see AxisTexts).
void apply_presentation(Figure& fig, const Frame* df, std::string_view x_col, const std::vector<std::string>& y_cols,
                        const Json& presentation, const Json& palette = nullptr,
                        const std::vector<std::string_view>* x_texts = nullptr);

// "overlay_line" set: appends the scatter trace "Trend" (x as texts, the measure as it is,
// lines and markers in the first palette colour or "#1F2937").
void apply_overlay_line(Figure& fig, const Frame* df, std::string_view x_col, std::string_view y_col,
                        const Json& presentation, const Json& palette);

// "show_labels" "end"/"all" (outside) or "inside" (inside where it fits, else outside): every
// bar trace shows its own values, never clipped at the plot's edge; whole numbers without
// decimals, magnitudes from 100,000 in short form ("2.91M"), others with two decimals and
// thousands separators. Outside labels get room beyond the longest bar on the value axis
// (stacked bars excepted).
void apply_show_labels(Figure& fig, const Frame* df, std::string_view y_col, const Json& presentation);

// "annotate_last_point" set: an arrow note with the last row's value (",.2f") at that row's
// point; a row it cannot use is skipped.
void apply_annotate_last_point(Figure& fig, const Frame* df, std::string_view x_col, std::string_view y_col,
                               const Json& presentation);

// "reference_line": {"value", "label", "color" ("#DC2626"), "dash" ("dash"), "axis" ("y"; "x"
// draws a vertical line)}. A value that is no finite number draws nothing. `y_max` is accepted
// and not used.
void apply_reference_line(Figure& fig, const Json& presentation, std::optional<double> y_max = std::nullopt);

// "identity_line": true or {"enabled", "color" ("#64748B"), "dash" ("dot"), "label"}: the
// line x = y over the pooled range of the numeric pairs of the two columns.
void apply_identity_line(Figure& fig, const Frame* df, std::string_view x_col, std::string_view y_col,
                         const Json& presentation);

// "quadrants": true or a settings object: axes centred on an x and a y threshold (explicit,
// median or midrange), four tinted quadrants with optional captions, two threshold lines.
void apply_quadrants(Figure& fig, const Frame* df, std::string_view x_col, std::string_view y_col,
                     const Json& presentation);

// Category axes with many or long labels get sampled ticks with shortened texts; numeric and
// date axes stay as they are. Options "compact_axis_labels" (only false switches it off),
// "axis_label_max_length" (20, 8..40), "axis_label_max_ticks" (10, 4..16), "x_tick_angle"
// (-30 above 8 ticks, else 0; a value that is no angle is left out).
// The x axis's texts are those of `x_texts` when it is given, else those on the traces.
void apply_axis_label_compaction(Figure& fig, const Json& presentation,
                                 const std::vector<std::string_view>* x_texts = nullptr);

// The distinct texts of an axis in first-seen order, as the compaction reads them off the
// traces' lists (the strings among their items). A builder that draws its traces thinned
// gathers them from its whole traces' lists, trace after trace, so that the compaction shortens
// the same labels as over the whole traces.
class AxisTexts {
 public:
  // The next items of the traces' lists, in order.
  void add(const Json& items);
  const std::vector<std::string_view>& values() const { return order_; }

 private:
  std::unordered_set<std::string> seen_;  // its nodes hold the texts `order_` points into
  std::vector<std::string_view> order_;
};

// Display texts of at most `max_length` characters: a word prefix shared by all labels is
// dropped, then filler words, then the text is cut at a word boundary and ends in "…".
// Labels that all fit come back unchanged.
std::vector<std::string> _smart_shorten_labels(const std::vector<std::string>& labels, std::int64_t max_length);

// The text form of `value`, cut to max(1, max_length - 3) characters and "..." when longer
// than `max_length` (max_length <= 0: unchanged).
std::string _truncate_axis_label(const Json& value, std::int64_t max_length);

// Positions of at most `max_ticks` values spread evenly over `count` values (rounding half to
// even), the first and the last included; all when they fit; only the first for max_ticks <= 1.
std::vector<std::size_t> sample_tick_positions(std::size_t count, std::int64_t max_ticks);
template <class T>
std::vector<T> _sample_tick_values(const std::vector<T>& values, std::int64_t max_ticks) {
  std::vector<T> out;
  for (std::size_t i : sample_tick_positions(values.size(), max_ticks)) out.push_back(values[i]);
  return out;
}

// A non-empty text that the date parser reads as a date, other than four digits (a year is a
// category).
bool _is_date_like_axis_value(std::string_view value);

// "rgba(r,g,b,alpha)" of "#rrggbb" (blanks and any leading "#" removed); the grey
// "rgba(148,163,184,alpha)" for anything else.
std::string _rgba(const Json& hex_color, double alpha);

}  // namespace vx::charts
