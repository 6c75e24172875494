// The colour scales a figure may name: sequential and diverging scales of the ColorBrewer
// family and the perceptual ones, written as stops; the rest of plotly.js's names by name.
#include "platform/figure/colorscales.h"

#include "platform/figure/validate.h"

#include <array>
#include <string>
#include <vector>

namespace vx::figure {
namespace {

// Colours carry no positions of their own: named_colorscale spreads them evenly from 0 to 1. An
// entry therefore needs at least two colours, since one alone would give the position 0/0, and its
// name must be lower case because it is compared with a lowered key.
struct Scale {
  std::string_view name;  // lower case
  std::vector<std::string_view> colors;
};

// Built on the first call and kept until the program ends. The views point at string literals, so
// they stay valid as long as the list does.
const std::vector<Scale>& scales() {
  static const std::vector<Scale> list = {
      {"blues", {"#f7fbff", "#deebf7", "#c6dbef", "#9ecae1", "#6baed6", "#4292c6", "#2171b5", "#08519c", "#08306b"}},
      {"greens", {"#f7fcf5", "#e5f5e0", "#c7e9c0", "#a1d99b", "#74c476", "#41ab5d", "#238b45", "#006d2c", "#00441b"}},
      {"greys", {"#ffffff", "#f0f0f0", "#d9d9d9", "#bdbdbd", "#969696", "#737373", "#525252", "#252525", "#000000"}},
      {"oranges", {"#fff5eb", "#fee6ce", "#fdd0a2", "#fdae6b", "#fd8d3c", "#f16913", "#d94801", "#a63603", "#7f2704"}},
      {"purples", {"#fcfbfd", "#efedf5", "#dadaeb", "#bcbddc", "#9e9ac8", "#807dba", "#6a51a3", "#54278f", "#3f007d"}},
      {"reds", {"#fff5f0", "#fee0d2", "#fcbba1", "#fc9272", "#fb6a4a", "#ef3b2c", "#cb181d", "#a50f15", "#67000d"}},
      {"ylgnbu", {"#ffffd9", "#edf8b1", "#c7e9b4", "#7fcdbb", "#41b6c4", "#1d91c0", "#225ea8", "#253494", "#081d58"}},
      {"ylorrd", {"#ffffcc", "#ffeda0", "#fed976", "#feb24c", "#fd8d3c", "#fc4e2a", "#e31a1c", "#bd0026", "#800026"}},
      {"rdbu", {"#67001f", "#b2182b", "#d6604d", "#f4a582", "#fddbc7", "#f7f7f7", "#d1e5f0", "#92c5de", "#4393c3",
                "#2166ac", "#053061"}},
      {"viridis", {"#440154", "#482878", "#3e4989", "#31688e", "#26828e", "#1f9e89", "#35b779", "#6ece58", "#b5de2b",
                   "#fde725"}},
      {"cividis", {"#00224e", "#123570", "#3b496c", "#575d6d", "#707173", "#8a8678", "#a59c74", "#c3b369", "#e1cc55",
                   "#fee838"}},
      {"plasma", {"#0d0887", "#46039f", "#7201a8", "#9c179e", "#bd3786", "#d8576b", "#ed7953", "#fb9f3a", "#fdca26",
                  "#f0f921"}},
  };
  return list;
}

// Scales plotly.js draws by these names (written as plotly.js spells them).
constexpr std::array<std::string_view, 9> kByName = {"Jet", "Hot", "Electric", "Portland", "Picnic",
                                                     "Rainbow", "Blackbody", "Earth", "Bluered"};

// Changes the letters A to Z only, whatever the locale; all other bytes, those of UTF-8 sequences
// included, pass through unchanged.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::optional<Json> named_colorscale(std::string_view name) {
  std::string key = lower_ascii(name);
  bool reversed = false;
  // The length test keeps a bare "_r" from becoming an empty name. "RdBu_r" arrives here as
  // "rdbu_r" and is looked up as "rdbu" with reversed set.
  if (key.size() > 2 && key.ends_with("_r")) {
    reversed = true;
    key.resize(key.size() - 2);
  }
  for (const Scale& s : scales()) {
    if (s.name != key) continue;
    Json stops = Json::array();
    const std::size_t n = s.colors.size();
    for (std::size_t i = 0; i < n; ++i) {
      // Reversing picks the colours from the far end while the positions still ascend. With the
      // nine colours of "blues" the step is 1/8, so the second stop sits at 0.125 and holds
      // "#deebf7", or "#08519c" when reversed.
      const std::string_view c = s.colors[reversed ? n - 1 - i : i];
      stops.push_back(Json::array({static_cast<double>(i) / static_cast<double>(n - 1), std::string(c)}));
    }
    return stops;
  }
  for (std::string_view n : kByName) {
    if (lower_ascii(n) == key) {
      if (reversed) return std::nullopt;  // plotly.js has no reversed form of its own names
      // Returns the spelling of the list, not the caller's, so "JET" is written as "Jet".
      return Json(std::string(n));
    }
  }
  return std::nullopt;
}

bool is_colorscale(const Json& value) {
  if (value.is_string()) return named_colorscale(value.get_ref<const std::string&>()).has_value();
  if (!value.is_array() || value.size() < 2) return false;
  for (const Json& stop : value) {
    // The order of these tests matters: the type and size are settled before the two elements are
    // read, and the second must be a string before its text is taken.
    if (!stop.is_array() || stop.size() != 2 || !stop[0].is_number() || !stop[1].is_string() ||
        !is_color_text(stop[1].get_ref<const std::string&>())) {
      return false;
    }
  }
  return true;
}

void expand_colorscales(Json& node) {
  if (!node.is_object()) return;
  for (auto it = node.begin(); it != node.end(); ++it) {
    if (it.key() == "colorscale" && it->is_string()) {
      // Only the value under the key is replaced, so the iteration stays valid. An unknown name is
      // left as it stands.
      if (std::optional<Json> written = named_colorscale(it->get_ref<const std::string&>())) *it = std::move(*written);
    } else if (it->is_object()) {
      expand_colorscales(*it);
    }
  }
}

}  // namespace vx::figure
