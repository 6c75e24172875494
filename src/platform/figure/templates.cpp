// The registered figure templates: a light one (the default) and a dark one.
//
// Both share the ten-colour trace cycle, the sequential and diverging colour scales and the
// text colour; they differ in background, grid and line colours.
#include "platform/figure/templates.h"

#include "platform/json/json.h"
#include "platform/text/replace.h"

#include <stdexcept>

namespace vx::figure {
namespace {

// Builds each figure template by text substitution: a JSON skeleton with $placeholders is filled
// with the shared scales and one set of colours, then parsed, and the parsed value is written out
// again as compact text. The finished templates sit in a list that is filled on the first lookup
// and not changed after that. Lookups by name scan this list and hand out pointers or references
// into it, so callers share the same objects. An unknown name can fall back to the default
// template, which therefore has to be among the registered ones.
constexpr const char* kColorway =
    R"(["#636efa", "#EF553B", "#00cc96", "#ab63fa", "#FFA15A", "#19d3f3", "#FF6692", "#B6E880", "#FF97FF", "#FECB52"])";

// Sequential scale from deep blue through magenta to yellow; diverging from magenta to green.
constexpr const char* kSequential =
    R"([[0.0, "#0d0887"], [0.1111111111111111, "#46039f"], [0.2222222222222222, "#7201a8"],
        [0.3333333333333333, "#9c179e"], [0.4444444444444444, "#bd3786"], [0.5555555555555556, "#d8576b"],
        [0.6666666666666666, "#ed7953"], [0.7777777777777778, "#fb9f3a"], [0.8888888888888888, "#fdca26"],
        [1.0, "#f0f921"]])";
// Eleven evenly spaced stops, so the neutral grey at 0.5 falls exactly in the middle of the scale.
constexpr const char* kDiverging =
    R"([[0, "#8e0152"], [0.1, "#c51b7d"], [0.2, "#de77ae"], [0.3, "#f1b6da"], [0.4, "#fde0ef"],
        [0.5, "#f7f7f7"], [0.6, "#e6f5d0"], [0.7, "#b8e186"], [0.8, "#7fbc41"], [0.9, "#4d9221"],
        [1, "#276419"]])";

// The colours one template is made of.
struct Look {
  const char* background;  // paper and plot area
  const char* text;        // fonts, arrows, default shape lines
  const char* grid;        // grid lines of the cartesian axes
  const char* axis_line;   // axis lines
  // Line through zero on the cartesian axes only; the 3-D axes draw theirs in scene_grid.
  const char* zero_line;
  const char* scene_grid;  // grid of 3-D and polar axes
  const char* subunit;     // borders of map subunits
  const char* bar_edge;    // outline of bars
  const char* table_cells;
  const char* table_header;
  const char* widget;      // slider and menu backgrounds
};

// Fills the skeleton with the colours of `c` and parses the result. The colours go in as plain
// text between existing quotes, so a colour must not contain a quote or a backslash.
Json build(const Look& c) {
  // Placeholders for single colours stand inside quotes, while $colorway, $sequential and
  // $diverging stand bare because their replacements are whole JSON arrays. Quoting one of these
  // three would put the quotes of the array inside a string and break the JSON.
  std::string text = R"({
  "data": {
    "bar": [{"error_x": {"color": "$text"}, "error_y": {"color": "$text"},
             "marker": {"line": {"color": "$bar_edge", "width": 0.5}}, "type": "bar"}],
    "barpolar": [{"marker": {"line": {"color": "$bar_edge", "width": 0.5}}, "type": "barpolar"}],
    "funnel": [{"marker": {"line": {"color": "$bar_edge", "width": 0.5}}, "type": "funnel"}],
    "waterfall": [{"connector": {"line": {"color": "$axis_line"}}, "type": "waterfall"}],
    "histogram": [{"marker": {"line": {"color": "$bar_edge", "width": 0.5}}, "type": "histogram"}],
    "pie": [{"automargin": true, "type": "pie"}],
    "heatmap": [{"colorbar": {"outlinewidth": 0, "ticks": ""}, "colorscale": $sequential, "type": "heatmap"}],
    "contour": [{"colorbar": {"outlinewidth": 0, "ticks": ""}, "colorscale": $sequential, "type": "contour"}],
    "choropleth": [{"colorbar": {"outlinewidth": 0, "ticks": ""}, "type": "choropleth"}],
    "scattergeo": [{"marker": {"colorbar": {"outlinewidth": 0, "ticks": ""}}, "type": "scattergeo"}],
    "scatter": [{"marker": {"colorbar": {"outlinewidth": 0, "ticks": ""}}, "type": "scatter"}],
    "scatterpolar": [{"marker": {"colorbar": {"outlinewidth": 0, "ticks": ""}}, "type": "scatterpolar"}],
    "treemap": [{"marker": {"line": {"color": "$bar_edge"}}, "type": "treemap"}],
    "sunburst": [{"marker": {"line": {"color": "$bar_edge"}}, "type": "sunburst"}],
    "table": [{"cells": {"fill": {"color": "$table_cells"}, "line": {"color": "$background"}},
               "header": {"fill": {"color": "$table_header"}, "line": {"color": "$background"}},
               "type": "table"}]
  },
  "layout": {
    "colorway": $colorway,
    "font": {"color": "$text"},
    "paper_bgcolor": "$background",
    "plot_bgcolor": "$background",
    "hovermode": "closest",
    "hoverlabel": {"align": "left"},
    "title": {"x": 0.05},
    "autotypenumbers": "strict",
    "colorscale": {"sequential": $sequential, "sequentialminus": $sequential, "diverging": $diverging},
    "coloraxis": {"colorbar": {"outlinewidth": 0, "ticks": ""}},
    "xaxis": {"automargin": true, "gridcolor": "$grid", "linecolor": "$axis_line", "ticks": "",
              "title": {"standoff": 15}, "zerolinecolor": "$zero_line", "zerolinewidth": 2},
    "yaxis": {"automargin": true, "gridcolor": "$grid", "linecolor": "$axis_line", "ticks": "",
              "title": {"standoff": 15}, "zerolinecolor": "$zero_line", "zerolinewidth": 2},
    "polar": {"bgcolor": "$background",
              "angularaxis": {"gridcolor": "$scene_grid", "linecolor": "$scene_grid", "ticks": ""},
              "radialaxis": {"gridcolor": "$scene_grid", "linecolor": "$scene_grid", "ticks": ""}},
    "geo": {"bgcolor": "$background", "landcolor": "$background", "lakecolor": "$background",
            "subunitcolor": "$subunit", "showland": true, "showlakes": true},
    "ternary": {"bgcolor": "$background",
                "aaxis": {"gridcolor": "$scene_grid", "linecolor": "$scene_grid", "ticks": ""},
                "baxis": {"gridcolor": "$scene_grid", "linecolor": "$scene_grid", "ticks": ""},
                "caxis": {"gridcolor": "$scene_grid", "linecolor": "$scene_grid", "ticks": ""}},
    "scene": {"xaxis": {"backgroundcolor": "$background", "gridcolor": "$scene_grid", "gridwidth": 2,
                        "linecolor": "$scene_grid", "showbackground": true, "ticks": "", "zerolinecolor": "$scene_grid"},
              "yaxis": {"backgroundcolor": "$background", "gridcolor": "$scene_grid", "gridwidth": 2,
                        "linecolor": "$scene_grid", "showbackground": true, "ticks": "", "zerolinecolor": "$scene_grid"},
              "zaxis": {"backgroundcolor": "$background", "gridcolor": "$scene_grid", "gridwidth": 2,
                        "linecolor": "$scene_grid", "showbackground": true, "ticks": "", "zerolinecolor": "$scene_grid"}},
    "shapedefaults": {"line": {"color": "$text"}},
    "annotationdefaults": {"arrowcolor": "$text", "arrowhead": 0, "arrowwidth": 1},
    "sliderdefaults": {"bgcolor": "$widget", "bordercolor": "$background", "borderwidth": 1, "tickwidth": 0},
    "updatemenudefaults": {"bgcolor": "$widget", "borderwidth": 0}
  }
})";
  // The order of the replacements does not matter as long as no placeholder is the beginning of
  // another and no replacement contains a "$". The leading "$" keeps "$grid" from matching inside
  // "$scene_grid", but a new "$grid_minor" would be damaged by the "$grid" step if that ran first.
  text = vx::text::replace_all(std::move(text), "$colorway", kColorway);
  text = vx::text::replace_all(std::move(text), "$sequential", kSequential);
  text = vx::text::replace_all(std::move(text), "$diverging", kDiverging);
  text = vx::text::replace_all(std::move(text), "$background", c.background);
  text = vx::text::replace_all(std::move(text), "$text", c.text);
  text = vx::text::replace_all(std::move(text), "$grid", c.grid);
  text = vx::text::replace_all(std::move(text), "$axis_line", c.axis_line);
  text = vx::text::replace_all(std::move(text), "$zero_line", c.zero_line);
  text = vx::text::replace_all(std::move(text), "$scene_grid", c.scene_grid);
  text = vx::text::replace_all(std::move(text), "$subunit", c.subunit);
  text = vx::text::replace_all(std::move(text), "$bar_edge", c.bar_edge);
  text = vx::text::replace_all(std::move(text), "$table_cells", c.table_cells);
  text = vx::text::replace_all(std::move(text), "$table_header", c.table_header);
  text = vx::text::replace_all(std::move(text), "$widget", c.widget);
  // A bare placeholder left unreplaced is not valid JSON, but a quoted one still is: a forgotten
  // colour would stay in the template as the literal text "$name". Each new placeholder therefore
  // needs its own replacement step above.
  return vx::json::loads(text);
}

// Pairs the parsed value with its text. The text is dumped from the value rather than taken from
// the skeleton, so both hold the same data and the skeleton's line breaks and indentation
// disappear.
Template make(std::string name, const Look& look) {
  Template t{std::move(name), build(look), {}};
  vx::json::DumpOptions options;
  // Separators without blanks keep the text short, since a figure carries its whole template in
  // its layout.
  options.item_separator = ",";
  options.key_separator = ":";
  options.ensure_ascii = false;
  options.html_safe = true;  // the same text then serves pages and JSON answers alike
  // `t.value` must be filled before this line; the constructor expression above leaves `text`
  // empty for it.
  t.text = vx::json::dumps(t.value, options);
  return t;
}

// The list is a function-local static, so the language runs the lambda once, on the first call,
// even when several threads arrive together. If building throws, the next call tries again.
// Nothing is added later, so the addresses of the elements stay valid while the program runs.
const std::vector<Template>& registry() {
  static const std::vector<Template> templates = [] {
    std::vector<Template> v;
    // The values are matched to the fields of Look by position alone, and as they are all plain
    // strings the compiler cannot notice a swap. Here the sixth, "#DFE8F3", is scene_grid and the
    // eighth, "white", is bar_edge. This name has to stay equal to kDefaultTemplate.
    v.push_back(make("plotly_white", Look{"white", "#2a3f5f", "#EBF0F8", "#EBF0F8", "#EBF0F8", "#DFE8F3",
                                          "#C8D4E3", "white", "#EBF0F8", "#C8D4E3", "#C8D4E3"}));
    // As in the light look, bar_edge equals the background, so the outlines of touching bars read
    // as thin gaps between them.
    v.push_back(make("plotly_dark", Look{"rgb(17,17,17)", "#f2f5fa", "#283442", "#506784", "#283442", "#506784",
                                         "#506784", "rgb(17,17,17)", "#506784", "#2a3f5f", "#506784"}));
    return v;
  }();
  return templates;
}

}  // namespace

// Compares names exactly, letter case included. A linear scan is enough for so short a list.
const Template* find_template(std::string_view name) {
  for (const Template& t : registry()) {
    // The loop variable is a reference, so this is the address of the registered element and not
    // of a temporary copy.
    if (t.name == name) return &t;
  }
  return nullptr;
}

const Template& template_or_default(std::string_view name) {
  if (const Template* t = find_template(name)) return *t;
  // Dereferenced without a null check: this relies on the registry holding a template named
  // kDefaultTemplate. Renaming one without the other would break every call with an unknown name.
  return *find_template(kDefaultTemplate);
}

// Returns copies, which the caller may change without touching the registry.
std::vector<std::string> template_names() {
  std::vector<std::string> names;
  for (const Template& t : registry()) names.push_back(t.name);
  return names;
}

}  // namespace vx::figure
