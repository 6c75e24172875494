// Shared pieces of the chart builders.
#include "charts/renderers/trace_values.h"

#include "charts/style/presentation_lookup.h"
#include "charts/style/style_values.h"
#include "platform/figure/columns.h"
#include "platform/frame/group_by.h"
#include "platform/frame/sort.h"
#include "platform/frame/text_form.h"
#include "platform/py/errors.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_set>

namespace vx::charts::detail {

namespace frame = vx::frame;

// "Measure 12" passes, "Measure 1a" does not. The size test is needed because all_of is true for
// an empty range, which would let the bare word through.
bool is_placeholder_label(std::string_view text) {
  constexpr std::string_view kWord = "Measure ";
  if (!text.starts_with(kWord) || text.size() == kWord.size()) return false;
  return std::all_of(text.begin() + kWord.size(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string first_measure(const std::vector<std::string>& y_cols) {
  return y_cols.empty() ? std::string(kMetricValue) : y_cols.front();
}

// The keys are tried in order and the first usable text wins; unset, blank and "*" entries are
// skipped. A label "Measure 1" is only remembered: with the column "revenue" the result is
// "revenue", with the column "*" it is "Measure 1" after all.
std::string measure_name(const Json& metric_spec, std::string_view measure) {
  std::string placeholder;
  for (const char* key : {"metric_label", "metric_col"}) {
    const Json& v = entry(metric_spec, key);
    if (!is_set(v)) continue;
    std::string text = vx::py::strip(text_of(v));
    if (text.empty() || text == "*") continue;
    // The canonical form's label of a measure nobody named ("Measure 1") gives way to its
    // column, which reads the same in every language.
    if (std::string_view(key) == "metric_label" && is_placeholder_label(text)) {
      placeholder = std::move(text);
      continue;
    }
    return text;
  }
  return placeholder.empty() ? std::string(measure) : placeholder;
}

// Positions wrap around: with 10 colours, k = 12 gives entry 2. An empty palette would make this a
// modulo by zero. The reference returned lives only as long as `palette`.
const Json& palette_at(const Json& palette, std::size_t k) { return palette[k % palette.size()]; }

Json top_legend() { return {{"orientation", "h"}, {"yanchor", "bottom"}, {"y", 1.02}, {"xanchor", "right"}, {"x", 1}}; }

double trace_opacity(const Json& style_context) {
  const Json& v = entry(style_context, "opacity");
  const double o = v.is_number() ? v.get<double>() : 0.85;
  // NaN has to be caught before the clamp, which would hand it back unchanged because every
  // comparison with NaN is false.
  if (std::isnan(o)) return 0.85;
  return std::clamp(o, 0.0, 1.0);
}

std::string lowered_setting(const Json& v) {
  return is_set(v) ? vx::py::lower(vx::py::strip(text_of(v))) : std::string();
}

// Nothing is copied here: the result may be `presentation` itself, so callers must keep their
// arguments alive while they use it. The static empty object gives the null case something lasting
// to refer to, and null is tested before resolve_presentation is asked.
const Json& presentation_or_specs(const Json& presentation, const Json& metric_spec) {
  static const Json kEmpty = Json::object();
  if (is_set(presentation)) return presentation;
  if (metric_spec.is_null()) return kEmpty;
  return resolve_presentation(metric_spec);
}

Json texts(const Frame& df, std::string_view col) {
  const frame::Column& c = df.column(col);
  Json out = vx::figure::column_texts(c);
  if (c.type() != frame::Type::datetime) return out;
  // Date-times in ISO 8601: date and time joined by "T" (a column of dates stays dates).
  for (Json& v : out) {
    std::string& t = v.get_ref<std::string&>();
    // Index 10 is the place right after a ten-character date. A text that is only a date has no
    // such index, so the size test both keeps the access in range and leaves dates alone.
    if (t.size() > 10 && t[10] == ' ') t[10] = 'T';
  }
  return out;
}

Json values(const Frame& df, std::string_view col) { return vx::figure::column_values(df.column(col)); }

// The short path appends views into `df` and leaves `gathered` untouched; the general path
// replaces `distinct` with what `gathered` collected. Columns with missing values take the general
// path even when sorted.
void gather_texts(const Frame& df, std::string_view col, bool sorted, std::vector<std::string_view>& distinct,
                  AxisTexts& gathered) {
  const frame::Column& c = df.column(col);
  if (sorted && c.type() == frame::Type::string && c.null_count() == 0) {
    // Texts are their own text form, and equal texts of sorted rows are neighbours.
    for (std::size_t i = 0; i < c.size(); ++i)
      if (i == 0 || c.str(i) != c.str(i - 1)) distinct.push_back(c.str(i));
    return;
  }
  // A block of rows at a time, so that no text per row is held at once.
  constexpr std::size_t kBlock = 65536;
  // The last block is cut to the rows that remain: 70000 rows are read as 65536 and then 4464.
  for (std::size_t begin = 0; begin < df.num_rows(); begin += kBlock)
    gathered.add(texts(df.slice(begin, std::min(df.num_rows(), begin + kBlock)), col));
  distinct = gathered.values();
}

Frame sorted_by(const Frame& df, std::string_view col, bool ascending) {
  return frame::sort_values(df, {frame::SortKey{std::string(col), ascending}});
}

Frame head(const Frame& df, std::optional<std::int64_t> n) { return n ? df.head(*n) : df; }

// Series are grouped and totalled, then group numbers rather than groups are ordered by total, and
// the names are made only for those kept.
std::vector<std::string> top_series(const Frame& df, std::string_view series_col, std::string_view measure,
                                    std::optional<std::int64_t> top_n) {
  const frame::Column& series = df.column(series_col);
  const frame::Column* keys[] = {&series};
  const frame::GroupBy groups(keys);
  const frame::Column totals = groups.aggregate(df.column(measure), frame::AggFunc::sum);
  // Checked before the totals are read as doubles, so a measure that cannot be summed to numbers
  // ends in a TypeError naming it.
  if (!frame::is_numeric(totals.type())) {
    throw vx::py::TypeError("the measure '" + std::string(measure) + "' holds no numbers to total");
  }
  std::vector<double> total(groups.ngroups());
  for (std::size_t g = 0; g < total.size(); ++g) total[g] = totals.at(g).to_double();
  std::vector<std::size_t> order(total.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Stability settles ties by group order: totals 5, 9, 5 give the order 1, 0, 2.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return total[a] > total[b]; });

  std::size_t keep = order.size();
  if (top_n) {
    const std::int64_t n = *top_n;
    // With five series, n = 3 keeps three, n = -1 keeps four and n = -7 keeps none. The comparison
    // comes before the subtraction because `keep` is unsigned and would wrap around.
    keep = n >= 0 ? std::min<std::size_t>(keep, static_cast<std::size_t>(n))
                  : (static_cast<std::size_t>(-n) >= keep ? 0 : keep - static_cast<std::size_t>(-n));
  }
  const frame::CellText text(series);
  std::vector<std::string> kept;
  kept.reserve(keep);
  for (std::size_t i = 0; i < keep; ++i) {
    // Any row of a group carries its series value, so the group's first row is enough to write the
    // name.
    kept.push_back(text(static_cast<std::size_t>(groups.first_rows()[order[i]])));
  }
  return kept;
}

// `row_texts` must hold one string per row, as texts() makes it; get_ref fails on an entry of
// another kind.
std::vector<std::uint8_t> rows_with_text(const Json& row_texts, std::string_view text) {
  std::vector<std::uint8_t> mask(row_texts.size());
  for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = row_texts[i].get_ref<const std::string&>() == text;
  return mask;
}

std::vector<std::uint8_t> rows_with_any_text(const Json& row_texts, const std::vector<std::string>& kept) {
  // The set holds views of the strings in `kept`, so each row costs one hash lookup instead of a
  // comparison with every kept name.
  const std::unordered_set<std::string_view> wanted(kept.begin(), kept.end());
  std::vector<std::uint8_t> mask(row_texts.size());
  for (std::size_t i = 0; i < mask.size(); ++i) {
    mask[i] = wanted.count(row_texts[i].get_ref<const std::string&>()) != 0;
  }
  return mask;
}

}  // namespace vx::charts::detail
