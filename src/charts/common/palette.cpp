// Palettes: the six built-in colour lists and the style rule that picks one.
#include "charts/common/palette.h"

#include "platform/py/errors.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

namespace vx::charts {

// Holds the built-in palettes and works out which colours a style asks for. _resolve_palette goes
// from the most specific setting to the least: an explicit list, a single colour, then a named
// palette. The table is built on the first call and shared by reference afterwards, so pointers
// into it stay valid.
const std::vector<NamedPalette>& PALETTES() {
  static const std::vector<NamedPalette> palettes = {
      {"vivid", {"#4F46E5", "#10B981", "#F59E0B", "#EF4444", "#8B5CF6", "#EC4899", "#06B6D4"}},
      {"corporate", {"#1E293B", "#334155", "#475569", "#64748B", "#94A3B8", "#CBD5E1"}},
      {"ocean", {"#0EA5E9", "#2563EB", "#3B82F6", "#60A5FA", "#93C5FD", "#BAE6FD"}},
      {"pastel", {"#A5B4FC", "#6EE7B7", "#FCD34D", "#FCA5A5", "#C4B5FD", "#F9A8D4", "#67E8F9"}},
      {"vibrant", {"#FF00C1", "#9600FF", "#4900FF", "#00B8FF", "#00FFF9"}},
      {"bold", {"#111827", "#1E40AF", "#047857", "#B91C1C", "#7C3AED", "#BE185D"}},
  };
  return palettes;
}

namespace {

// The text form of a setting, or `fallback` when it is unset; trimmed and lower-cased.
std::string setting(const Json& style, const char* key, const char* fallback) {
  // The style must already be known to be an object; _resolve_palette checks that before calling.
  auto it = style.find(key);
  const bool set = it != style.end() && vx::py::truthy(*it);
  return vx::py::lower(vx::py::strip(set ? vx::py::str(*it) : std::string(fallback)));
}

}  // namespace

Json _resolve_palette(const Json& style) {
  if (!style.is_object()) throw vx::py::TypeError("the style must be a mapping");
  auto colors = style.find("colors");
  if (colors != style.end() && colors->is_array() && !colors->empty()) return *colors;
  for (const char* key : {"barColor", "color", "seriesColor", "primaryColor"}) {
    auto it = style.find(key);
    // A value of another type is skipped, not converted, and the search moves on to the next key.
    if (it == style.end() || !it->is_string()) continue;
    std::string trimmed = vx::py::strip(it->get_ref<const std::string&>());
    // A blank text also falls through: {"barColor": " ", "color": " #123456 "} gives ["#123456"].
    if (!trimmed.empty()) return Json::array({std::move(trimmed)});
  }
  const std::string scheme = setting(style, "color_scheme", "default");
  const std::string name = setting(style, "palette", "vivid");
  // The first table entry is the fallback for an unknown name, so moving "vivid" from the front
  // would change the default.
  const NamedPalette* chosen = &PALETTES().front();
  for (const NamedPalette& p : PALETTES()) {
    if (p.name == name) chosen = &p;
  }
  Json out = Json::array();
  for (std::string_view c : chosen->colors) {
    out.push_back(std::string(c));
    // Stopping after the first push leaves one colour: "Ocean " with "monochrome" gives
    // ["#0EA5E9"].
    if (scheme == "monochrome") break;
  }
  return out;
}

}  // namespace vx::charts
