// A figure's numbers in the marks of the report's language before it is drawn to a picture,
// in every language: plotly.js writes ticks with English suffixes ("7.5M", "41.07k") and the
// shares of pies and treemaps as "7.28%" or "13%"; here the axes and colour bars write whole
// numbers (the locale of the picture gives the marks: "7.500.000"), gauges two decimals, the last
// point's note its value as an amount, and the shares come with one decimal in the language's
// percent form ("%13,3", "13.3%"). A figure that sets its own tick or text format keeps it. A
// category axis of month buckets ("2024-06") writes its ticks as a date axis writes months
// ("Haz 2024"). The pages draw with the same rules (js/plotly_loader.js).
#pragma once

#include "platform/json/json.h"
#include "platform/text/digit_groups.h"

#include <string>
#include <vector>

namespace vx::delivery::pdf {

struct FigureMarks {
  text::NumberMarks marks;
  // A share as the language writes it, "{value}" standing for the number ("%{value}" in Turkish).
  std::string percent_form = "{value}%";
  // The language's short month names, January first; English ones when not twelve.
  std::vector<std::string> short_months;
};

// `figure` ({"data": [...], "layout": {...}}) with the rules above applied.
json::Json with_figure_marks(const json::Json& figure, const FigureMarks& marks);

}  // namespace vx::delivery::pdf
