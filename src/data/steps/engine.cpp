// The step list runner and the dispatch with its calculation, sort, drop, plug-in, code and
// language branches (the filter branch is in filter.cpp).
#include "data/steps/engine.h"

#include "data/plugins/plugins.h"
#include "data/steps/filter.h"
#include "data/transform/dsl_eval.h"
#include "data/transform/dsl_execute.h"
#include "data/transform/dsl_expr_parser.h"
#include "platform/frame/errors.h"
#include "platform/frame/sort.h"
#include "platform/py/errors.h"
#include "platform/py/str.h"
#include "platform/py/type_name.h"
#include "platform/py/unicode.h"
#include "platform/pybridge/bridge.h"
#include "platform/text/regex.h"

#include <cmath>
#include <exception>

namespace vx::steps {
namespace {

using frame::Column;
using frame::Frame;

// params.get(key) of a mapping; a list or other value fails as Python's attribute error does.
const Json* param(const Json& params, std::string_view key) {
  if (!params.is_object()) throw py::Error("'" + std::string(py::type_name(params)) + "' object has no attribute 'get'");
  auto it = params.find(key);
  return it == params.end() ? nullptr : &*it;
}

std::string type_text(const Json* type) { return type ? py::str(*type) : "None"; }

Frame calc_step(Frame df, const Json& params) {
  const Json* col_name = param(params, "col_name");
  const Json* formula = param(params, "formula");
  if (!formula || !formula->is_string())
    throw py::TypeError("expected string or bytes-like object, got '" + std::string(formula ? py::type_name(*formula) : "NoneType") + "'");
  if (!col_name || col_name->is_null()) throw py::ValueError("the calculated column has no name (col_name)");
  const std::string name = py::str(*col_name);
  if (name.empty()) throw py::ValueError("the calculated column has no name (col_name)");
  static const text::Regex subscript(R"(df\[['"]([^'"]+)['"]\])");
  const std::string cleaned = subscript.sub("\\1", formula->get<std::string>());
  transform::ExpressionParser parser(cleaned);
  const transform::Expr expr = parser.parse_full_expr();
  Column result = transform::_ensure_series(df, transform::evaluate_expr(df, expr));
  if (result.type() == frame::Type::float64) {
    const std::vector<double>& v = result.floats();
    if (std::any_of(v.begin(), v.end(), [](double x) { return std::isinf(x); })) {
      std::vector<double> fixed(v);
      for (double& x : fixed)
        if (std::isinf(x)) x = std::nan("");
      result = Column::float64(std::move(fixed));
    }
  }
  df.set_column(name, std::move(result));

  const Json* insert_after = param(params, "insert_after");
  const Json* position = param(params, "insert_position");
  if (insert_after && py::truthy(*insert_after) && df.has_column(name)) {
    const std::string target = get_real_column_name(df, *insert_after);
    if (!df.has_column(target)) return df;
    std::vector<std::string> cols = df.columns();
    cols.erase(std::find(cols.begin(), cols.end(), name));
    auto t = std::find(cols.begin(), cols.end(), target);
    if (t == cols.end()) throw py::ValueError("'" + target + "' is not in list");
    const bool before = position && position->is_string() && position->get<std::string>() == "before";
    cols.insert(before ? t : t + 1, name);
    df = df.select(cols);
  }
  return df;
}

Frame sort_step(const Frame& df, const Json& params) {
  const Json* col = param(params, "col");
  const std::string name = get_real_column_name(df, col ? *col : Json(nullptr));
  const Json* asc = param(params, "asc");
  bool ascending = true;
  if (asc) {
    if (asc->is_boolean()) ascending = asc->get<bool>();
    else if (asc->is_number_integer()) ascending = asc->get<std::int64_t>() != 0;
    else
      throw py::ValueError("For argument \"ascending\" expected type bool, received type " +
                           std::string(py::type_name(*asc)) + ".");
  }
  if (!df.has_column(name)) throw frame::missing_column(name);
  return frame::sort_values(df, {{name, ascending}}, frame::NaPosition::last);
}

Frame drop_step(const Frame& df, const Json& params) {
  const Json* col = param(params, "col");
  const std::string name = get_real_column_name(df, col ? *col : Json(nullptr));
  if (!df.has_column(name)) return df;
  return df.drop({name});
}

Frame plugin_step(const Frame& df, const Json& params) {
  const Json* id = param(params, "plugin_id");
  const Json* given = param(params, "plugin_params");
  Json plugin_params = Json::object();
  if (given) {
    if (!given->is_object()) throw py::TypeError("plugin_params must be a mapping, not " + py::repr(*given));
    plugin_params = *given;
  }
  const Json plugin_id = id ? *id : Json(nullptr);
  for (const plugins::PluginInfo& info : plugins::get_plugins()) {
    if (!plugin_id.is_string() || info.id() != plugin_id.get<std::string>()) continue;
    const Json& defs = info.record["params"];
    if (defs.is_array()) {
      for (const Json& def : defs) {
        Json key = def.value("id", Json(nullptr));
        if (!py::truthy(key)) key = def.value("name", Json(nullptr));
        if (!py::truthy(key)) continue;
        const bool column_select = def.value("type", Json(nullptr)) == Json("column_select");
        bool is_col = column_select;
        if (!is_col) {
          if (!key.is_string()) throw py::Error("'" + std::string(py::type_name(key)) + "' object has no attribute 'lower'");
          is_col = py::lower(key.get<std::string>()).find("col") != std::string::npos;
        }
        const std::string k = py::str(key);
        if (is_col && plugin_params.contains(k) && py::truthy(plugin_params[k]))
          plugin_params[k] = normalize_label(py::str(plugin_params[k]));
      }
    }
    break;
  }
  return plugins::run_plugin(plugin_id, df, plugin_params);
}

Frame python_step(const Frame& df, const Json& params) {
  const Json* code = param(params, "code");
  if (!code || !code->is_string()) throw py::TypeError("exec() arg 1 must be a string, bytes or code object");
  std::optional<Frame> out = pybridge::run_python_step(df, code->get<std::string>());
  return out ? std::move(*out) : df;
}

Frame dsl_step(const Frame& df, const Json& params) {
  std::string script;
  const Json* code = param(params, "code");
  const Json* alt = param(params, "script");
  if (code && py::truthy(*code)) script = py::str(*code);
  else if (alt && py::truthy(*alt)) script = py::str(*alt);
  return transform::execute_dsl(df, script);
}

}  // namespace

Frame apply_transformation(Frame df, const Json& step) {
  const Json* type = nullptr;
  try {
    if (!step.is_object()) throw py::Error("'" + std::string(py::type_name(step)) + "' object has no attribute 'get'");
    if (auto it = step.find("type"); it != step.end()) type = &*it;
    const Json params = step.contains("params") ? step["params"] : Json::object();
    if (!type || !type->is_string()) return df;
    const std::string& t = type->get_ref<const std::string&>();
    if (t == "calc") return calc_step(std::move(df), params);
    if (t == "filter") return filter_step(df, params);
    if (t == "sort") return sort_step(df, params);
    if (t == "drop") return drop_step(df, params);
    if (t == "plugin") return plugin_step(df, params);
    if (t == "python") return python_step(df, params);
    if (t == "dsl") return dsl_step(df, params);
    return df;
  } catch (const pybridge::InterpreterExit&) {
    throw;
  } catch (const std::exception& e) {
    std::throw_with_nested(StepError(type_text(type), e.what()));
  }
}

namespace {

// Whether a DSLParseError is among the failures nested in `e`, at any depth.
bool parse_failure_inside(const std::exception& e) {
  try {
    std::rethrow_if_nested(e);
  } catch (const transform::DSLParseError&) {
    return true;
  } catch (const std::exception& inner) {
    return parse_failure_inside(inner);
  } catch (...) {
  }
  return false;
}

}  // namespace

bool script_does_not_parse(const StepError& e) { return parse_failure_inside(e); }

Frame process_steps(const Frame& source_df, const Json& steps) {
  if (!steps.is_array()) throw py::TypeError("'" + std::string(py::type_name(steps)) + "' object is not iterable");
  std::vector<std::pair<std::string, std::string>> col_map;
  std::vector<std::string> labels;
  labels.reserve(source_df.num_columns());
  for (const std::string& label : source_df.columns()) {
    std::string n = normalize_label(label);
    if (std::none_of(col_map.begin(), col_map.end(), [&](const auto& p) { return p.first == label; }))
      col_map.emplace_back(label, n);
    labels.push_back(std::move(n));
  }
  Frame df = source_df.with_names(std::move(labels));
  for (const Json& step : steps) {
    Json copy = step;
    if (copy.is_object() && copy.contains("params")) {
      Json& params = copy["params"];
      if (params.is_null() || params.is_number() || params.is_string() || params.is_boolean())
        throw py::TypeError("the step's params are not a mapping: " + py::repr(params));
      if (params.is_object()) {
        if (params.contains("col")) params["col"] = normalize_label(py::str(params["col"]));
        if (!copy.contains("type")) throw frame::KeyError("'type'");
        if (copy["type"] == Json("calc") && params.contains("formula")) {
          Json& formula = params["formula"];
          if (formula.is_string()) {
            formula = rewrite_formula(formula.get<std::string>(), col_map);
          } else if (std::any_of(col_map.begin(), col_map.end(), [](const auto& p) { return p.first != p.second; })) {
            throw py::TypeError("expected string or bytes-like object, got '" + std::string(py::type_name(formula)) + "'");
          }
          if (params.contains("col_name")) params["col_name"] = normalize_label(py::str(params["col_name"]));
        }
      } else if (!copy.contains("type")) {
        throw frame::KeyError("'type'");
      }
    }
    df = apply_transformation(std::move(df), copy);
    if (copy.is_object() && !copy.contains("type")) throw frame::KeyError("'type'");
  }
  return df;
}

}  // namespace vx::steps
