// HTML table (see to_html.h).
#include "platform/frame/to_html.h"

#include "platform/py/str_methods.h"

namespace vx::frame {

namespace {

// Writes one th or td line. Surrounding white space is stripped before escaping, so padding in a
// display text doesn't reach the markup: " a<b " becomes "a&lt;b".
void cell(std::string& out, const char* tag, std::string_view text, bool escape, int indent) {
  out.append(static_cast<std::size_t>(indent), ' ');
  out += '<';
  out += tag;
  out += '>';
  const std::string stripped = vx::py::strip(text);
  if (!escape) {
    out += stripped;
  } else {
    // Going byte by byte is fine for UTF-8, whose multi-byte characters hold no byte equal to
    // these three. Each source character is replaced once, so a text reading "&lt;" comes out as
    // "&amp;lt;".
    for (char c : stripped) {
      if (c == '&')
        out += "&amp;";
      else if (c == '<')
        out += "&lt;";
      else if (c == '>')
        out += "&gt;";
      else
        out.push_back(c);
    }
  }
  out += "</";
  out += tag;
  out += ">\n";
}

}  // namespace

std::string to_html(const Frame& df, const HtmlOptions& options) {
  const bool index = options.display.index;
  std::string out = "<table border=\"" + std::to_string(options.border) + "\" class=\"dataframe";
  if (!options.classes.empty()) out += " " + options.classes;
  out += "\">\n  <thead>\n    <tr style=\"text-align: right;\">\n";
  if (index) out += "      <th></th>\n";
  for (const auto& name : df.columns()) cell(out, "th", name, options.escape, 6);
  out += "    </tr>\n  </thead>\n  <tbody>\n";
  // Texts are made a column at a time, then read across by row below.
  std::vector<std::vector<std::string>> cols;
  cols.reserve(df.num_columns());
  for (std::size_t i = 0; i < df.num_columns(); ++i)
    cols.push_back(display_cells(df.column_at(i), options.display));
  std::vector<std::string> labels;
  // Left empty without row labels; the loop reads labels only under the same flag.
  if (index) labels = display_labels(df.index());
  for (std::size_t r = 0; r < df.num_rows(); ++r) {
    out += "    <tr>\n";
    if (index) cell(out, "th", labels[r], options.escape, 6);
    for (const auto& c : cols) cell(out, "td", c[r], options.escape, 6);
    out += "    </tr>\n";
  }
  out += "  </tbody>\n</table>";
  return out;
}

}  // namespace vx::frame
