// Replays every case of tests/fixtures/platform/py/golden.json, whose expected values were
// produced by Python itself (make_golden.py beside it).
#include "platform/py/datetime.h"
#include "platform/py/errors.h"
#include "platform/py/format.h"
#include "platform/py/numbers.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/py/utf8.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

using vx::py::Json;
namespace py = vx::py;

namespace {

// The lambda initialises a static local, so the file is read and parsed on the first call and
// later calls share the same tree. The returned reference points into that tree, which lets the
// loops below hold sections and cases without copying them.
const Json& golden(const char* section) {
  static const Json all = [] {
    std::ifstream in(std::string(VX_FIXTURES_DIR) + "/platform/py/golden.json", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return Json::parse(ss.str());
  }();
  return all.at(section);
}

// strtod reads C99 hexadecimal floats, so "0x1.8p+1" becomes exactly 3.0 with no decimal rounding
// between the fixture and the test. It also reads "inf" and "nan", the spellings float.hex() uses
// for those values.
double from_hex(const Json& j) { return std::strtod(j.get<std::string>().c_str(), nullptr); }

// Same double, bit for bit (-0.0 differs from 0.0); any NaN matches any NaN.
bool same_double(double a, double b) {
  // NaNs may differ in sign and payload bits, so they have to be settled before the byte
  // comparison. One NaN against a number gives false.
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Expects seven numbers from year down to microsecond. The order must stay that of fields(), which
// writes the same array back.
py::DateTime to_dt(const Json& f) {
  return {f[0].get<int>(), f[1].get<int>(), f[2].get<int>(), f[3].get<int>(),
          f[4].get<int>(), f[5].get<int>(), f[6].get<int>()};
}

// The inverse of to_dt(), so a computed DateTime can be compared directly with the array stored in
// a case.
Json fields(const py::DateTime& d) {
  return Json::array({d.year, d.month, d.day, d.hour, d.minute, d.second, d.microsecond});
}

// {"result": fn()} or Python's {"error_type", "error"} for what fn threw.
Json outcome(const std::function<Json()>& fn) {
  // Only these four exception types become data that a case can match. Another exception passes
  // through and GoogleTest reports it as a failure of the whole test.
  try {
    return Json{{"result", fn()}};
  } catch (const py::ValueError& e) {
    return Json{{"error_type", "ValueError"}, {"error", e.what()}};
  } catch (const py::TypeError& e) {
    return Json{{"error_type", "TypeError"}, {"error", e.what()}};
  } catch (const py::OverflowError& e) {
    return Json{{"error_type", "OverflowError"}, {"error", e.what()}};
  } catch (const py::OSError& e) {
    return Json{{"error_type", "OSError"}, {"error", e.what()}};
  }
}

// Compares an outcome with a case holding either `key` or error_type/error.
void expect_outcome(const Json& c, const Json& got, const char* key = "result") {
  // value() falls back to an empty string when the call succeeded, so an expected error that did
  // not come shows up as a mismatch with both sides printed.
  if (c.contains("error_type")) {
    EXPECT_EQ(got.value("error_type", ""), c["error_type"].get<std::string>()) << c.dump() << " got " << got.dump();
    EXPECT_EQ(got.value("error", ""), c["error"].get<std::string>()) << c.dump();
  } else {
    // A failed ASSERT returns from this helper only, not from the calling test, so the caller's
    // loop goes on with the next case.
    ASSERT_TRUE(got.contains("result")) << c.dump() << " got " << got.dump();
    // outcome() stores its value under "result" whatever the section calls it. `key` names the
    // field on the fixture's side, such as "value", "int", "date" or "utc".
    EXPECT_EQ(got["result"], c[key]) << c.dump();
  }
}

}  // namespace

TEST(PyGolden, StrReprOfJsonValues) {
  for (const auto& c : golden("str_repr")) {
    // The case holds JSON text inside a string and it is parsed here, so the spelling decides the
    // type: "1" gives an integer and "1.0" a float, which Python prints differently.
    Json v = Json::parse(c["json"].get<std::string>());
    EXPECT_EQ(py::str(v), c["str"].get<std::string>()) << c["json"];
    EXPECT_EQ(py::repr(v), c["repr"].get<std::string>()) << c["json"];
  }
  for (const auto& c : golden("truthy")) {
    EXPECT_EQ(py::truthy(Json::parse(c["json"].get<std::string>())), c["truthy"].get<bool>()) << c["json"];
  }
}

TEST(PyGolden, FloatRepr) {
  for (const auto& c : golden("float_str")) {
    double x = from_hex(c["hex"]);
    EXPECT_EQ(py::float_str(x), c["repr"].get<std::string>()) << c["hex"];
    // The same number wrapped in Json has to take the float path of str() and give the same text
    // as float_str().
    EXPECT_EQ(py::str(Json(x)), c["repr"].get<std::string>()) << c["hex"];
  }
}

TEST(PyGolden, ParseIntAndFloat) {
  for (const auto& c : golden("parse_int")) {
    const std::string text = c["text"];
    // Python's int is unbounded and has no overflow message to compare with, so only the exception
    // type is checked. The continue keeps such a case away from expect_outcome(), which would look
    // for a value.
    if (c.contains("overflow")) {
      EXPECT_THROW(py::parse_int(text), py::OverflowError) << c.dump();
      continue;
    }
    expect_outcome(c, outcome([&] { return Json(py::parse_int(text)); }), "value");
  }
  for (const auto& c : golden("parse_float")) {
    const std::string text = c["text"];
    Json got = outcome([&] { return Json(py::parse_float(text)); });
    // A float result is compared by its bits, because JSON equality would take -0.0 for 0.0 and a
    // NaN as different from itself. Cases without "hex" expect an error.
    if (c.contains("hex")) {
      ASSERT_TRUE(got.contains("result")) << c.dump() << got.dump();
      EXPECT_TRUE(same_double(got["result"].get<double>(), from_hex(c["hex"]))) << c.dump();
    } else {
      expect_outcome(c, got);
    }
  }
}

TEST(PyGolden, Round) {
  for (const auto& c : golden("round")) {
    double x = from_hex(c["x"]);
    // Python's round(x) returns an int and round(x, n) a float, hence two functions: round(2.5) is
    // 2 while round(2.5, 0) is 2.0.
    if (c["ndigits"].is_null()) {
      if (c.contains("overflow")) {
        EXPECT_THROW(py::round(x), py::OverflowError) << c.dump();
      } else {
        expect_outcome(c, outcome([&] { return Json(py::round(x)); }), "int");
      }
    } else {
      int nd = c["ndigits"];
      Json got = outcome([&] { return Json(py::round_half_even(x, nd)); });
      if (c.contains("hex")) {
        ASSERT_TRUE(got.contains("result")) << c.dump() << got.dump();
        double r = got["result"].get<double>();
        // The sign of zero counts here too: Python's round(-0.4, 0) is -0.0, which a plain ==
        // would accept as 0.0.
        EXPECT_TRUE(same_double(r, from_hex(c["hex"]))) << c.dump() << " got " << py::float_str(r);
      } else {
        expect_outcome(c, got);
      }
    }
  }
  // Integers round half to even as well, with negative ndigits counting tens: in Python round(25,
  // -1) is 20 and round(35, -1) is 40.
  for (const auto& c : golden("round_int")) {
    std::int64_t n = c["n"];
    int nd = c["ndigits"];
    // An argument that fits in 64 bits may have a rounded value that does not: 9223372036854775807
    // rounded to tens is 9223372036854775810.
    if (c.contains("overflow")) {
      EXPECT_THROW(py::round_int(n, nd), py::OverflowError) << c.dump();
    } else {
      EXPECT_EQ(py::round_int(n, nd), c["int"].get<std::int64_t>()) << c.dump();
    }
  }
}

TEST(PyGolden, FormatMiniLanguage) {
  for (const auto& c : golden("format")) {
    const std::string kind = c["kind"], format_spec = c["format_spec"];
    const Json& v = c["value"];
    Json got = outcome([&]() -> Json {
      // Floats are stored as hex text, so `v` is a string here and must be converted first. The
      // kind also selects the overload, since one spec can give different text: with an empty spec
      // Python formats 3 as "3" and 3.0 as "3.0".
      if (kind == "float") return py::format_number(from_hex(v), format_spec);
      if (kind == "int") return py::format_number(v.get<std::int64_t>(), format_spec);
      return py::format_value(v, format_spec);
    });
    expect_outcome(c, got);
  }
}

TEST(PyGolden, IsoFormat) {
  // Turns the fixture's names into enum values. The lookup uses at(), so a name that is not listed
  // throws instead of quietly picking some default.
  static const std::map<std::string, py::TimeSpec> timespecs = {
      {"auto", py::TimeSpec::automatic},       {"hours", py::TimeSpec::hours},
      {"minutes", py::TimeSpec::minutes},      {"seconds", py::TimeSpec::seconds},
      {"milliseconds", py::TimeSpec::milliseconds}, {"microseconds", py::TimeSpec::microseconds}};
  for (const auto& c : golden("isoformat")) {
    // An empty optional stands for a datetime without an offset, which is not the same as offset
    // 0: Python writes nothing for the first and "+00:00" for the second.
    std::optional<std::int64_t> off;
    if (!c["offset_us"].is_null()) off = c["offset_us"].get<std::int64_t>();
    EXPECT_EQ(py::isoformat(to_dt(c["dt"]), c["sep"].get<std::string>(), timespecs.at(c["timespec"]), off),
              c["result"].get<std::string>())
        << c.dump();
  }
  for (const auto& c : golden("date_isoformat")) {
    py::Date d{c["date"][0], c["date"][1], c["date"][2]};
    EXPECT_EQ(py::isoformat(d), c["result"].get<std::string>());
    EXPECT_EQ(py::str(d), c["str"].get<std::string>());
  }
}

TEST(PyGolden, FromIsoFormat) {
  for (const auto& c : golden("fromisoformat")) {
    const std::string text = c["text"];
    Json got = outcome([&] {
      py::IsoDateTime r = py::datetime_fromisoformat(text);
      // A braced list of pairs that start with a string builds a JSON object. A null offset keeps
      // a text without an offset apart from one ending in "+00:00", whose offset is 0.
      return Json{{"dt", fields(r.value)},
                  {"offset_us", r.utc_offset_us ? Json(*r.utc_offset_us) : Json(nullptr)}};
    });
    if (c.contains("dt")) {
      // The parentheses around the Json are needed because the preprocessor would otherwise split
      // the macro's arguments at the commas inside the braces.
      EXPECT_EQ(got["result"], (Json{{"dt", c["dt"]}, {"offset_us", c["offset_us"]}})) << c.dump() << got.dump();
    } else {
      expect_outcome(c, got);
    }
  }
  for (const auto& c : golden("date_fromisoformat")) {
    const std::string text = c["text"];
    Json got = outcome([&] {
      py::Date d = py::date_fromisoformat(text);
      return Json::array({d.year, d.month, d.day});
    });
    expect_outcome(c, got, "date");
  }
}

TEST(PyGolden, Strftime) {
  for (const auto& c : golden("strftime")) {
    const std::string f = c["format"];
    // A case carries either "dt" or "date", which picks the overload. Python fills the time fields
    // of a plain date with zeros, so %H gives "00".
    if (c.contains("dt")) {
      EXPECT_EQ(py::strftime(to_dt(c["dt"]), f), c["result"].get<std::string>()) << c.dump();
    } else {
      py::Date d{c["date"][0], c["date"][1], c["date"][2]};
      EXPECT_EQ(py::strftime(d, f), c["result"].get<std::string>()) << c.dump();
    }
  }
}

TEST(PyGolden, CalendarAndEpochConversions) {
  for (const auto& c : golden("calendar")) {
    py::DateTime dt = to_dt(c["dt"]);
    py::Date d = dt.date();
    // The ordinal, epoch and nanosecond conversions are each checked in both directions, so an
    // error that cancels out in a round trip is still caught against Python's number.
    EXPECT_EQ(py::to_ordinal(d), c["ordinal"].get<std::int64_t>()) << c.dump();
    EXPECT_EQ(py::from_ordinal(c["ordinal"].get<std::int64_t>()), d) << c.dump();
    EXPECT_EQ(py::weekday(d), c["weekday"].get<int>()) << c.dump();
    EXPECT_EQ(py::isoweekday(d), c["isoweekday"].get<int>()) << c.dump();
    EXPECT_EQ(py::day_of_year(d), c["yday"].get<int>()) << c.dump();
    EXPECT_EQ(py::to_epoch_us(dt), c["epoch_us"].get<std::int64_t>()) << c.dump();
    EXPECT_EQ(py::from_epoch_us(c["epoch_us"].get<std::int64_t>()), dt) << c.dump();
    EXPECT_TRUE(same_double(py::timestamp_utc(dt), from_hex(c["timestamp_utc"]))) << c.dump();
    // Signed 64-bit nanoseconds around 1970 reach only from the year 1677 to 2262, while a Python
    // datetime spans the years 1 to 9999. Cases outside the narrower range have no "ns" and must
    // raise.
    if (c.contains("ns")) {
      EXPECT_EQ(py::to_ns(dt), c["ns"].get<std::int64_t>()) << c.dump();
      EXPECT_EQ(py::from_ns(c["ns"].get<std::int64_t>()), dt) << c.dump();
    } else {
      EXPECT_THROW(py::to_ns(dt), py::OverflowError) << c.dump();
    }
  }
  // Checked in one direction only, since a DateTime stops at microseconds and a count that is not
  // a multiple of 1000 could not be recovered from it.
  for (const auto& c : golden("from_ns")) {
    EXPECT_EQ(fields(py::from_ns(c["ns"].get<std::int64_t>())), c["dt"]) << c.dump();
  }
  for (const auto& c : golden("add_seconds")) {
    // Goes through outcome() because a sum can leave the years 1 to 9999, which Python answers
    // with an error instead of a date.
    Json got = outcome([&] { return fields(py::add_seconds(to_dt(c["dt"]), from_hex(c["seconds"]))); });
    expect_outcome(c, got);
  }
  for (const auto& c : golden("seconds_between")) {
    EXPECT_TRUE(same_double(py::seconds_between(to_dt(c["a"]), to_dt(c["b"])), from_hex(c["seconds"]))) << c.dump();
  }
  for (const auto& c : golden("timestamp")) {
    Json got = outcome([&] { return fields(py::from_timestamp_utc(from_hex(c["t"]))); });
    expect_outcome(c, got, "utc");
  }
}

TEST(PyGolden, CaseMappings) {
  for (const auto& c : golden("case")) {
    const std::string s = c["s"];
    EXPECT_EQ(py::lower(s), c["lower"].get<std::string>()) << s;
    EXPECT_EQ(py::upper(s), c["upper"].get<std::string>()) << s;
    // casefold() is not lower() under another name: Python leaves "ß" unchanged in lower() but
    // folds it to "ss", and upper() turns it into "SS", so the length can change too.
    EXPECT_EQ(py::casefold(s), c["casefold"].get<std::string>()) << s;
    EXPECT_EQ(py::title(s), c["title"].get<std::string>()) << s;
    EXPECT_EQ(py::capitalize(s), c["capitalize"].get<std::string>()) << s;
    EXPECT_EQ(py::swapcase(s), c["swapcase"].get<std::string>()) << s;
  }
}

TEST(PyGolden, Predicates) {
  for (const auto& c : golden("predicates")) {
    const std::string s = c["s"];
    // The three number predicates nest: in Python "5" satisfies each of them, "²" is a digit but
    // not a decimal, and "½" is only numeric. An empty string gives false for the predicates
    // checked here.
    EXPECT_EQ(py::isspace(s), c["isspace"].get<bool>()) << c.dump();
    EXPECT_EQ(py::isdigit(s), c["isdigit"].get<bool>()) << c.dump();
    EXPECT_EQ(py::isdecimal(s), c["isdecimal"].get<bool>()) << c.dump();
    EXPECT_EQ(py::isnumeric(s), c["isnumeric"].get<bool>()) << c.dump();
    EXPECT_EQ(py::isalpha(s), c["isalpha"].get<bool>()) << c.dump();
    EXPECT_EQ(py::isalnum(s), c["isalnum"].get<bool>()) << c.dump();
    EXPECT_EQ(py::isupper(s), c["isupper"].get<bool>()) << c.dump();
    EXPECT_EQ(py::islower(s), c["islower"].get<bool>()) << c.dump();
  }
}

TEST(PyGolden, StripSplitSplitlines) {
  for (const auto& c : golden("strip")) {
    const std::string s = c["s"];
    // Null means Python's strip() without an argument, which removes whitespace. Otherwise `chars`
    // is a set of characters and not a prefix or suffix: stripping "xy" from "xyxa" leaves "a".
    if (c["chars"].is_null()) {
      EXPECT_EQ(py::strip(s), c["strip"].get<std::string>()) << c.dump();
      EXPECT_EQ(py::lstrip(s), c["lstrip"].get<std::string>()) << c.dump();
      EXPECT_EQ(py::rstrip(s), c["rstrip"].get<std::string>()) << c.dump();
    } else {
      const std::string chars = c["chars"];
      EXPECT_EQ(py::strip(s, chars), c["strip"].get<std::string>()) << c.dump();
      EXPECT_EQ(py::lstrip(s, chars), c["lstrip"].get<std::string>()) << c.dump();
      EXPECT_EQ(py::rstrip(s, chars), c["rstrip"].get<std::string>()) << c.dump();
    }
  }
  for (const auto& c : golden("split")) {
    const std::string s = c["s"];
    const std::int64_t m = c["maxsplit"];
    Json got = outcome([&] {
      // Without a separator, runs of whitespace count as one and empty pieces vanish, so " a  b "
      // gives "a" and "b". With " " as separator the same text gives five pieces, three of them
      // empty. An empty separator is an error in Python, hence outcome().
      return Json(c["sep"].is_null() ? py::split(s, m) : py::split(s, c["sep"].get<std::string>(), m));
    });
    expect_outcome(c, got);
  }
  for (const auto& c : golden("splitlines")) {
    // Unlike split("\n"), splitlines() adds no empty last piece: "a\n" is one line.
    EXPECT_EQ(Json(py::splitlines(c["s"].get<std::string>(), c["keepends"].get<bool>())), c["result"]) << c.dump();
  }
}

TEST(PyGolden, SlicingByCodePoint) {
  for (const auto& c : golden("slice")) {
    const std::string s = c["s"];
    // An empty optional is an omitted bound, which differs from 0: s[:] is the whole text and
    // s[:0] is empty.
    std::optional<std::int64_t> a, b;
    if (!c["start"].is_null()) a = c["start"].get<std::int64_t>();
    if (!c["stop"].is_null()) b = c["stop"].get<std::int64_t>();
    EXPECT_EQ(py::slice(s, a, b), c["result"].get<std::string>()) << c.dump();
    // The length counts code points and not bytes, so "İ" is 1 although it takes two bytes in
    // UTF-8.
    EXPECT_EQ(py::len_code_points(s), c["len"].get<std::size_t>()) << c.dump();
  }
}

TEST(PyGolden, IllFormedUtf8ReadsAsReplacement) {
  for (const auto& c : golden("utf8")) {
    std::string hex = c["hex"], bytes;
    // The bytes are written as hex because JSON text cannot hold ill-formed UTF-8. Two digits make
    // one byte, so "ff" is read as 255 and stored as the byte 0xFF; the length must be even.
    for (std::size_t i = 0; i < hex.size(); i += 2) {
      bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    const std::string text = c["text"];
    EXPECT_EQ(py::to_valid_utf8(bytes), text) << hex;
    // Decoding changes the bytes only where something was ill-formed, so equality with the decoded
    // text is the expected verdict. A lone byte ff turns into U+FFFD, which is ef bf bd, and so
    // must be reported as invalid.
    EXPECT_EQ(py::is_valid_utf8(bytes), bytes == text) << hex;
    // repr() and the length get the raw bytes, not the repaired text, so they have to read
    // ill-formed sequences as replacement characters themselves.
    EXPECT_EQ(py::repr(bytes), c["repr"].get<std::string>()) << hex;
    EXPECT_EQ(py::len_code_points(bytes), c["len"].get<std::size_t>()) << hex;
  }
}
