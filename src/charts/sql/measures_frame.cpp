// Several measures side by side along one dimension: the category list from one base query
// (ranked by one measure when a measure asks for a top N), then one grouped query per measure
// under its own filters, joined onto the categories.
#include "app/foundation/failure_text.h"
#include "app/foundation/languages.h"
#include "charts/spec/vocabulary.h"
#include "charts/sql/build_context.h"
#include "charts/sql/measure_configs.h"
#include "charts/sql/runtime_filters.h"
#include "data/store/store_query.h"
#include "platform/frame/combine.h"
#include "platform/frame/convert.h"
#include "platform/frame/sort.h"
#include "platform/log/setup.h"
#include "platform/py/str.h"
#include "platform/text/collate.h"

namespace vx::charts {

namespace {

// The alias becomes the name of the answer's value column, which the caller later looks up. For
// "*" the configured aggregation is ignored and rows are counted, so the default "sum" does not
// reach the store with "*".
Json metric_of(const Json& config, const std::string& alias) {
  const std::string& column = config["column"].get_ref<const std::string&>();
  if (column == "*") return Json::object({{"column", "*"}, {"agg", "count"}, {"alias", alias}});
  return Json::object({{"column", column}, {"agg", config["agg"]}, {"alias", alias}});
}

// Missing measure values become 0; other columns are left alone.
frame::Frame fill_value_columns(frame::Frame df, const Json& measure_configs) {
  for (const Json& c : measure_configs) {
    const std::string& label = c["label"].get_ref<const std::string&>();
    // A label without a column in the frame is passed over.
    const auto pos = df.find(label);
    if (pos && df.column_at(*pos).has_nulls()) df.set_column_at(*pos, df.column_at(*pos).fillna(frame::Scalar::of_int(0)));
  }
  return df;
}

}  // namespace

// Returns the merged column filters and overwrites `drill` with the merged drill filters, so
// callers must run this before they build a query from either. Both start from the chart's base
// filters, not from the result of an earlier measure, so one measure's filters do not leak into
// the next.
Json combine_measure_filters(const MetricSqlBuild& b, const Json& config, Json& drill) {
  const RuntimeFilters own = _metric_spec_runtime_filters(Json::object({{"filters", config["filters"]}}));
  drill = merge_runtime_drill_filters(b.base_drill_filters, own);
  return merge_runtime_filters(b.base_filters, own);
}

namespace {

// Text categories in the reader's language order ("Çanakkale" before "Denizli" in Turkish);
// missing ones stay last.
frame::Frame in_reader_order(frame::Frame work, const std::string& x_alias) {
  const frame::Column& x = work.column(x_alias);
  if (x.type() != frame::Type::string || work.num_rows() < 2) return work;
  // Turkish is used both when no language provider is installed and when the provider has no
  // language to give.
  const std::string lang =
      foundation::session_lang_provider ? foundation::session_lang_provider().value_or("tr") : std::string("tr");
  const text::Collation collation(lang);
  // Row numbers are sorted instead of rows, and `x` still refers into `work`, so the frame must
  // stay unchanged until take applies the finished order.
  std::vector<std::int64_t> order(work.num_rows());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::int64_t>(i);
  std::stable_sort(order.begin(), order.end(), [&](std::int64_t a, std::int64_t b) {
    const bool na = x.is_null(static_cast<std::size_t>(a)), nb = x.is_null(static_cast<std::size_t>(b));
    // A present value goes before a missing one, and two missing ones compare as equal, which
    // keeps the ordering valid for the sort and leaves their relative order alone.
    if (na || nb) return !na && nb;
    return collation.less(x.str(static_cast<std::size_t>(a)), x.str(static_cast<std::size_t>(b)));
  });
  return work.take(order).reset_index(true);
}

}  // namespace

// Needs at least one config, with labels distinct from each other and from the dimension's alias,
// because they become columns of one frame. A failing base query is printed under `path` and gives
// nullopt, while a failure in a later per-measure query passes to the caller.
std::optional<frame::Frame> measures_by_category(const MetricSqlBuild& b, const Json& configs,
                                                 const QueryDimension& dim, bool may_rank, std::string_view path) {
  const std::string x_alias = py::str(field(dim, "alias"));
  // The first measure with a top N decides the ranking, and the limits of later measures are
  // ignored. The first config is only a stand-by whose null limit leaves the chart unranked.
  const Json* rank = &configs.front();
  for (const Json& c : configs) {
    if (!c["top_n"].is_null()) {
      rank = &c;
      break;
    }
  }
  const Json& rank_limit = (*rank)["top_n"];
  const bool ranked = may_rank && !rank_limit.is_null();
  const bool rank_asc = (*rank)["sort_direction"] == "asc";
  const Json dims = Json::array({dim});

  // The categories come from the chart's own filters only: a measure's filters narrow that
  // measure's values, never the list of categories.
  frame::Frame base;
  try {
    // The store orders and cuts the list in one query, so only the chosen categories come back.
    // With a limit of 5 and "desc", these are the five highest values under the base filters.
    if (ranked) {
      base = store::get_grouped_metrics_dataframe(
          b.table(), {.dimensions = dims,
                      .metrics = Json::array({metric_of(*rank, "__rank__")}),
                      .filters = b.base_filters,
                      .drill_filters = b.base_drill_filters,
                      .order_by = Json::array({{{"key", "__rank__"}, {"direction", rank_asc ? "ASC" : "DESC"}}}),
                      .limit = rank_limit});
    } else {
      // The count is there to give the grouped query a metric. Its column is dropped below, where
      // only the category column is selected.
      base = store::get_grouped_metrics_dataframe(
          b.table(), {.dimensions = dims,
                      .metrics = Json::array({{{"column", "__count__"}, {"agg", "count"}, {"alias", "__cnt__"}}}),
                      .filters = b.base_filters,
                      .drill_filters = b.base_drill_filters,
                      .order_by = Json::array({{{"key", x_alias}, {"direction", "ASC"}}}),
                      .limit = nullptr});
    }
  } catch (const std::exception&) {
    log::print("[ChartSQL] " + std::string(path) + " base query failed: " + foundation::failure_message(std::current_exception()));
    return std::nullopt;
  }
  // Categories must be unique, since a repeated one would repeat its rows in every join below. An
  // empty answer becomes a frame with the category column and no rows, so the measure columns can
  // still be added.
  frame::Frame work = base.num_rows() == 0 || !base.has_column(x_alias)
                          ? frame::Frame::from_columns({{x_alias, frame::Column::strings({})}})
                          : frame::drop_duplicates(base.select({x_alias}), {x_alias}).reset_index(true);
  if (!ranked) work = frame::sort_values(work, {{x_alias, true}}).reset_index(true);

  for (const Json& c : configs) {
    const std::string& label = c["label"].get_ref<const std::string&>();
    Json drill;
    const Json filters = combine_measure_filters(b, c, drill);
    // No order or limit is set here: the rows are matched by category, and a limit could cut off
    // categories that the base list kept.
    const frame::Frame answer = store::get_grouped_metrics_dataframe(
        b.table(), {.dimensions = dims,
                    .metrics = Json::array({metric_of(c, label)}),
                    .filters = filters,
                    .drill_filters = drill,
                    .order_by = nullptr,
                    .limit = nullptr});
    if (answer.num_rows() > 0 && answer.has_column(label) && answer.has_column(x_alias)) {
      // The left join keeps the base list in charge. Categories found only in this answer are
      // dropped, such as those beyond the top N, and a category without a value here gets a null
      // that is filled with 0 at the end.
      work = frame::merge(work, answer.select({x_alias, label}), {x_alias}, frame::MergeHow::left);
    } else {
      // An empty answer still needs its column, because callers hand every label to the renderer
      // as a value series.
      work.set_column(label, frame::Column::full(frame::Scalar::of_int(0), work.num_rows()));
    }
  }

  const std::string& rank_label = (*rank)["label"].get_ref<const std::string&>();
  // The ranked measure's column now holds values under its own filters, which can differ from
  // those that picked the categories, so the rows are sorted again.
  if (ranked && work.has_column(rank_label)) {
    work = frame::sort_values(work, {{rank_label, rank_asc}}).reset_index(true);
  } else {
    work = frame::sort_values(work, {{x_alias, true}}).reset_index(true);
    // The plain sort settles numbers and dates, which in_reader_order returns as they are. For
    // text, the stable sort keeps the plain order among names the collation treats as equal.
    work = in_reader_order(std::move(work), x_alias);
  }
  // Only the measures' gaps are 0; a category the store holds as null stays null.
  work = fill_value_columns(std::move(work), configs);

  return work;
}

}  // namespace vx::charts
