// Plain-text table (see to_string.h).
#include "platform/frame/to_string.h"

#include <algorithm>

namespace vx::frame {

namespace {

// Fills up to width measured by display_width, not by bytes, so non-ASCII texts line up. A text
// wider than width is written whole.
void pad(std::string& out, std::string_view s, std::size_t width, bool right) {
  const std::size_t w = display_width(s);
  if (right && w < width) out.append(width - w, ' ');
  out.append(s.data(), s.size());
  if (!right && w < width) out.append(width - w, ' ');
}

std::string bracket_list(const std::vector<std::string>& items) {
  std::string s = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) s += ", ";
    s += items[i];
  }
  return s + "]";
}

}  // namespace

std::string to_string(const Frame& df, const DisplayOptions& options) {
  if (df.num_rows() == 0 || df.num_columns() == 0) {
    std::vector<std::string> labels = display_labels(df.index());
    // For a label of blanks only, find_last_not_of returns npos, and npos + 1 wraps to 0, so the
    // whole label is erased.
    for (auto& l : labels) l.erase(l.find_last_not_of(' ') + 1);
    return "Empty DataFrame\nColumns: " + bracket_list(df.columns()) + "\nIndex: " + bracket_list(labels);
  }
  struct Col {
    std::string header;
    std::vector<std::string> cells;
    std::size_t width = 0;
    bool right = true;
  };
  std::vector<Col> cols;
  // The labels become an ordinary first column with an empty header, which pad fills with blanks
  // so the names sit above their cells.
  if (options.index) {
    Col c;
    c.cells = display_labels(df.index());
    c.right = false;
    cols.push_back(std::move(c));
  }
  for (std::size_t i = 0; i < df.num_columns(); ++i) {
    const Column& column = df.column_at(i);
    Col c;
    // A numeric or boolean column's name gets a leading blank that counts towards the width: "x"
    // over "7" makes the column two wide.
    c.header = (is_numeric(column.type()) ? " " : "") + df.columns()[i];
    c.cells = display_cells(column, options);
    cols.push_back(std::move(c));
  }
  // Widths need the header and every cell, so this pass must finish before any line is written.
  for (Col& c : cols) {
    c.width = display_width(c.header);
    for (const auto& s : c.cells) c.width = std::max(c.width, display_width(s));
  }
  std::string out;
  const std::size_t rows = df.num_rows();
  // Row 0 is the header, hence r <= rows and cells[r - 1]. Newlines go before the later rows, so
  // the text ends without one.
  for (std::size_t r = 0; r <= rows; ++r) {
    if (r) out.push_back('\n');
    for (std::size_t k = 0; k < cols.size(); ++k) {
      if (k) out.push_back(' ');
      const Col& c = cols[k];
      pad(out, r == 0 ? std::string_view(c.header) : std::string_view(c.cells[r - 1]), c.width, c.right);
    }
  }
  return out;
}

}  // namespace vx::frame
