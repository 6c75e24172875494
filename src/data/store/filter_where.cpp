// A request's dashboard filters and drill-down filters as one WHERE clause with bound values.
// Lenient on purpose: one filter set serves every chart of a dashboard, so a filter on a column
// the table lacks, or without a value, is dropped without a word.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "data/store/query_building.h"
#include "data/store/table_reference.h"
#include "platform/json/members.h"
#include "platform/py/errors.h"
#include "platform/py/numbers.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/py/utf8.h"

namespace vx::store {
namespace {

using json::Json;

// A condition and its bound values. Params holds one value per "?" in sql, from left to right;
// code that joins predicates has to append both in the same order, or values bind to the wrong
// placeholder.
struct Predicate {
  std::string sql;
  std::vector<sql::Value> params;
};

// Moves i past one whole code point, whether or not it is a digit. Decoding is needed because
// decimal digits outside ASCII count too and take several bytes.
bool is_decimal_digit(std::string_view s, std::size_t& i) {
  if (i >= s.size()) return false;
  const std::size_t start = i;
  py::decode_utf8(s, i);
  return py::isdecimal(s.substr(start, i - start));
}

// "^\d{4}-\d{2}-\d{2}": the start of the text, anything may follow.
bool looks_like_date(std::string_view s) {
  std::size_t i = 0;
  for (int group : {4, 2, 2}) {
    // A hyphen comes before each group but the first. "2024-03-05T10:00" passes, while "2024-3-5"
    // fails because the second group meets "-" where its second digit should be.
    if (group != 4) {
      if (i >= s.size() || s[i] != '-') return false;
      ++i;
    }
    for (int k = 0; k < group; ++k)
      if (!is_decimal_digit(s, i)) return false;
  }
  return true;
}

// "^(19|20)\d{2}$" over the whole (already trimmed) text.
bool is_plain_year(std::string_view s) {
  if (s.size() < 4 || !(s.starts_with("19") || s.starts_with("20"))) return false;
  // The two leading ASCII characters are already checked, so reading starts at the third.
  std::size_t i = 2;
  for (int k = 0; k < 2; ++k)
    if (!is_decimal_digit(s, i)) return false;
  // Text left over after the fourth digit rejects the value: "2003" passes, "20035" does not.
  return i == s.size();
}

// The value read as a finite double, as Python's float() reads text.
std::optional<double> finite_number(std::string_view s) {
  try {
    const double d = py::parse_float(s);
    // Python's float() also reads "nan" and "inf"; these are turned away here, so no such bound
    // reaches a comparison.
    if (std::isfinite(d)) return d;
  } catch (const py::Error&) {
  }
  return std::nullopt;
}

bool is_comparison(std::string_view op) { return op == ">" || op == "<" || op == ">=" || op == "<="; }

// Turns a quarter label into the bare number that EXTRACT yields: "Q3" becomes "3".
std::string without_q(std::string_view v) {
  std::string out;
  for (char ch : v)
    if (ch != 'Q' && ch != 'q') out.push_back(ch);
  return out;
}

// Code points of the value once its single quotes are doubled, as a quoted literal would hold.
std::size_t literal_length(std::string_view v) {
  // A lone "5" counts 1 and "2024-03-05" counts 10, while a single quote counts 2. drill_filter
  // uses this length to tell a day of the month from a full date.
  return py::len_code_points(v) + static_cast<std::size_t>(std::count(v.begin(), v.end(), '\''));
}

using json::member;
using json::member_or_null;

// Builds the predicates of one filter column; {c} is the quoted stored column.
class ColumnPredicates {
 public:
  explicit ColumnPredicates(std::string quoted) : c_(std::move(quoted)) {}

  const std::string& quoted() const { return c_; }
  // The column side of the text comparisons: cast to text, trimmed and lowered, so that outer
  // blanks and case in the stored cell do not matter.
  std::string lc() const { return "LOWER(TRIM(CAST(" + c_ + " AS VARCHAR)))"; }
  std::string ts() const { return _coerce_timestamp_sql(c_); }

  // The trimmed pair also trims the bound value. The plain pair below does not, so a value with
  // outer blanks cannot match there. A NULL cell satisfies neither = nor !=, as SQL yields NULL
  // for both.
  Predicate text_equals_trimmed(const std::string& v) const { return {lc() + " = LOWER(TRIM(?))", {v}}; }
  Predicate text_differs_trimmed(const std::string& v) const { return {lc() + " != LOWER(TRIM(?))", {v}}; }
  Predicate text_equals(const std::string& v) const { return {lc() + " = LOWER(?)", {v}}; }
  Predicate text_differs(const std::string& v) const { return {lc() + " != LOWER(?)", {v}}; }

  // Number compare when the value reads as a finite number, date compare when it starts like a
  // date, else nothing.
  std::optional<Predicate> compare(std::string_view op, const std::string& v) const {
    // The operator is pasted into the SQL text, so callers first check it with is_comparison; the
    // value itself is bound. "10.5" compares as the number 10.5, "2024-03-01" fails as a number
    // and compares as a timestamp. TRY_CAST gives NULL for unreadable cells, which drops those
    // rows.
    if (auto n = finite_number(v)) return Predicate{"TRY_CAST(" + c_ + " AS DOUBLE) " + std::string(op) + " ?", {*n}};
    if (looks_like_date(v)) return Predicate{ts() + " " + std::string(op) + " TRY_CAST(? AS TIMESTAMP)", {v}};
    return std::nullopt;
  }

  // Time grains read through the lenient timestamp coercion, so a label the store produced
  // selects its rows and unreadable cells simply do not match.
  std::optional<Predicate> grain(std::string_view op, const std::string& v) const {
    if (op == "year") return Predicate{"CAST(EXTRACT(YEAR FROM " + ts() + ") AS VARCHAR) = ?", {v}};
    // The year and quarter numbers are compared as text. Here the value loses its Q, while
    // year-quarter below keeps it, because that expression builds labels such as "2003Q1".
    if (op == "quarter") return Predicate{"CAST(EXTRACT(QUARTER FROM " + ts() + ") AS VARCHAR) = ?", {without_q(v)}};
    if (op == "month") return Predicate{"LPAD(CAST(EXTRACT(MONTH FROM " + ts() + ") AS VARCHAR), 2, '0') = ?", {v}};
    if (op == "year-quarter")
      return Predicate{"CONCAT(CAST(EXTRACT(YEAR FROM " + ts() + ") AS VARCHAR), 'Q', CAST(EXTRACT(QUARTER FROM " +
                           ts() + ") AS VARCHAR)) = ?",
                       {v}};
    if (op == "year-month") return Predicate{"strftime(" + ts() + ", '%Y-%m') = ?", {v}};
    if (op == "date") return Predicate{"strftime(" + ts() + ", '%Y-%m-%d') = ?", {v}};
    if (op == "first_letter") return Predicate{"UPPER(SUBSTRING(CAST(" + c_ + " AS VARCHAR), 1, 1)) = UPPER(?)", {v}};
    if (op == "first_2") return Predicate{"UPPER(SUBSTRING(CAST(" + c_ + " AS VARCHAR), 1, 2)) = UPPER(?)", {v}};
    // An unknown grain yields nothing, which lets grain_value fall back to a text comparison.
    return std::nullopt;
  }

  // The label has two digits, so the fifth of a month is "05".
  Predicate day_of_month(const std::string& v) const {
    return {"LPAD(CAST(EXTRACT(DAY FROM " + ts() + ") AS VARCHAR), 2, '0') = ?", {v}};
  }

  // The year is bound twice, once per placeholder. A text cell "2003" matches the first half, a
  // date such as 2003-05-01 the second. The outer parentheses keep the OR together when the clause
  // is joined with others.
  Predicate year_or_text(const std::string& v) const {
    return {"(" + lc() + " = ? OR TRY_CAST(EXTRACT(YEAR FROM TRY_CAST(" + c_ + " AS TIMESTAMP)) AS VARCHAR) = ?)",
            {v, v}};
  }

  // Both sides lowered by the store, so that "İ" in a list matches a stored "İ".
  Predicate in_list(const std::vector<std::string>& items, bool negate) const {
    // An empty list would give "IN ()", which is not valid SQL, so the caller drops the filter
    // before it gets here.
    Predicate p{lc() + (negate ? " NOT IN (" : " IN ("), {}};
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) p.sql += ", ";
      p.sql += "LOWER(?)";
      p.params.emplace_back(items[i]);
    }
    p.sql += ")";
    return p;
  }

 private:
  std::string c_;
};

// Collects clauses and their values in step. Both filter methods append through add(), and
// result() then joins the clauses with AND, so the values must stay in the order of the clauses.
class WhereBuilder {
 public:
  WhereBuilder(std::span<const std::string> valid_cols, const std::map<std::string, std::string>& col_map,
               const std::map<std::string, std::string>* col_types)
      : valid_cols_(valid_cols), col_map_(col_map), col_types_(col_types) {}

  void dashboard_filters(const Json& filters) {
    if (!py::truthy(filters)) return;
    // A filter set of the wrong shape is an error of the request and throws, unlike a filter on an
    // unknown column, which is skipped.
    if (!filters.is_object()) throw std::invalid_argument("filters must be a mapping of column names to values");
    for (const auto& [key, value] : filters.items()) {
      const std::string col_lower = py::lower(key);
      // Emptiness follows Python's truth rule, so an empty text or an empty list drops the
      // column's filter.
      if (!py::truthy(value) || !has(col_lower)) continue;
      const ColumnPredicates col(quoted(col_lower));
      std::vector<Predicate> current;
      // An object item carries its own operator; any other item is a plain value. An item that
      // yields no predicate drops out of the list without affecting its neighbours.
      auto add_item = [&](const Json& item) {
        auto p = item.is_object() ? condition_item(col, item) : plain_item(col, col_lower, item);
        if (p) current.push_back(std::move(*p));
      };
      if (value.is_array())
        for (const Json& item : value) add_item(item);
      else
        add_item(value);
      // When no item gave a predicate, the column adds no clause; an empty group "()" would break
      // the statement.
      if (current.empty()) continue;
      if (current.size() == 1) {
        add(std::move(current.front()));
        continue;
      }
      // Several items of one column are alternatives. ["A", "B"] on region becomes "(... OR ...)"
      // with A and B bound in that order. The parentheses are required because AND binds tighter
      // than OR in the joined clause.
      Predicate group{"(", {}};
      for (std::size_t i = 0; i < current.size(); ++i) {
        if (i) group.sql += " OR ";
        group.sql += current[i].sql;
        for (auto& v : current[i].params) group.params.push_back(std::move(v));
      }
      group.sql += ")";
      add(std::move(group));
    }
  }

  // Each drill-down filter becomes a clause of its own, so two on the same column must both hold,
  // whereas the items of one dashboard filter are alternatives.
  void drill_filters(const Json& drill_filters) {
    if (!py::truthy(drill_filters)) return;
    if (!drill_filters.is_array()) throw std::invalid_argument("drill_filters must be a list of mappings");
    for (const Json& drill : drill_filters) {
      if (!drill.is_object()) throw std::invalid_argument("a drill-down filter must be a mapping");
      if (auto p = drill_filter(drill)) add(std::move(*p));
    }
  }

  // Moves the values out, hence callable just on an expiring builder. Without clauses the SQL is
  // empty and has no WHERE, so the text can be appended to a query as it is.
  SqlStatement result() && {
    SqlStatement out;
    if (clauses_.empty()) return out;
    out.sql = " WHERE ";
    for (std::size_t i = 0; i < clauses_.size(); ++i) {
      if (i) out.sql += " AND ";
      out.sql += clauses_[i];
    }
    out.params = std::move(params_);
    return out;
  }

 private:
  bool has(const std::string& lower) const {
    return std::find(valid_cols_.begin(), valid_cols_.end(), lower) != valid_cols_.end();
  }
  // Uses the stored spelling of the column, or the lower-cased name when the map has none.
  std::string quoted(const std::string& lower) const {
    auto it = col_map_.find(lower);
    return quote_identifier(it != col_map_.end() ? it->second : lower);
  }
  std::optional<std::string> std_expr_for_time_op(const Json& op) const {
    return _standardized_dimension_expr(op, valid_cols_, col_map_);
  }
  bool is_date_column(const std::string& col_lower) const {
    // Without type information each column counts as a possible date column, so a plain year is
    // also tried as the year of a date. Once types are known, a column missing from them does not
    // count.
    if (!col_types_ || col_types_->empty()) return true;
    auto it = col_types_->find(col_lower);
    if (it == col_types_->end()) return false;
    const std::string& t = it->second;
    // A substring test, so that "TIMESTAMP WITH TIME ZONE" counts as well. The types must be in
    // upper case.
    return t.find("DATE") != std::string::npos || t.find("TIME") != std::string::npos;
  }
  void add(Predicate p) {
    clauses_.push_back(std::move(p.sql));
    for (auto& v : p.params) params_.push_back(std::move(v));
  }
  static std::optional<Predicate> relative(const ColumnPredicates& col, const std::string& v) {
    // The relative-date clause is complete in itself and binds no value.
    if (auto clause = _relative_date_clause(col.quoted(), v)) return Predicate{std::move(*clause), {}};
    return std::nullopt;
  }

  // {"operator": ..., "value": ...}
  std::optional<Predicate> condition_item(const ColumnPredicates& col, const Json& item) const {
    const Json* op_value = member(item, "operator");
    // A missing or empty operator means equality.
    const std::string op = op_value && py::truthy(*op_value) ? py::strip(_value_text(*op_value)) : "=";
    const Json* raw = member(item, "value");
    if (!raw || raw->is_null()) return std::nullopt;
    const std::string v = py::strip(_value_text(*raw));
    if (v.empty()) return std::nullopt;
    // Relative-date words are tried first. A value that is not one goes on to the rules below,
    // where "=", "date" and any unlisted operator end as a trimmed text comparison.
    if (op == "=" || op == "date")
      if (auto p = relative(col, v)) return p;
    if (op == "!=") return col.text_differs_trimmed(v);
    if (is_comparison(op)) return col.compare(op, v);
    return col.text_equals_trimmed(v);
  }

  // A plain value: a relative-date word, an "OP:<grain>|<value>", a year, or a text.
  std::optional<Predicate> plain_item(const ColumnPredicates& col, const std::string& col_lower,
                                      const Json& item) const {
    const std::string v = py::strip(_value_text(item));
    if (auto p = relative(col, v)) return p;
    if (v.starts_with("OP:"))
      if (auto p = grain_value(col, v)) return p;
    // The date test keeps a year on a column known to be no date column as a plain text
    // comparison.
    if (is_plain_year(v) && is_date_column(col_lower)) return col.year_or_text(v);
    return col.text_equals_trimmed(v);
  }

  std::optional<Predicate> grain_value(const ColumnPredicates& col, const std::string& v) const {
    const auto parts = py::split(v, "|");
    // Without a "|" there is no value, and plain_item goes on with the whole text.
    if (parts.size() < 2) return std::nullopt;
    // Drops the "OP:" prefix. The caller has checked it, and it holds no "|", so the first part
    // has at least three characters.
    const std::string op = parts[0].substr(3);
    std::string value = parts[1];
    // A "|" inside the value is put back: "OP:first_2|a|b" gives the value "a|b".
    for (std::size_t i = 2; i < parts.size(); ++i) value += "|" + parts[i];
    // The standardised column comes first, as it does when _dimension_sql_expression builds the
    // labels, so both sides use the same expression where the table has one.
    if (auto e = std_expr_for_time_op(op)) return Predicate{*e + " = ?", {value}};
    if (auto p = col.grain(op, value)) return p;
    return col.text_equals(value);
  }

  std::optional<Predicate> drill_filter(const Json& drill) const {
    const std::string col_lower = py::lower(_value_text(member_or_null(drill, "col")));
    if (!has(col_lower)) return std::nullopt;
    const ColumnPredicates col(quoted(col_lower));
    const std::string v = py::strip(_value_text(member_or_null(drill, "val")));
    const Json op_value = member_or_null(drill, "op");
    // Compared exactly: only a text operation names a rule.
    const std::string op = op_value.is_string() ? op_value.get<std::string>() : std::string();
    const bool has_op = op_value.is_string();
    const Json* values = member(drill, "values");
    // A "values" member that is not a list counts as absent; "in" and "not_in" then end at the
    // text comparison with "val".
    if (values && !values->is_array()) values = nullptr;

    const auto e = std_expr_for_time_op(op_value);
    // A relative-date word counts just for "date" and "="; with another operation the same text is
    // compared as it stands.
    if (auto p = relative(col, v); p && has_op && (op == "date" || op == "="))
      return p;
    if (e) return Predicate{*e + " = ?", {v}};
    if (has_op) {
      if (op == "year" || op == "quarter" || op == "month" || op == "year-quarter" || op == "year-month")
        return col.grain(op, v);
      // A drill to "date" may carry a day label or a full date. "05" has length 2 and is matched
      // with the day of the month, "2024-03-05" with the whole date. The dereference relies on
      // grain() having a rule for "date".
      if (op == "date") return literal_length(v) <= 2 ? col.day_of_month(v) : *col.grain(op, v);
      if (op == "first_letter" || op == "first_2") return col.grain(op, v);
      if ((op == "in" || op == "not_in") && values && !values->empty()) {
        std::vector<std::string> items;
        for (const Json& item : *values)
          if (std::string t = py::strip(_value_text(item)); !t.empty()) items.push_back(std::move(t));
        // A list of blanks drops the filter altogether, for "not_in" as for "in".
        if (items.empty()) return std::nullopt;
        return col.in_list(items, op == "not_in");
      }
      if (op == "!=") return col.text_differs(v);
      if (is_comparison(op)) return col.compare(op, v);
    }
    return col.text_equals(v);
  }

  // The columns, names and types are borrowed from the caller and must outlive the builder.
  std::span<const std::string> valid_cols_;
  const std::map<std::string, std::string>& col_map_;
  const std::map<std::string, std::string>* col_types_;
  std::vector<std::string> clauses_;
  std::vector<sql::Value> params_;
};

}  // namespace

SqlStatement _build_filter_where_clause(std::span<const std::string> valid_cols,
                                        const std::map<std::string, std::string>& col_map, const Json& filters,
                                        const Json& drill_filters, const std::map<std::string, std::string>* col_types) {
  WhereBuilder builder(valid_cols, col_map, col_types);
  // Dashboard clauses come before drill-down clauses, and their bound values follow the same
  // order.
  builder.dashboard_filters(filters);
  builder.drill_filters(drill_filters);
  return std::move(builder).result();
}

SqlStatement _build_filter_where_clause(const ColumnMetadata& meta, const Json& filters, const Json& drill_filters) {
  return _build_filter_where_clause(meta.valid_cols, meta.col_map, filters, drill_filters, &meta.col_types);
}

}  // namespace vx::store
