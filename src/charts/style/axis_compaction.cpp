// Axis-label compaction: sampled ticks with shortened texts on crowded category axes.
#include "charts/style/presentation.h"

#include "charts/style/style_values.h"
#include "platform/figure/validate.h"
#include "platform/frame/datetime_parse.h"
#include "platform/py/numbers.h"
#include "platform/py/str_methods.h"

#include <algorithm>
#include <string>
#include <unordered_set>

namespace vx::charts {

using detail::entry;

// Thins out and shortens the tick labels of crowded category axes. apply_axis_label_compaction
// reads the settings and runs compact_axis for x and then y. That step gathers the distinct texts
// of the axis, leaves date axes alone, samples evenly spaced positions and writes full values with
// shortened texts into the layout. For x, the caller may supply texts gathered beforehand, which
// saves a walk over the traces.
std::vector<std::size_t> sample_tick_positions(std::size_t count, std::int64_t max_ticks) {
  std::vector<std::size_t> picked;
  // The sign is tested before the cast, since a negative limit would turn into a huge unsigned
  // number and let everything through.
  if (max_ticks >= 0 && count <= static_cast<std::size_t>(max_ticks)) {
    for (std::size_t i = 0; i < count; ++i) picked.push_back(i);
    return picked;
  }
  // Besides covering tiny limits, this keeps the divisor max_ticks - 1 below from being zero.
  if (max_ticks <= 1) {
    picked.push_back(0);
    return picked;
  }
  const double last = static_cast<double>(count - 1);
  for (std::int64_t slot = 0; slot < max_ticks; ++slot) {
    // Slots are spread over 0 to count - 1, so both ends are kept. With 11 values and 4 ticks the
    // raw positions 0, 3.33, 6.67 and 10 round to 0, 3, 7 and 10.
    const auto i = static_cast<std::size_t>(vx::py::round(static_cast<double>(slot) * last / static_cast<double>(max_ticks - 1)));
    if (std::find(picked.begin(), picked.end(), i) == picked.end()) picked.push_back(i);
  }
  std::sort(picked.begin(), picked.end());
  return picked;
}

// Text that the parser rejects, whether by an empty result or by an exception, counts as not being
// a date.
bool _is_date_like_axis_value(std::string_view value) {
  const std::string text = vx::py::strip(value);
  if (text.empty()) return false;
  if (text.size() == 4 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;  // a year on its own is a category
  }
  try {
    return vx::frame::parse_datetime(text).has_value();
  } catch (const std::exception&) {
    return false;
  }
}

namespace {

// A length or count setting: converted to an integer (`fallback` when it does not convert),
// then clamped.
std::int64_t clamped_setting(const Json& presentation, const char* key, std::int64_t fallback, std::int64_t lo,
                             std::int64_t hi) {
  // For the tick limit, with fallback 10 and range 4 to 16, a setting of 100 gives 16 and one that
  // does not convert gives 10.
  const std::int64_t v = detail::to_int(entry(presentation, key)).value_or(fallback);
  return std::clamp(v, lo, hi);
}

// The distinct texts of one axis over every trace, in first-seen order (views of the traces'
// own strings).
std::vector<std::string_view> collect_axis_values(const Figure& fig, const char* axis_name) {
  std::vector<std::string_view> values;
  std::unordered_set<std::string_view> seen;
  std::size_t items = 0;
  for (const Json& trace : fig.data()) {
    const Json& arr = entry(trace, axis_name);
    // This sum only sizes the hash set. Looking at the first item keeps the count cheap, and a
    // trace that starts with a non-string still has its strings collected below.
    if (arr.is_array() && !arr.empty() && arr.front().is_string()) items += arr.size();
  }
  seen.reserve(items);
  for (const Json& trace : fig.data()) {
    const Json& arr = entry(trace, axis_name);
    if (!arr.is_array()) continue;
    for (const Json& item : arr) {
      if (!item.is_string()) continue;
      const std::string& s = item.get_ref<const std::string&>();
      if (seen.insert(s).second) values.push_back(s);
    }
  }
  return values;
}

// Texts passed in by the caller replace the collection step, so they must be in the order the axis
// shows them for the sampling to be even.
void compact_axis(Figure& fig, const Json& presentation, const char* axis_name, std::int64_t max_length,
                  std::int64_t max_ticks, const std::vector<std::string_view>* given) {
  std::vector<std::string_view> collected;
  if (given == nullptr) collected = collect_axis_values(fig, axis_name);
  const std::vector<std::string_view>& values = given != nullptr ? *given : collected;
  if (values.empty()) return;
  // Only the first eight values are tested, which bounds the parsing cost on long axes. All of
  // them must look like dates for the axis to be skipped; one plain category among them is enough
  // to compact it.
  const std::size_t probe = std::min<std::size_t>(values.size(), 8);
  if (std::all_of(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(probe),
                  [](std::string_view v) { return _is_date_like_axis_value(v); })) {
    return;
  }
  // The sampled texts are copied into strings of their own, so the update does not depend on views
  // into the traces.
  std::vector<std::string> tick_values;
  for (std::size_t i : sample_tick_positions(values.size(), max_ticks)) tick_values.emplace_back(values[i]);
  const std::vector<std::string> tick_text = _smart_shorten_labels(tick_values, max_length);
  // The tick values stay the full category texts, because the figure places ticks by them; only
  // the displayed texts are shortened.
  Json update = {{"automargin", true}, {"tickmode", "array"}, {"tickvals", tick_values}, {"ticktext", tick_text}};
  if (std::string_view(axis_name) == "x") {
    auto angle = presentation.find("x_tick_angle");
    if (angle == presentation.end()) {
      // Nine or more ticks are slanted and eight or fewer stay level, but only when the spec names
      // no angle. A null angle is passed on as it is.
      update["tickangle"] = tick_values.size() > 8 ? -30 : 0;
    } else if (angle->is_null() || vx::figure::is_angle(*angle)) {
      update["tickangle"] = *angle;
    }
    // An angle the figure would refuse is left out rather than failing the chart.
    fig.update_xaxes(update);
  } else {
    fig.update_yaxes(update);
  }
}

}  // namespace

// Keeps a text's first position when it comes again. Non-string items are skipped just as in
// collect_axis_values, so both sources follow the same rule.
void AxisTexts::add(const Json& items) {
  if (!items.is_array()) return;
  for (const Json& item : items) {
    if (!item.is_string()) continue;
    const auto [it, added] = seen_.insert(item.get_ref<const std::string&>());
    if (added) order_.push_back(*it);
  }
}

void apply_axis_label_compaction(Figure& fig, const Json& presentation, const std::vector<std::string_view>* x_texts) {
  static const Json kEmpty = Json::object();
  const Json& options = presentation.is_object() ? presentation : kEmpty;
  const Json& flag = entry(options, "compact_axis_labels");
  // Compaction is on by default. Only a boolean false turns it off; a missing flag, 0 or the text
  // "false" leaves it running.
  if (flag.is_boolean() && !flag.get<bool>()) return;
  const std::int64_t max_length = clamped_setting(options, "axis_label_max_length", 20, 8, 40);
  const std::int64_t max_ticks = clamped_setting(options, "axis_label_max_ticks", 10, 4, 16);
  compact_axis(fig, options, "x", max_length, max_ticks, x_texts);
  // Supplied texts describe the x axis alone, so y is collected from the traces.
  compact_axis(fig, options, "y", max_length, max_ticks, nullptr);
}

}  // namespace vx::charts
