// Treemap and sunburst charts of one or two category levels.
#include "charts/render/own_builder_guard.h"
#include "charts/render/own_builders.h"
#include "charts/style/style_context.h"
#include "platform/figure/columns.h"
#include "platform/frame/convert.h"
#include "platform/frame/text_form.h"
#include "platform/py/str_methods.h"

#include <unordered_map>

namespace vx::charts {

namespace frame = vx::frame;
using vx::figure::Figure;

namespace {

// Selects the trace type, the tag of the error line and the treemap's extra text; all else is
// shared by both charts.
enum class Kind { treemap, sunburst };

// A value column as the node sizes: numbers (texts read, anything else 0) by absolute value.
frame::Column prepared_values(const frame::Column& col) {
  // The order matters: unreadable texts first become missing, then 0, then the sign is dropped.
  // "-12.5" counts as 12.5 and "n/a" as 0.
  return frame::abs(frame::to_numeric(col, frame::Errors::coerce).fillna(frame::Scalar::of_float(0.0)));
}

// Rows whose label at every level is present and not blank.
Frame usable_rows(const Frame& work, const std::vector<std::string>& path) {
  // One flag per row, cleared by the first level that fails and never set again. With two levels,
  // a row without a child label is dropped altogether, so it doesn't count towards its parent
  // either.
  std::vector<std::uint8_t> keep(work.num_rows(), 1);
  for (const std::string& level : path) {
    const frame::Column& col = work.column(level);
    const frame::CellText text(col);
    for (std::size_t i = 0; i < keep.size(); ++i) {
      if (keep[i] && (col.is_null(i) || vx::py::strip(text(i)).empty())) keep[i] = 0;
    }
  }
  return work.filter(keep);
}

// Node sums, integers while the values are integers.
struct NodeValue {
  // One of the two fields is used for a whole figure, chosen by the value column's type; the other
  // stays 0.
  std::int64_t whole = 0;
  double real = 0.0;
};

Figure hierarchy_figure(Kind kind, const Frame& work, const std::vector<std::string>& path,
                        const std::string& value_col) {
  const frame::Column& values = work.column(value_col);
  // Integer and boolean columns are summed in 64-bit integers, so their totals avoid
  // floating-point rounding and are written as whole numbers.
  const bool integral = values.type() == frame::Type::int64 || values.type() == frame::Type::boolean;
  auto value_at = [&](std::size_t i) { return values.at(i).to_double(); };
  const Json parents_text = vx::figure::column_texts(work.column(path[0]));
  // Stays null for a single level; the child loop that reads it runs only with two.
  const Json children_text = path.size() > 1 ? vx::figure::column_texts(work.column(path[1])) : Json();

  Json ids = Json::array(), labels = Json::array(), parents = Json::array();
  std::vector<NodeValue> sums;
  // Maps a node id to its index, which is the same in ids, labels, parents and sums. These four
  // must grow together.
  std::unordered_map<std::string, std::size_t> node_of;
  auto node = [&](const std::string& id, const std::string& label, const std::string& parent) {
    // sums.size() is the index a new node is about to take. A known id keeps its first label and
    // parent, and only its index is returned.
    auto [it, fresh] = node_of.try_emplace(id, sums.size());
    if (fresh) {
      ids.push_back(id);
      labels.push_back(label);
      parents.push_back(parent);
      sums.emplace_back();
    }
    return it->second;
  };
  auto add = [&](std::size_t n, std::size_t row) {
    if (integral) {
      sums[n].whole += values.type() == frame::Type::int64 ? values.ints()[row] : values.bools()[row];
    } else {
      sums[n].real += value_at(row);
    }
  };
  // Parents first, in order of first appearance, then their children.
  for (std::size_t i = 0; i < work.num_rows(); ++i) {
    // Each row is added to its parent here and once more to its child below. Rows (A, x, 2), (A,
    // y, 3), (B, x, 1) give A = 5 and B = 1, then A/x = 2, A/y = 3 and B/x = 1.
    const std::string& p = parents_text[i].get_ref<const std::string&>();
    add(node(p, p, ""), i);
  }
  if (path.size() > 1) {
    for (std::size_t i = 0; i < work.num_rows(); ++i) {
      const std::string& p = parents_text[i].get_ref<const std::string&>();
      const std::string& c = children_text[i].get_ref<const std::string&>();
      // The id carries the parent's text so that x under A and x under B stay two nodes, while the
      // label shown is just "x".
      add(node(p + "/" + c, c, p), i);
    }
  }
  Json node_values = Json::array();
  for (const NodeValue& v : sums) {
    if (integral) {
      node_values.push_back(v.whole);
    } else {
      node_values.push_back(v.real);
    }
  }
  Figure fig;
  // With branchvalues "total" plotly takes a parent's value as the whole of its branch, which is
  // why the parent sums must already include their children.
  fig.add_trace({{"type", kind == Kind::treemap ? "treemap" : "sunburst"},
                 {"ids", std::move(ids)},
                 {"labels", std::move(labels)},
                 {"parents", std::move(parents)},
                 {"values", std::move(node_values)},
                 {"branchvalues", "total"},
                 {"domain", {{"x", Json::array({0, 1})}, {"y", Json::array({0, 1})}}}});
  fig.update_layout({{"legend", {{"tracegroupgap", 0}}}, {"margin", {{"t", 60}}}});
  return fig;
}

ChartResult build_hierarchy(Kind kind, const Json& metric_spec, const Frame* df, std::string_view x_col,
                            const std::vector<std::string>& y_cols, const Json& style, std::string_view series_col) {
  if (!df || df->num_rows() == 0 || x_col.empty() || y_cols.empty()) return std::nullopt;
  // Resolved outside the guard, so an error of the style lookup reaches the caller instead of
  // being printed.
  const Json ctx = resolve_style_context(metric_spec, style);
  const Json template_name = ctx["template"];
  const std::string value_col = y_cols.front();
  if (!df->has_column(value_col)) return std::nullopt;
  const char* tag = kind == Kind::treemap ? "[treemap_renderer]" : "[sunburst_renderer]";
  return detail::guarded(tag, [&]() -> ChartResult {
    std::vector<std::string> path{std::string(x_col)};
    // The second level is used only when its column exists and differs from x_col; otherwise the
    // chart silently has one level.
    if (!series_col.empty() && df->has_column(series_col) && series_col != x_col) path.emplace_back(series_col);
    // Sizes are converted and rows dropped in this copy; the result returns `*df` with its values
    // as received.
    Frame work = *df;
    work.set_column(value_col, prepared_values(df->column(value_col)));
    work = usable_rows(work, path);
    if (work.num_rows() == 0) return std::nullopt;
    Figure fig;
    // `fig` is assigned only when a build succeeds, so the retry starts from nothing. If the
    // one-level build throws too, the guard prints the error and the answer is nullopt.
    try {
      fig = hierarchy_figure(kind, work, path, value_col);
    } catch (const std::exception&) {
      // Two levels the hierarchy cannot hold are drawn as one.
      fig = hierarchy_figure(kind, work, {std::string(x_col)}, value_col);
    }
    fig.update_layout({{"template", template_name}});
    // 1234.5 shows as 1,234.50, and the empty <extra> tag hides plotly's secondary box with the
    // trace name.
    Json patch = {{"hovertemplate", "%{label}<br>%{value:,.2f}<extra></extra>"}};
    if (kind == Kind::treemap) patch["textinfo"] = "label+value+percent parent";
    fig.update_traces(patch);
    return ChartRenderResult{std::move(fig), *df, std::string(x_col), value_col};
  });
}

}  // namespace

ChartResult _build_treemap_chart(const Json& metric_spec, const Frame* df, std::string_view x_col,
                                 const std::vector<std::string>& y_cols, const Json& style,
                                 std::string_view series_col) {
  return build_hierarchy(Kind::treemap, metric_spec, df, x_col, y_cols, style, series_col);
}

ChartResult _build_sunburst_chart(const Json& metric_spec, const Frame* df, std::string_view x_col,
                                  const std::vector<std::string>& y_cols, const Json& style,
                                  std::string_view series_col) {
  return build_hierarchy(Kind::sunburst, metric_spec, df, x_col, y_cols, style, series_col);
}

}  // namespace vx::charts
