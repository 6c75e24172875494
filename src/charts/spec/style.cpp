// Style and presentation blocks of a metric spec.
#include "charts/spec/style.h"

#include "charts/spec/vocabulary.h"
#include "platform/py/errors.h"
#include "platform/py/numbers.h"
#include "platform/py/str_methods.h"

#include <optional>

namespace vx::charts {

namespace {

// put_word lower-cases the input before it searches these lists, so an entry with a capital letter
// would never match.
constexpr WordSet<6> kPalettes = {"ocean", "bold", "vibrant", "pastel", "vivid", "corporate"};
constexpr WordSet<2> kColorSchemes = {"default", "monochrome"};
constexpr WordSet<2> kThresholdModes = {"median", "midrange"};
constexpr WordSet<3> kLabelModes = {"end", "inside", "all"};

// 0 and false are not absent here, unlike under is_empty: a reference line at 0 has to survive.
bool absent_value(const Json& v) noexcept {
  return v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty());
}

// float(value) for the values a position may be written in.
std::optional<double> to_real(const Json& v) {
  // Numbers and booleans convert directly, and texts are parsed, so "12.5" gives 12.5. Null, lists
  // and records have no reading as a position. Integers beyond 2^53 may be rounded, as a double
  // cannot hold each of them.
  switch (v.type()) {
    case Json::value_t::number_integer: return static_cast<double>(v.get<std::int64_t>());
    case Json::value_t::number_unsigned: return static_cast<double>(v.get<std::uint64_t>());
    case Json::value_t::number_float: return v.get<double>();
    case Json::value_t::boolean: return v.get<bool>() ? 1.0 : 0.0;
    case Json::value_t::string:
      // A text that does not parse turns into nullopt, so one malformed position drops its own
      // entry instead of failing the whole block.
      try {
        return py::parse_float(v.get_ref<const std::string&>());
      } catch (const py::Error&) {
        return std::nullopt;
      }
    default: return std::nullopt;
  }
}

template <std::size_t N>
void put_word(Json& out, const char* key, const Json& raw, const WordSet<N>& allowed) {
  std::string word = norm_lower(field(raw, key));
  // " Ocean " is stored as "ocean". A word outside the list leaves the key out, with no default
  // put in its place.
  if (contains(allowed, word)) out[key] = std::move(word);
}

void put_flag(Json& out, const char* key, const Json& raw) {
  // The outer test asks whether the flag was decided, not whether it is true: "no" stores false,
  // while an unknown word stores nothing.
  if (auto b = _norm_bool(field(raw, key))) out[key] = *b;
}

}  // namespace

Json _sanitize_style(const Json& raw) {
  Json out = Json::object();
  if (!raw.is_object()) return out;
  put_word(out, "palette", raw, kPalettes);
  put_word(out, "color_scheme", raw, kColorSchemes);
  const Json& colors = field(raw, "colors");
  if (colors.is_array()) {
    Json kept = Json::array();
    for (const auto& c : colors) {
      // Stripping serves the blank test alone; the colour is kept with its spaces. If no entry
      // passes, "colors" is left out rather than written as an empty list.
      if (c.is_string() && !py::strip(c.get_ref<const std::string&>()).empty()) kept.push_back(c);
    }
    if (!kept.empty()) out["colors"] = std::move(kept);
  }
  std::string tmpl = _norm_text(field(raw, "template"));
  if (!tmpl.empty()) out["template"] = std::move(tmpl);
  return out;
}

Json _sanitize_presentation(const Json& raw) {
  Json out = Json::object();
  if (!raw.is_object()) return out;

  const Json& line = field(raw, "reference_line");
  if (line.is_object()) {
    const Json& axis_raw = field(line, "axis");
    const std::string word = is_empty(axis_raw) ? std::string() : norm_lower(axis_raw);
    // Any word other than "x", including a missing one, falls back to "y", so a bad axis does not
    // cost the line.
    const char* axis = word == "x" ? "x" : "y";
    const Json& value_raw = field(line, "value");
    std::optional<double> value;
    if (!absent_value(value_raw)) value = to_real(value_raw);
    // The value is what makes the line drawable, so without a readable one the whole block is
    // dropped. The label is written even when empty, the colour only when there is one.
    if (value) {
      Json rl = Json::object();
      rl["axis"] = axis;
      rl["value"] = *value;
      rl["label"] = _norm_text(field(line, "label"));
      std::string color = _norm_text(field(line, "color"));
      if (!color.empty()) rl["color"] = std::move(color);
      out["reference_line"] = std::move(rl);
    }
  }

  const Json& identity = field(raw, "identity_line");
  // Comparing the optional with true is false for nullopt as well, so an undecided "enabled" drops
  // the block just as false does. The same test guards the quadrants.
  if (identity.is_object() && _norm_bool(field(identity, "enabled")) == true) {
    Json il = Json::object();
    il["enabled"] = true;
    il["label"] = _norm_text(field(identity, "label"));
    il["color"] = _norm_text(field(identity, "color"));
    out["identity_line"] = std::move(il);
  }

  const Json& quadrants = field(raw, "quadrants");
  if (quadrants.is_object() && _norm_bool(field(quadrants, "enabled")) == true) {
    Json q = Json::object();
    q["enabled"] = true;
    // Each threshold stands alone: an x_value of 0 is kept even when y_value is missing or
    // unreadable.
    for (const char* key : {"x_value", "y_value"}) {
      const Json& v = field(quadrants, key);
      if (absent_value(v)) continue;
      if (auto d = to_real(v)) q[key] = *d;
    }
    put_word(q, "threshold_mode", quadrants, kThresholdModes);
    const Json& labels = field(quadrants, "labels");
    if (labels.is_object()) {
      Json l = Json::object();
      // Label keys are taken as they are and their values brought to text. An empty value stays as
      // "", so its key is not lost.
      for (auto it = labels.begin(); it != labels.end(); ++it) l[it.key()] = _norm_text(it.value());
      q["labels"] = std::move(l);
    }
    out["quadrants"] = std::move(q);
  }

  put_flag(out, "overlay_line", raw);
  put_word(out, "show_labels", raw, kLabelModes);
  put_flag(out, "annotate_last_point", raw);
  return out;
}

}  // namespace vx::charts
