// The figure templates: named sets of layout and trace defaults that a figure carries in its
// layout ("template": {"data": {...}, "layout": {...}}), the way plotly.js reads them. The
// values are our own choice of colours and fonts.
#pragma once

#include "platform/json/json.h"

#include <string>
#include <string_view>
#include <vector>

namespace vx::figure {

using Json = vx::json::Json;

struct Template {
  std::string name;
  Json value;        // {"data": {trace type: [defaults, ...]}, "layout": {...}}
  std::string text;  // `value` written compactly (no <, >, & or line separators in it)
};

// The name every figure starts with, and the one that replaces a name nobody knows.
inline constexpr std::string_view kDefaultTemplate = "plotly_white";

// The registered template of that exact name, or null. Built once, read-only afterwards.
const Template* find_template(std::string_view name);

// find_template(name), or the default template when the name is unknown.
const Template& template_or_default(std::string_view name);

// Registered names, in registration order.
std::vector<std::string> template_names();

}  // namespace vx::figure
