// The frame's side of the differential run against the frame library (frame_vs_library.py):
// one JSON case per input line, one JSON answer per output line.
//
// Built as differential_frame_driver for ctest's run; by hand the script can compile it
// against a build's static libraries.
// Frames travel as make_golden.py encodes them: {"columns": [[name, dtype, values], ...],
// "index": [dtype, values]?}, floats NaN -> null and ±inf -> "inf"/"-inf", texts with
// None -> null and NaN -> {"$": "nan"}, timestamps as int nanoseconds (NaT -> null), in
// object columns {"$": "ts", "ns": n} and {"$": "nat"}.
#include "../platform/frame/golden_codec.h"
#include "frame_encode.h"
#include "platform/frame/combine.h"
#include "platform/frame/convert.h"
#include "platform/frame/csv.h"
#include "platform/frame/datetime_parse.h"
#include "platform/frame/errors.h"
#include "platform/frame/factorize.h"
#include "platform/frame/group_by.h"
#include "platform/frame/reshape.h"
#include "platform/frame/sort.h"
#include "platform/frame/stats.h"
#include "platform/frame/text_form.h"
#include "platform/frame/to_html.h"
#include "platform/frame/to_string.h"
#include "platform/frame/window.h"

#include <cmath>
#include <iostream>
#include <string>

using namespace vx::frame;

namespace {

using vx::frame::testing::decode_column;
using vx::frame::testing::decode_frame;
using vx::frame::differential::encode_column;
using vx::frame::differential::encode_float;
using vx::frame::differential::encode_frame;

// A case without "errors" raises, and so does an unknown word: "coerce" and "ignore" are the two
// texts that change the result.
Errors errors_of(const Json& c) {
  const std::string e = c.value("errors", "raise");
  return e == "coerce" ? Errors::coerce : e == "ignore" ? Errors::ignore : Errors::raise;
}

// Declared ahead because run() uses it for operations that report failures part by part.
const char* error_kind(const std::exception& e);

// A name missing from the table throws ValueError, which main() turns into the answer for that
// case; the cases after it still run.
RollingFunc rolling_func(const std::string& name) {
  static const std::pair<const char*, RollingFunc> funcs[] = {
      {"sum", RollingFunc::sum}, {"mean", RollingFunc::mean},   {"min", RollingFunc::min},
      {"max", RollingFunc::max}, {"count", RollingFunc::count}, {"std", RollingFunc::std},
      {"var", RollingFunc::var}};
  for (const auto& [n, f] : funcs)
    if (name == n) return f;
  throw ValueError("unknown rolling function " + name);
}

// Picks the operation by name, decodes its input, calls the frame library and encodes the result.
// Exceptions are left to main(), except where an operation answers several parts separately. A
// case must carry the fields its operation reads with c["..."], since that lookup on a const Json
// has no fallback; optional fields go through value() with a default.
Json run(const Json& c) {
  const std::string op = c.at("op");
  if (op == "groupby") {
    const Frame df = decode_frame(c["frame"]);
    std::vector<Aggregation> aggs;
    // A case lists each aggregation as [output name, column, function], while Aggregation takes
    // column, function, output name; hence the order 1, 2, 0.
    for (const Json& a : c["aggs"])
      aggs.push_back({a[1].get<std::string>(), agg_func(a[2].get<std::string>()), a[0].get<std::string>()});
    // Added to every groupby case, so the group sizes are compared too. A size belongs to no
    // column, so the column name stays empty.
    aggs.push_back({"", AggFunc::size, "size"});
    return encode_frame(group_by(df, c["keys"], aggs, {c["sort"].get<bool>(), c["dropna"].get<bool>()}));
  }
  if (op == "sort") {
    std::vector<SortKey> keys;
    // "by" and "ascending" run in parallel: key k takes direction k, so "ascending" needs an entry
    // for each key.
    for (std::size_t k = 0; k < c["by"].size(); ++k)
      keys.push_back({c["by"][k], c["ascending"][k].get<bool>()});
    // Any text other than "first" means last.
    const NaPosition na = c["na_position"] == "first" ? NaPosition::first : NaPosition::last;
    return encode_frame(sort_values(decode_frame(c["frame"]), keys, na));
  }
  if (op == "pivot")
    return encode_frame(pivot(decode_frame(c["frame"]), c["index"], c["columns"], c["values"]));
  if (op == "pivot_table") {
    std::optional<Scalar> fill;
    // A null leaves the optional empty, which keeps "no fill" apart from a fill value such as 0.
    if (!c["fill"].is_null()) fill = Scalar::of_json(c["fill"]);
    return encode_frame(pivot_table(decode_frame(c["frame"]), c["index"], c["columns"], c["values"],
                                    agg_func(c["aggfunc"].get<std::string>()), fill));
  }
  if (op == "value_counts") {
    ValueCountsOptions o;
    o.dropna = c["dropna"];
    o.normalize = c["normalize"];
    o.ascending = c["ascending"];
    return encode_frame(value_counts(decode_column(c["dtype"], c["values"]), "v", o));
  }
  if (op == "nunique") {
    const Column col = decode_column(c["dtype"], c["values"]);
    // "dropna" applies to the count alone; unique() takes no such option, so the two need not
    // agree in length.
    return {{"nunique", nunique(col, c["dropna"].get<bool>())}, {"unique", encode_column(unique(col))}};
  }
  if (op == "to_numeric")
    return encode_column(to_numeric(decode_column(c["dtype"], c["values"]), errors_of(c)));
  if (op == "corr") return encode_frame(corr(decode_frame(c["frame"])));
  if (op == "series_corr") {
    const Frame f = decode_frame(c["frame"]);
    // This overload takes two columns and gives one number, unlike the frame overload used for
    // "corr"; a NaN result travels as null.
    return encode_float(corr(f.column(c["a"].get<std::string>()), f.column(c["b"].get<std::string>())));
  }
  if (op == "rolling") {
    std::optional<std::size_t> minp;
    // Left empty when the case gives null, so the default is chosen by rolling() and not here.
    if (!c["min_periods"].is_null()) minp = c["min_periods"].get<std::size_t>();
    return encode_column(
        rolling(decode_column(c["dtype"], c["values"]), c["window"], rolling_func(c["func"]), minp));
  }
  if (op == "window") {
    const Column col = decode_column(c["dtype"], c["values"]);
    const std::int64_t p = c["periods"];
    // Each answers or fails on its own.
    auto one = [](auto&& f) -> Json {
      // If diff() throws, its slot holds {"error": kind} while shift and cumsum still give their
      // columns. Without this catch the exception would reach main() and the other two results
      // would be lost.
      try {
        return encode_column(f());
      } catch (const std::exception& e) {
        return {{"error", error_kind(e)}};
      }
    };
    return {{"shift", one([&] { return shift(col, p); })},
            {"diff", one([&] { return diff(col, p); })},
            {"cumsum", one([&] { return cumsum(col); })}};
  }
  if (op == "span_reduce") {
    // Sum and extremes of a column of time spans, each answered on its own: nanoseconds, null
    // for NaT.
    const Column col = decode_column(c["dtype"], c["values"]);
    auto one = [](auto&& f) -> Json {
      try {
        const Scalar s = f();
        // A scalar that is no time span, as for a missing result, is written as null.
        return s.kind() == Scalar::Kind::timedelta ? Json(s.as_timedelta()) : Json(nullptr);
      } catch (const std::exception& e) {
        return {{"error", error_kind(e)}};
      }
    };
    return {{"sum", one([&] { return sum(col); })},
            {"min", one([&] { return min(col); })},
            {"max", one([&] { return max(col); })}};
  }
  if (op == "describe") {
    const Frame d = describe(decode_frame(c["frame"]));
    // The values and their printed form are sent side by side, so a difference in formatting can
    // be told from one in the numbers.
    return {{"frame", encode_frame(d)}, {"text", to_string(d)}};
  }
  if (op == "quantile") {
    const Column col = decode_column(c["dtype"], c["values"]);
    Json q = Json::array();
    for (double v : quantiles(col, c["q"].get<std::vector<double>>())) q.push_back(encode_float(v));
    return {{"quantiles", q},
            {"mean", encode_float(mean(col))},
            {"std", encode_float(stddev(col))},
            {"median", encode_float(median(col))},
            {"skew", encode_float(skew(col))}};
  }
  if (op == "astype_str") {
    const Column s = astype_str(decode_column(c["dtype"], c["values"]));
    Json out = Json::array();
    // The answer is a bare list of texts, without the dtype that encode_column would add.
    for (std::size_t i = 0; i < s.size(); ++i) out.push_back(std::string(s.str(i)));
    return out;
  }
  if (op == "text") {
    const Frame df = decode_frame(c["frame"]);
    // Each options object changes one setting from its defaults, so a difference points to that
    // setting.
    DisplayOptions plain;
    plain.index = false;
    DisplayOptions two;
    two.float_precision = 2;
    HtmlOptions h;
    h.display.index = false;
    CsvOptions csv_plain;
    csv_plain.index = false;
    return {{"to_string", to_string(df)},
            {"to_string_noindex", to_string(df, plain)},
            {"to_string_2f", to_string(df, two)},
            {"to_html", to_html(df)},
            {"to_html_noindex", to_html(df, h)},
            {"to_csv", to_csv(df)},
            {"to_csv_noindex", to_csv(df, csv_plain)}};
  }
  if (op == "round") return encode_column(round(decode_column(c["dtype"], c["values"]), c["decimals"]));
  if (op == "to_datetime") {
    ToDatetimeOptions o;
    o.errors = errors_of(c);
    o.dayfirst = c.value("dayfirst", false);
    o.format = c.value("format", "");
    const Column col = decode_column(c["dtype"], c["values"]);
    // Each text alone too, to tell the column's layout rule from the reading of one text.
    Json singles = Json::array();
    // slice(i, i + 1) makes a column of one row, so no neighbour can influence how the text is
    // read. An exception from one row ends the whole operation, since nothing here catches it.
    for (std::size_t i = 0; i < col.size(); ++i) {
      const Column one = to_datetime(col.slice(i, i + 1), o);
      singles.push_back(one.ints()[0] == kNaT ? Json(nullptr) : Json(one.ints()[0]));
    }
    return {{"column", encode_column(to_datetime(col, o))}, {"singles", singles}};
  }
  if (op == "drop_duplicates") {
    const std::string k = c["keep"];
    // Any text other than "first" and "last" gives Keep::none.
    const Keep keep = k == "first" ? Keep::first : k == "last" ? Keep::last : Keep::none;
    return encode_frame(drop_duplicates(decode_frame(c["frame"]), c["subset"], keep));
  }
  if (op == "merge") {
    // Any text other than "left" is an inner merge.
    const MergeHow how = c["how"] == "left" ? MergeHow::left : MergeHow::inner;
    return encode_frame(merge(decode_frame(c["left"]), decode_frame(c["right"]), c["on"], how));
  }
  if (op == "melt") return encode_frame(melt(decode_frame(c["frame"]), c["id_vars"], c["value_vars"]));
  if (op == "concat") {
    std::vector<Frame> parts;
    for (const Json& p : c["frames"]) parts.push_back(decode_frame(p));
    return encode_frame(concat(parts, c.value("ignore_index", false)));
  }
  if (op == "astype_object")
    return encode_column(astype(decode_column(c["dtype"], c["values"]), Type::object));
  // Thrown inside main()'s inner try, so an unknown operation is answered as a ValueError with the
  // case's id.
  throw ValueError("unknown op " + op);
}

// The first match wins, so a class derived from another one listed here must be tested before its
// base. Exceptions of other types, such as the JSON library's own, come out as "Exception".
const char* error_kind(const std::exception& e) {
  if (dynamic_cast<const KeyError*>(&e)) return "KeyError";
  if (dynamic_cast<const DataError*>(&e)) return "DataError";
  if (dynamic_cast<const TypeError*>(&e)) return "TypeError";
  if (dynamic_cast<const ValueError*>(&e)) return "ValueError";
  return "Exception";
}

}  // namespace

// The inner try turns a failure of the operation into an answer that still has its id, set just
// before. The outer one catches a line that does not parse; that answer is a BadCase without an
// id, and the loop goes on.
int main() {
  // std::cin stays tied to std::cout, so finished answers are pushed out before the driver waits
  // for more input, although '\n' itself does not flush.
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    // An empty line gets no answer, so answers are matched by id and not by line position.
    if (line.empty()) continue;
    Json answer;
    try {
      const Json c = Json::parse(line);
      answer["id"] = c["id"];
      try {
        answer["ok"] = run(c);
      } catch (const std::exception& e) {
        answer["error"] = {error_kind(e), e.what()};
      }
    } catch (const std::exception& e) {
      answer["error"] = {"BadCase", e.what()};
    }
    // The replace handler puts a substitute character for invalid UTF-8. The strict default would
    // throw here, outside both try blocks, and end the run. An indent of -1 keeps the answer on
    // one line.
    std::cout << answer.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
  }
  return 0;
}
