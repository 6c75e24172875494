// Script runner and group statement of the transformation language (see dsl_execute.h).
#include "data/transform/dsl_execute.h"

#include "data/transform/dsl_eval.h"
#include "data/transform/dsl_lexer.h"
#include "data/transform/dsl_parser.h"
#include "data/transform/dsl_util.h"
#include "platform/frame/sort.h"
#include "platform/py/errors.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"

#include <cmath>
#include <exception>
#include <span>

namespace vx::transform {

using vx::frame::AggFunc;
using vx::frame::GroupBy;

namespace {

bool unique_names(const Frame& df) {
  const auto& names = df.columns();
  for (std::size_t i = 0; i < names.size(); ++i)
    for (std::size_t j = i + 1; j < names.size(); ++j)
      if (names[i] == names[j]) return false;
  return true;
}

// df[name] = value: replaces the column of that name in place, or appends it; a single value
// goes on every row.
void store(Frame& df, const std::string& name, EvalValue&& value) {
  // A column of the frame itself under a new name shares its cells instead of copying them.
  if (const auto* p = std::get_if<std::shared_ptr<const Column>>(&value); p && !df.has_column(name) && unique_names(df)) {
    for (std::size_t j = 0; j < df.num_columns(); ++j) {
      if (df.column_ptr(j) != *p) continue;
      std::vector<std::string> picked = df.columns(), names = df.columns();
      picked.push_back(names[j]);
      names.push_back(name);
      df = df.select(picked).with_names(std::move(names));
      return;
    }
  }
  if (is_column(value)) {
    df.set_column(name, take_column(std::move(value)));
  } else {
    df.set_column(name, full_column(single(value), df.num_rows()));
  }
}

Frame group(const Frame& work, const GroupStmt& stmt) {
  Frame source = work;
  std::vector<std::string> labels, key_names;
  for (std::size_t i = 0; i < stmt.keys.size(); ++i) {
    labels.push_back(_expr_label(stmt.keys[i], "group_" + std::to_string(i + 1)));
    EvalValue v = evaluate_expr(source, stmt.keys[i]);
    key_names.push_back("__group_key_" + std::to_string(i) + "__");
    store(source, key_names.back(), std::move(v));
  }
  // Missing keys form groups of their own; groups in order of first appearance. The groups
  // are formed over one code column of the key tuples.
  std::vector<const Column*> key_columns;
  for (const std::string& k : key_names) key_columns.push_back(&source.column(k));
  const Column codes = Column::int64([&] {
    const vx::frame::Factorized f = tuple_codes(key_columns, source.num_rows());
    return std::vector<std::int64_t>(f.codes.begin(), f.codes.end());
  }());
  const Column* code_column = &codes;
  const GroupBy groups(std::span<const Column* const>(&code_column, 1), {.sort = false, .dropna = false});
  std::vector<std::pair<std::string, Column>> metrics;
  for (const MetricStmt& m : stmt.metrics) {
    Column values = _evaluate_metric(source, groups, m.expr);
    const std::string name = _normalize_name(m.name);
    auto same = std::find_if(metrics.begin(), metrics.end(), [&](const auto& p) { return p.first == name; });
    if (same != metrics.end()) {
      same->second = std::move(values);
    } else {
      metrics.emplace_back(name, std::move(values));
    }
  }
  Frame out = Frame::of_rows(groups.ngroups());
  const auto& first = groups.first_rows();
  for (std::size_t i = 0; i < key_columns.size(); ++i)
    out.insert_column(out.num_columns(), labels[i], key_columns[i]->take(first));
  for (auto& [name, values] : metrics) out.insert_column(out.num_columns(), name, std::move(values));
  return out.reset_index(true);
}

}  // namespace

std::string _expr_label(const Expr& expr, const std::string& fallback) {
  std::string label;
  if (const auto* c = expr.get_if<ColumnRef>()) {
    label = _normalize_name(c->name);
  } else if (const auto* f = expr.get_if<FuncCall>()) {
    std::string joined = f->name;
    for (std::size_t i = 0; i < f->args.size(); ++i)
      joined += "_" + _expr_label(f->args[i], "arg_" + std::to_string(i + 1));
    label = _normalize_name(joined);
  } else if (const auto* w = expr.get_if<WindowExpr>()) {
    label = _normalize_name(w->func.name);
  }
  return label.empty() ? fallback : label;
}

namespace {

// Extremes and sums of general values, as the frame worked them out, with the numbers kept as
// the rows gave them so that a whole number's text never depends on another group: the
// extreme of each group is the value of its first row that equals it (a column of reals only
// when a group has none, as for a column of whole numbers beside a missing value), and a group
// without values sums to 0.0 where the values hold decimal numbers.
Column kept_number_kinds(const Column& values, const GroupBy& groups, AggFunc func, Column out) {
  const std::vector<Json>& cells = values.objects();
  const auto& rows = groups.ordered_rows();
  const auto& offsets = groups.offsets();
  const auto rows_of = [&](std::size_t g) {
    return std::span<const std::int64_t>(rows.data() + offsets[g], rows.data() + offsets[g + 1]);
  };
  if (func == AggFunc::sum) {
    bool decimals = false;
    for (const Json& v : cells) decimals |= v.is_number_float() && !std::isnan(v.get<double>());
    if (!decimals || out.type() != Type::object) return out;
    std::vector<Json> sums(out.objects());
    for (std::size_t g = 0; g < groups.ngroups(); ++g) {
      bool present = false;
      for (std::int64_t r : rows_of(g)) present |= !vx::frame::json_is_missing(cells[static_cast<std::size_t>(r)]);
      if (!present) sums[g] = 0.0;
    }
    return Column::object(std::move(sums));
  }
  if (out.type() != Type::float64 || out.has_nulls()) return out;
  std::vector<Json> picked(groups.ngroups());
  bool whole = false;
  for (std::size_t g = 0; g < picked.size(); ++g) {
    const double extreme = out.floats()[g];
    for (std::int64_t r : rows_of(g)) {
      const Json& v = cells[static_cast<std::size_t>(r)];
      if (v.is_number() && !v.is_boolean() && v.get<double>() == extreme) {
        picked[g] = v;
        break;
      }
    }
    if (picked[g].is_null()) return out;
    whole |= !picked[g].is_number_float();
  }
  return whole ? Column::object(std::move(picked)) : out;
}

}  // namespace

Column _evaluate_metric(Frame& source, const GroupBy& groups, const Expr& expr) {
  const auto* call = expr.get_if<FuncCall>();
  if (!call) throw vx::py::ValueError("Metric expression must be an aggregate function");
  const std::string fn = ascii_lower(call->name);
  if (!contains_name(AGGREGATE_FUNCTIONS, fn))
    throw vx::py::ValueError("Metric requires aggregate function: " + call->name);
  if (fn == "count") {
    // Rows per group, missing values included; the arguments are not looked at.
    const auto& offsets = groups.offsets();
    std::vector<std::int64_t> sizes(groups.ngroups());
    for (std::size_t g = 0; g < sizes.size(); ++g) sizes[g] = offsets[g + 1] - offsets[g];
    return Column::int64(std::move(sizes));
  }
  if (call->args.size() != 1) throw vx::py::ValueError(call->name + " requires 1 argument");
  EvalValue v = evaluate_expr(source, call->args[0]);
  const std::string temp = "__metric_" + fn + "_" + std::to_string(source.num_columns()) + "__";
  store(source, temp, std::move(v));
  const AggFunc func = fn == "sum"   ? AggFunc::sum
                       : fn == "avg" ? AggFunc::mean
                       : fn == "min" ? AggFunc::min
                       : fn == "max" ? AggFunc::max
                                     : AggFunc::nunique;
  const Column& values = source.column(temp);
  if ((func == AggFunc::sum || func == AggFunc::mean) && values.type() == Type::float64) {
    // The frame's compensated sums turn two infinities into NaN (as its reference library
    // does); a sum of the present values is infinite there. Such groups are summed plainly.
    bool infinite = false;
    for (double v : values.floats()) infinite |= std::isinf(v);
    if (infinite) {
      const auto& rows = groups.ordered_rows();
      const auto& offsets = groups.offsets();
      Column out = groups.aggregate(values, func);
      std::vector<double> cells(out.floats());
      for (std::size_t g = 0; g < groups.ngroups(); ++g) {
        double sum = 0;
        std::int64_t count = 0, inf = 0;
        for (std::int64_t r = offsets[g]; r < offsets[g + 1]; ++r) {
          const double v = values.floats()[static_cast<std::size_t>(rows[static_cast<std::size_t>(r)])];
          if (std::isnan(v)) continue;
          inf += std::isinf(v);
          sum += v;
          ++count;
        }
        if (inf > 0) cells[g] = func == AggFunc::sum ? sum : sum / static_cast<double>(count);
      }
      return Column::float64(std::move(cells));
    }
  }
  if (func == AggFunc::sum && values.type() == Type::object) {
    // A sum is a number: truth values count as 1 and 0 (a group of one truth value too).
    bool any = false, stamps = false;
    for (std::size_t i = 0; i < values.size(); ++i) {
      any |= values.objects()[i].is_boolean();
      stamps |= values.is_stamp(i);
    }
    if (any && !stamps) {
      std::vector<Json> cells(values.objects());
      for (Json& v : cells)
        if (v.is_boolean()) v = v.get<bool>() ? 1 : 0;
      const Column numbers = Column::object(std::move(cells));
      return kept_number_kinds(numbers, groups, func, groups.aggregate(numbers, func));
    }
  }
  if (values.type() == Type::object && (func == AggFunc::min || func == AggFunc::max || func == AggFunc::sum))
    return kept_number_kinds(values, groups, func, groups.aggregate(values, func));
  return groups.aggregate(values, func);
}

Frame execute_program(const Frame& df, const Program& program) {
  Frame work = df;
  for (const Statement& statement : program.statements) {
    std::visit(
        Overload{
            [&](const ColumnStmt& s) { store(work, _normalize_name(s.target), evaluate_expr(work, s.expr)); },
            [&](const FilterStmt& s) {
              const EvalValue condition = evaluate_expr(work, s.condition);
              work = work.filter(truth_mask(work, condition));
            },
            [&](const SortStmt& s) {
              std::vector<vx::frame::SortKey> keys;
              std::vector<std::string> temps;
              for (std::size_t i = 0; i < s.items.size(); ++i) {
                temps.push_back("__sort_" + std::to_string(i) + "__");
                store(work, temps.back(), evaluate_expr(work, *s.items[i].expr));
                keys.push_back({temps.back(), s.items[i].ascending});
              }
              const auto order = vx::frame::argsort(work, keys, vx::frame::NaPosition::last);
              // A column the frame already had under a temporary's name goes with it.
              work = work.drop(temps, true).take(order);
            },
            [&](const DropStmt& s) {
              std::vector<std::string> names;
              for (const std::string& c : s.columns) names.push_back(_resolve_column(work, c));
              work = work.drop(names);
            },
            [&](const KeepStmt& s) {
              std::vector<std::string> names;
              for (const std::string& c : s.columns) names.push_back(_resolve_column(work, c));
              work = work.select(names);
            },
            [&](const GroupStmt& s) { work = group(work, s); },
        },
        statement);
  }
  return work.reset_index(true);
}

vx::frame::Frame execute_dsl(const vx::frame::Frame& df, std::optional<std::string_view> script) {
  if (!script || vx::py::strip(*script).empty()) throw vx::py::ValueError("DSL script cannot be empty");
  Program program;
  try {
    program = parse_program(*script);
  } catch (const DSLParseError& e) {
    std::throw_with_nested(vx::py::ValueError("DSL parse error: " + std::string(e.what())));
  }
  try {
    return execute_program(df, program);
  } catch (const std::exception& e) {
    std::throw_with_nested(DSLRuntimeError(e.what()));
  }
}

}  // namespace vx::transform
