/*
 * Turns a subject's card definitions into display entries, each with one computed number.
 * calculate_subject_stats chooses the source: a non-empty card list wins and each card fetches its
 * own data, otherwise the four fixed definitions share one frame whose gaps are filled first. Both
 * ways end in calculate_stat_value, which turns its failures into a printed line and 0.0, so one
 * bad card does not stop the others. The column check and the caption shortener work apart from
 * that path and keep no state.
 */
#include "data/subjects/statistic_cards.h"

#include "app/foundation/directories.h"
#include "data/subjects/subject_reads.h"
#include "platform/frame/stats.h"
#include "platform/json/members.h"
#include "platform/py/numbers.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/text/replace.h"

#include <cmath>

namespace vx::subjects {

namespace {

using json::member_or_null;
using vx::frame::Column;
using vx::frame::Frame;
using vx::frame::Scalar;

void print(const std::string& line) { foundation::print_sink()(line); }

// The text form used in messages: null as "None", a text without quotes, anything else through
// py::str.
std::string shown(const Json& v) { return v.is_null() ? std::string("None") : v.is_string() ? v.get<std::string>() : py::str(v); }

// A non-empty name that is a column of `data`.
const Column* named_column(const Frame& data, const Json& name) {
  // Null stands for a name that is no text, empty or not in the frame. The pointer refers into
  // `data`, so it must not outlive the frame or be kept across a replacement of the column.
  if (!name.is_string() || name.get<std::string>().empty() || !data.has_column(name.get<std::string>())) return nullptr;
  return &data.column(name.get<std::string>());
}

// float() of an aggregate; throws for a text that is no number.
double as_float(const Scalar& s) {
  // A null aggregate becomes NaN rather than 0. A text is parsed, and the exceptions for
  // unreadable texts and other kinds are caught in calculate_stat_value.
  switch (s.kind()) {
    case Scalar::Kind::null: return std::nan("");
    case Scalar::Kind::int64:
    case Scalar::Kind::float64:
    case Scalar::Kind::boolean: return s.to_double();
    case Scalar::Kind::string: return py::parse_float(s.as_string());
    default: throw std::invalid_argument("float() argument must be a string or a real number");
  }
}

double column_sum(const Column& col) { return as_float(vx::frame::sum(col)); }

// The fallback replaces only a missing or null member; an empty text or a 0 in the definition is
// kept.
Json text_or(const Json& def, const char* key, Json fallback) {
  const Json& v = member_or_null(def, key);
  return v.is_null() ? fallback : v;
}

}  // namespace

Json calculate_stat_value(const Frame& data, const Json& operation, const Json& column, const Json& numerator_column,
                          const Json& denominator_column) {
  const std::string op = operation.is_string() ? operation.get<std::string>() : std::string();
  try {
    if (op == "count" && operation.is_string()) return static_cast<std::int64_t>(data.num_rows());
    if (operation.is_string() && (op == "sum" || op == "mean" || op == "max" || op == "min")) {
      const Column* col = named_column(data, column);
      if (!col) return 0.0;
      if (op == "sum") return column_sum(*col);
      if (op == "mean") return vx::frame::mean(*col);
      return as_float(op == "max" ? vx::frame::max(*col) : vx::frame::min(*col));
    }
    if (op == "percentage" && operation.is_string()) {
      // Sums of 30 and 120 give 30 / 120 * 100 = 25.0. With both names given but the denominator
      // column absent, the divisor is 1.0 and the same numerator gives 3000.0. The test d > 0 also
      // turns a zero, negative or NaN divisor into 0.0.
      if (!py::truthy(numerator_column) || !py::truthy(denominator_column)) return 0.0;
      const Column* num = named_column(data, numerator_column);
      const Column* den = named_column(data, denominator_column);
      const double n = num ? column_sum(*num) : 0.0;
      const double d = den ? column_sum(*den) : 1.0;
      return d > 0 ? n / d * 100 : 0.0;
    }
  } catch (const std::exception& e) {
    print("[ERROR] Failed to calculate stat with operation=" + shown(operation) + ", column=" + shown(column) + ": " +
          e.what());
    return 0.0;
  }
  print("[ERROR] Unknown operation: " + shown(operation));
  return 0.0;
}

Json calculate_subject_stats(const Json& subject, Frame* data) {
  const Json& cards = member_or_null(subject, "statistical_cards");
  Json out = Json::array();
  // An empty list, or a value that is no list, falls through to the fixed definitions; a list with
  // cards returns from this block and `stats` is not looked at.
  if (py::truthy(cards) && cards.is_array()) {
    for (const Json& card : cards) {
      const Json& etl_source = member_or_null(card, "etl_source");
      std::optional<Frame> card_data;
      if (py::truthy(etl_source)) {
        try {
          // A subject without an id raises here so that it takes the same path as a failed read:
          // the message is printed and the card still appears, with value 0.
          if (!subject.is_object() || !subject.contains("id")) throw std::invalid_argument("'id'");
          card_data = get_subject_data_with_fallback(subject["id"], etl_source);
        } catch (const std::exception& e) {
          print("Error fetching data for stat card " + shown(member_or_null(card, "title")) + ": " + e.what());
          card_data.reset();
        }
      }
      // Without data the value is the integer 0, whatever the operation; calculate_stat_value is
      // not called.
      const Json value = !card_data || card_data->empty()
                             ? Json(0)
                             : calculate_stat_value(*card_data, member_or_null(card, "operation"),
                                                    member_or_null(card, "etl_field"));
      out.push_back({{"title", text_or(card, "title", "")},
                     {"value", value},
                     {"format", text_or(card, "format", "integer")},
                     {"icon", text_or(card, "icon", "fa-box")}});
    }
    return out;
  }
  const Json& stats = member_or_null(subject, "stats");
  if (!py::truthy(stats)) return out;
  if (!stats.is_object()) throw std::invalid_argument("A subject's stats must be a mapping");
  // Declared outside the branch because `data` may be pointed at it and is used until the end of
  // the function.
  Frame local;
  if (data == nullptr) {
    std::optional<Frame> read = get_subject_data_with_fallback(member_or_null(subject, "id"));
    local = read ? std::move(*read) : Frame();
    data = &local;
  }
  // The gaps are filled before any number is taken, which affects the results: a mean over 10,
  // null, 20 is computed from 10, 0, 20 and gives 10. Columns without nulls are not replaced.
  for (std::size_t i = 0; i < data->num_columns(); ++i) {
    const Column& col = data->column_at(i);
    if (!col.has_nulls()) continue;
    const bool numeric = vx::frame::is_numeric(col.type());
    data->set_column_at(i, col.fillna(numeric ? Scalar::of_int(0) : Scalar::of_string("")));
  }
  for (const char* key : {"stat1", "stat2", "stat3", "stat4"}) {
    // Four entries come out even when definitions are missing. An absent "stat2" becomes an empty
    // object, whose defaults give a row count titled "stat2".
    const Json def = stats.contains(key) && stats[key].is_object() ? stats[key] : Json::object();
    const Json value = calculate_stat_value(*data, text_or(def, "operation", "count"), text_or(def, "column", ""),
                                            text_or(def, "numerator_column", ""), text_or(def, "denominator_column", ""));
    out.push_back({{"value", value},
                   {"title", text_or(def, "title", key)},
                   {"format", text_or(def, "format", "integer")},
                   {"icon", text_or(def, "icon", "fa-box")}});
  }
  return out;
}

// Empty names are skipped, since a definition need not use all three fields. A name missing in two
// places is listed twice in the message.
bool check_stat_columns_exist(const Frame& data, const Json& subject_stats) {
  std::vector<std::string> missing;
  for (const char* key : {"stat1", "stat2", "stat3", "stat4"}) {
    const Json& def = member_or_null(subject_stats, key);
    for (const char* field : {"column", "numerator_column", "denominator_column"}) {
      const Json& name = member_or_null(def, field);
      if (!py::truthy(name)) continue;
      const std::string text = shown(name);
      if (!data.has_column(text)) missing.push_back(text);
    }
  }
  if (missing.empty()) return true;
  std::string list = "[";
  for (std::size_t i = 0; i < missing.size(); ++i) list += (i ? ", " : "") + py::repr(missing[i]);
  print("[INFO] Missing stat columns: " + list + "]");
  return false;
}

std::string truncate_text(const Json& text, std::int64_t max_length) {
  if (!py::truthy(text)) return "";
  std::string s = text.is_string() ? text.get<std::string>() : py::str(text);
  static const std::pair<const char*, const char*> abbreviations[] = {
      {"Brüt ", "B."}, {"İşleme ", "İ."}, {"Montaj ", "M."}, {"Sac ", "S."},
      {"Profil ", "P."}, {"Döküm ", "D."}, {"Alüminyum ", "Alü. "},
  };
  // Replacements run in table order, each on the result of the one before, and swallow the space
  // after the word: "Sac Profil 20" becomes "S.P.20". A word at the very end has no such space and
  // stays whole.
  for (const auto& [from, to] : abbreviations) s = text::replace_all(std::move(s), from, to);
  // The length is measured after shortening and in code points, so letters such as "ü" count once
  // and are not cut in half. The dots come on top of the limit: with 10, a longer text gives 13
  // code points. A negative limit is cut as 0.
  if (static_cast<std::int64_t>(py::len_code_points(s)) <= max_length) return s;
  return py::slice(s, 0, std::max<std::int64_t>(0, max_length)) + "...";
}

}  // namespace vx::subjects
