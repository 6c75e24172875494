// libFuzzer target for the metric-spec guard: random metric-spec-shaped records
// (keys and words drawn mostly from the guard's own vocabulary, nested at random) through
// normalize_metric_spec, the projection and the signature.
//
// Checked on every input: nothing crashes; the argument is never modified; a record comes back
// as the empty record or in canonical form (keys, their order and kinds, measure and filter
// keys); a second pass changes nothing but the breakout (cleared when it equals the x column
// apart from letter case) and the grain (taken from a reasoning record's requested grain once
// its selected grain was rewritten, the record following it), except that an "in" value written
// as a list or holding a comma, kept whole once, is split by the next pass.
//
// Not part of the test build. Build and run by hand (clang from Debian), from the repository,
// after building the log, os, py and json modules in build-<name>:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc tests/fuzz/<this file>
//     src/charts/spec/*.cpp build-<name>/libvx_platform_{log,os,py,json}.a
//     $(pkg-config --libs icu-uc icu-i18n) -lcrypto -o /tmp/<target>
//   /tmp/<target> <corpus dir> -max_total_time=300 -jobs=1
#include "charts/spec/metric_spec.h"
#include "charts/spec/projection.h"
#include "charts/spec/signature.h"
#include "platform/json/json.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

using vx::json::Json;

namespace {

const char* const kKeys[] = {
    "title", "description", "edit_mode", "chart_family", "chart_type", "x_dimension", "breakout_dimension", "x_role",
    "time_grain", "group_mode", "measures", "measure_requests", "base_filters", "presentation", "style", "x_metric",
    "x_aggregation", "x_agg", "label_dimension", "reasoning_summary", "selected_time_grain", "requested_time_grain",
    "selected_chart_family", "time_dim", "series_dim", "metric_col", "agg", "filters", "layers", "column", "metric",
    "aggregation", "operator", "value", "values", "role", "axis", "y_axis", "type", "top_n", "sort_direction", "sort",
    "direction", "id", "label", "name", "color", "target_value", "max_value", "palette", "color_scheme", "colors",
    "template", "reference_line", "identity_line", "quadrants", "enabled", "x_value", "y_value", "threshold_mode",
    "labels", "overlay_line", "show_labels", "annotate_last_point", "orientation", "k"};

const char* const kWords[] = {
    "", " ", "bar", "Doughnut", "spline", "scatter", "bubble", "combo", "heatmap", "pie", "line", "x", "y", "time",
    "category", "numeric", "month", "monthly", "ay", "Çeyrek", "YIL", "yıl", "hafta", "auto", "raw", "hourly", "grouped",
    "STACKED", "in", " NOT_IN ", "=", "!=", "<=", ">", "==", "a,b", "a, b,", "['a','b']", "[1, [2]]", "[a, b]", "#f00,#0f0",
    "*", "sum", "AVG", "mean", "nunique", "count", "median", "size", "Metric", "right", "y2", "Top", "bottom_n", "10",
    " -3 ", "1e3", "evet", "HAYIR", "yes", "0", "1", "true", "Region", "region", " region ", "REGION", "order_month",
    "İl", "i̇l", "modify", "Vivid", "monochrome", "12.5", "nan", "inf", "median", "end", "\t", "\xC2\xA0x\xC2\xA0"};

Json make_value(FuzzedDataProvider& p, int depth);

Json make_record(FuzzedDataProvider& p, int depth) {
  Json r = Json::object();
  const int n = p.ConsumeIntegralInRange(0, 6);
  for (int i = 0; i < n && p.remaining_bytes() > 0; ++i) {
    std::string key = p.ConsumeBool() ? kKeys[p.ConsumeIntegralInRange<size_t>(0, std::size(kKeys) - 1)]
                                      : p.ConsumeRandomLengthString(8);
    r[key] = make_value(p, depth + 1);
  }
  return r;
}

Json make_value(FuzzedDataProvider& p, int depth) {
  const int kind = p.ConsumeIntegralInRange(0, depth > 5 ? 7 : 10);
  switch (kind) {
    case 0: return nullptr;
    case 1: return p.ConsumeBool();
    case 2: return p.ConsumeIntegralInRange<std::int64_t>(-20, 20);
    case 3: return p.ConsumeIntegral<std::int64_t>();
    case 4: {
      double d = p.ConsumeFloatingPoint<double>();
      return p.ConsumeBool() ? d : std::trunc(d / 1e300);
    }
    case 5: case 6: return kWords[p.ConsumeIntegralInRange<size_t>(0, std::size(kWords) - 1)];
    case 7: return p.ConsumeRandomLengthString(12);
    case 8: {
      Json a = Json::array();
      const int n = p.ConsumeIntegralInRange(0, 4);
      for (int i = 0; i < n && p.remaining_bytes() > 0; ++i) a.push_back(make_value(p, depth + 1));
      return a;
    }
    default: return make_record(p, depth);
  }
}

// Exact sameness: kinds, key order, and floats bit for bit (NaN equals NaN).
bool same(const Json& a, const Json& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::number_float: {
      double x = a.get<double>(), y = b.get<double>();
      return (std::isnan(x) && std::isnan(y)) || (x == y && std::signbit(x) == std::signbit(y));
    }
    case Json::value_t::array:
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i) {
        if (!same(a[i], b[i])) return false;
      }
      return true;
    case Json::value_t::object: {
      if (a.size() != b.size()) return false;
      auto i = a.begin();
      auto j = b.begin();
      for (; i != a.end(); ++i, ++j) {
        if (i.key() != j.key() || !same(i.value(), j.value())) return false;
      }
      return true;
    }
    default: return a == b;
  }
}

[[noreturn]] void fail(const char* what, const Json& input) {
  std::fprintf(stderr, "metric spec fuzz: %s\ninput: %s\n", what, input.dump(-1, ' ', true, Json::error_handler_t::replace).c_str());
  std::abort();
}

bool keys_are(const Json& record, std::initializer_list<const char*> required, std::initializer_list<const char*> optional) {
  auto it = record.begin();
  for (const char* k : required) {
    if (it == record.end() || it.key() != k) return false;
    ++it;
  }
  for (const char* k : optional) {
    if (it != record.end() && it.key() == k) ++it;
  }
  return it == record.end();
}

void check_filters(const Json& filters, const Json& input) {
  if (!filters.is_array()) fail("filters not a list", input);
  for (const auto& f : filters) {
    if (!keys_are(f, {"column", "operator"}, {"value", "values"}) || f.size() != 3) fail("filter keys", input);
    if (f.contains("values") && (!f["values"].is_array() || f["values"].empty())) fail("empty values", input);
  }
}

void check_canonical(const Json& c, const Json& input) {
  if (c.empty()) return;
  if (!keys_are(c,
                {"title", "description", "edit_mode", "chart_family", "x_dimension", "x_role", "time_grain",
                 "breakout_dimension", "group_mode", "base_filters", "measures", "presentation", "style"},
                {"x_metric", "x_aggregation", "label_dimension", "reasoning_summary"})) {
    fail("canonical keys", input);
  }
  for (const char* k : {"title", "description", "edit_mode", "chart_family", "x_dimension", "x_role", "time_grain",
                        "breakout_dimension", "group_mode"}) {
    if (!c[k].is_string()) fail("text key of another kind", input);
  }
  if (c["x_role"] == "time" && c["time_grain"] == "") fail("time axis without a grain", input);
  if (!c["measures"].is_array() || c["measures"].empty()) fail("no measures", input);
  if (!c["presentation"].is_object() || !c["style"].is_object()) fail("blocks", input);
  check_filters(c["base_filters"], input);
  for (const auto& m : c["measures"]) {
    if (!keys_are(m, {"id", "label", "column", "aggregation", "filters", "role", "axis", "chart_type", "top_n", "sort_direction"},
                  {"color", "target_value", "max_value"})) {
      fail("measure keys", input);
    }
    check_filters(m["filters"], input);
    if (m["column"] == "*" && m["aggregation"] != "count") fail("rows counted otherwise", input);
  }
}

// An "in" value that the next pass reads again as a list or splits at its commas.
bool has_resplit_value(const Json& filters) {
  for (const auto& f : filters) {
    if (!f.contains("values")) continue;
    for (const auto& v : f["values"]) {
      const std::string& t = v.get_ref<const std::string&>();
      if (t.size() >= 2 && t.front() == '[' && t.back() == ']') return true;
      if (t.find(',') != std::string::npos && t.front() != '#') return true;
    }
  }
  return false;
}

bool any_resplit_value(const Json& c) {
  if (has_resplit_value(c["base_filters"])) return true;
  for (const auto& m : c["measures"]) {
    if (has_resplit_value(m["filters"])) return true;
  }
  return false;
}

void check_second_pass(const Json& first, const Json& input) {
  if (first.empty()) return;
  const Json second = vx::charts::normalize_metric_spec(first);
  if (second.size() != first.size()) fail("second pass changed the keys", input);
  const bool resplit = any_resplit_value(first);
  for (auto it = first.begin(); it != first.end(); ++it) {
    const std::string& k = it.key();
    if (!second.contains(k)) fail("second pass lost a key", input);
    if (same(second[k], it.value())) continue;
    if (k == "breakout_dimension" || k == "time_grain") continue;
    if ((k == "base_filters" || k == "measures") && resplit) continue;
    if (k == "reasoning_summary") {
      Json a = it.value(), b = second[k];
      if (b.contains("selected_time_grain") && b["selected_time_grain"] == second["time_grain"]) {
        a.erase("selected_time_grain");
        b.erase("selected_time_grain");
        if (same(a, b)) continue;
      }
    }
    fail(("second pass changed " + k).c_str(), input);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The guard logs measure-less records on standard output; the fuzzer reports on standard error.
  int null_fd = open("/dev/null", O_WRONLY);
  if (null_fd >= 0) dup2(null_fd, STDOUT_FILENO);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider p(data, size);
  const Json input = p.ConsumeBool() ? make_record(p, 0) : make_value(p, 0);
  const Json copy = input;

  const Json canonical = vx::charts::normalize_metric_spec(input);
  if (!same(input, copy)) fail("input modified", copy);
  if (!input.is_object()) {
    if (!same(canonical, input)) fail("a value that is not a record came back changed", copy);
    return 0;
  }
  check_canonical(canonical, copy);
  check_second_pass(canonical, copy);

  (void)vx::charts::project_measure_to_legacy(input, static_cast<std::int64_t>(size % 5) - 1);
  (void)vx::charts::metric_spec_signature(input);
  if (!same(input, copy)) fail("input modified by projection or signature", copy);
  return 0;
}
