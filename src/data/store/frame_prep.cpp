// Safe column names and the empty-text clean-up.
#include "data/store/frame_prep.h"

#include <cmath>
#include <limits>

#include "platform/py/unicode.h"

namespace vx::store {

std::string safe_column_name(std::string_view label) {
  std::string s(label);
  // Replacing single bytes cannot damage a multi-byte UTF-8 character, because all bytes of such a
  // character lie outside ASCII.
  for (char& c : s)
    if (c == ' ' || c == '-' || c == '.') c = '_';
  return py::lower(s);
}

// Names keep the position of their labels and are not made unique: "Net Sales" and "net-sales"
// both give "net_sales".
std::vector<std::string> safe_column_names(const std::vector<std::string>& labels) {
  std::vector<std::string> out;
  out.reserve(labels.size());
  for (const auto& l : labels) out.push_back(safe_column_name(l));
  return out;
}

frame::Frame clean_empty_texts(const frame::Frame& df) {
  frame::Frame out = df;  // columns are shared, never changed in place
  for (std::size_t c = 0; c < df.num_columns(); ++c) {
    const frame::Column& col = df.column_at(c);
    if (col.type() == frame::Type::string) {
      // An empty vector of marks means that no cell of the column is missing.
      const auto& nulls = col.text_nulls();
      bool any = false;
      for (std::size_t i = 0; i < col.size() && !any; ++i)
        any = col.str(i).empty() && (nulls.empty() || nulls[i] == frame::NullKind::present);
      // Leaving here keeps the column shared with the input; a new one is built just when a cell
      // changes.
      if (!any) continue;
      // The loop below relies on the value-initialised kind being "present".
      std::vector<frame::NullKind> kinds = nulls.empty() ? std::vector<frame::NullKind>(col.size()) : nulls;
      for (std::size_t i = 0; i < col.size(); ++i)
        if (kinds[i] == frame::NullKind::present && col.str(i).empty()) kinds[i] = frame::NullKind::nan;
      // The texts stay as they are; the changed marks alone make the empty cells missing.
      out.set_column_at(c, frame::Column::string(col.text(), std::move(kinds)));
    } else if (col.type() == frame::Type::object) {
      const auto& objs = col.objects();
      bool any = false;
      for (const auto& v : objs)
        if (v.is_string() && v.get_ref<const std::string&>().empty()) {
          any = true;
          break;
        }
      if (!any) continue;
      std::vector<frame::Json> copy = objs;
      // Object cells have no separate marks, so the missing value is stored in the cell as NaN.
      for (auto& v : copy)
        if (v.is_string() && v.get_ref<const std::string&>().empty()) v = std::numeric_limits<double>::quiet_NaN();
      out.set_column_at(c, frame::Column::object(std::move(copy)));
    }
  }
  return out;
}

std::string dtype_text(const frame::Column& col) { return std::string(col.dtype()); }

}  // namespace vx::store
