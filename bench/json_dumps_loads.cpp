// vx::json dumps / dumps_config / loads beside nlohmann's dump() / dump(2) / parse() on one
// ~10 MB document of records (objects, arrays, Turkish and other non-ASCII text, ints, floats);
// then arrays of one kind as a chart answer holds them (floats, hashed texts), beside nlohmann's
// dump and, for the floats, the standard library's shortest digits alone.
#include "platform/json/json.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

using vx::json::Json;

namespace {

// The static is built once, on the first call, and the fixed seed makes each run of the same build
// measure the same records.
const Json& document() {
  static const Json doc = [] {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const char* names[] = {"Çağrı Öztürk", "İsmail Şahin", "Gülşen Ünal", "Jürgen Müller",
                           "Ana María", "plain ascii name", "Zoë O'Brien", "東京 商事"};
    const char* cities[] = {"İstanbul", "Ankara", "İzmir", "Köln", "Paris", "Muğla"};
    Json rows = Json::array();
    size_t size = 0;
    // The loop ends on the bytes gathered, not on a record count: records are added until their
    // compact dumps, with one byte each for the separating comma, reach 10,000,000.
    for (int i = 0; size < 10'000'000; ++i) {
      Json r = Json::object();
      r["id"] = i;
      r["name"] = names[i % 8];
      r["active"] = (i % 3) == 0;
      r["score"] = unit(rng) * 1000;
      // Eighths are exact in binary and print short (i = 13 gives 1.625), while the random score
      // above usually needs about 17 digits, so both kinds of float are formatted.
      r["ratio"] = double(i % 100) / 8;
      // The cast comes before the subtraction because the generator is unsigned: a draw of 3 must
      // give -4999997, not wrap round. The range is -5000000 to 4999999.
      r["balance"] = std::int64_t(rng() % 10'000'000) - 5'000'000;
      r["tags"] = {"müşteri", "vip", "segment-" + std::to_string(i % 17)};
      // nlohmann reads a braced list as an object only if every element is a pair starting with a
      // string, so the address becomes an object while its "lines", two plain strings, stays an
      // array.
      r["address"] = {{"city", cities[i % 6]}, {"zip", std::to_string(34000 + i % 999)},
                      {"lines", {"Atatürk Cd. No: " + std::to_string(i % 250), "Kat 3"}}};
      Json values = Json::array();
      for (int k = 0; k < 8; ++k) {
        if (k % 2)
          values.push_back(unit(rng) * 1e6);
        else
          values.push_back(std::int64_t(rng() % 100000));
      }
      r["values"] = std::move(values);
      // Every fifth record carries characters that must be escaped (newline, quote, tab) and an
      // emoji outside the 16-bit range; the others hold an empty text.
      r["note"] = (i % 5) == 0 ? "line one\nline \"two\"\ttab 😀 €" : "";
      r["missing"] = nullptr;
      // Measured before the move below, which leaves r empty.
      size += r.dump().size() + 1;
      rows.push_back(std::move(r));
    }
    return Json{{"rows", std::move(rows)}, {"meta", {{"version", 3}, {"title", "Rapor özeti"}}}};
  }();
  return doc;
}

// Both parsers read these same bytes, nlohmann's compact form of the document.
const std::string& text() {
  static const std::string t = document().dump();
  return t;
}

// Built before the first timing starts.
const bool kReady = (document(), text(), true);

// `bytes` is the size for one iteration. The writers pass their own output's length, so where
// formats differ in escapes or spacing, compare times rather than bytes per second.
void report(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(std::int64_t(state.iterations() * bytes));
}

void vx_dumps(benchmark::State& state) {
  size_t n = 0;
  for (auto _ : state) {
    std::string s = vx::json::dumps(document());
    n = s.size();
    benchmark::DoNotOptimize(s);
  }
  report(state, n);
}

void vx_dumps_utf8(benchmark::State& state) {
  vx::json::DumpOptions options;
  // nlohmann's dump() also leaves non-ASCII text as UTF-8 by default, so this is the closer match
  // to it.
  options.ensure_ascii = false;
  size_t n = 0;
  for (auto _ : state) {
    std::string s = vx::json::dumps(document(), options);
    n = s.size();
    benchmark::DoNotOptimize(s);
  }
  report(state, n);
}

void nlohmann_dump(benchmark::State& state) {
  size_t n = 0;
  for (auto _ : state) {
    std::string s = document().dump();
    n = s.size();
    benchmark::DoNotOptimize(s);
  }
  report(state, n);
}

void vx_dumps_config(benchmark::State& state) {
  size_t n = 0;
  for (auto _ : state) {
    std::string s = vx::json::dumps_config(document());
    n = s.size();
    benchmark::DoNotOptimize(s);
  }
  report(state, n);
}

void nlohmann_dump_indent2(benchmark::State& state) {
  size_t n = 0;
  for (auto _ : state) {
    std::string s = document().dump(2);
    n = s.size();
    benchmark::DoNotOptimize(s);
  }
  report(state, n);
}

void vx_loads(benchmark::State& state) {
  for (auto _ : state) {
    // The parsed tree is destroyed at the end of each pass, so its release is timed too, as in
    // nlohmann_parse.
    Json j = vx::json::loads(text());
    benchmark::DoNotOptimize(j);
  }
  report(state, text().size());
}

void nlohmann_parse(benchmark::State& state) {
  for (auto _ : state) {
    Json j = Json::parse(text());
    benchmark::DoNotOptimize(j);
  }
  report(state, text().size());
}

// 100,000 values of one kind: `full`, floats of 17 digits (random amounts); `sums`, sums of
// amounts in quarters (as the chart bench's store sums are); `hashed`, 32 hex digits each.
const Json& array_of(const std::string& kind) {
  static std::map<std::string, Json> arrays;
  Json& a = arrays[kind];
  // operator[] has just inserted a null for a new kind, which marks it as not yet filled. Map
  // references stay valid when other kinds are added later.
  if (a.is_null()) {
    a = Json::array();
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> unit(0.0, 250000.0);
    for (int i = 0; i < 100'000; ++i) {
      if (kind == "full") {
        a.push_back(unit(rng));
      } else if (kind == "sums") {
        // Multiples of 0.25 have at most two decimals: a draw of 7 gives 1.75, and the largest is
        // 249999.75.
        a.push_back(double(rng() % 1'000'000) * 0.25);
      } else {
        // Reached by any other kind as well. Two zero-padded halves of 16 digits and the
        // terminator take 33 of the 40 bytes.
        char name[40];
        std::snprintf(name, sizeof name, "%016llx%016llx", static_cast<unsigned long long>(rng()),
                      static_cast<unsigned long long>(rng()));
        a.push_back(name);
      }
    }
  }
  return a;
}

void vx_dumps_array(benchmark::State& state, const char* kind) {
  const Json& a = array_of(kind);
  size_t n = 0;
  for (auto _ : state) {
    std::string s = vx::json::dumps(a);
    n = s.size();
    benchmark::DoNotOptimize(s);
  }
  report(state, n);
}

void nlohmann_dump_array(benchmark::State& state, const char* kind) {
  // Fetched before the loop, so building the array is not timed.
  const Json& a = array_of(kind);
  size_t n = 0;
  for (auto _ : state) {
    std::string s = a.dump();
    n = s.size();
    benchmark::DoNotOptimize(s);
  }
  report(state, n);
}

// The plain library's part of the floats' work: std::to_chars' shortest form of each value,
// separated as dumps separates them, into one buffer.
void to_chars_array(benchmark::State& state, const char* kind) {
  std::vector<double> values;
  // Copied out beforehand so that the loop does not touch Json. get<double> throws on a text, so
  // this suits only the float kinds.
  for (const Json& v : array_of(kind)) values.push_back(v.get<double>());
  // A shortest double takes at most 24 characters and its separator 2, so 32 per value is enough;
  // the last 2 are for the brackets.
  std::string s(values.size() * 32 + 2, '\0');
  size_t n = 0;
  for (auto _ : state) {
    char* at = s.data();
    *at++ = '[';
    for (size_t i = 0; i < values.size(); ++i) {
      if (i) {
        *at++ = ',';
        *at++ = ' ';
      }
      // to_chars writes no terminator and returns the end of the digits, where the next value goes
      // on. A whole number comes out without a fraction, 2.0 as "2".
      at = std::to_chars(at, at + 32, values[i]).ptr;
    }
    *at++ = ']';
    n = size_t(at - s.data());
    benchmark::DoNotOptimize(s.data());
  }
  report(state, n);
}

}  // namespace

// Benchmarks run in the order registered, so those sharing an array run next to each other.
BENCHMARK_CAPTURE(vx_dumps_array, full, "full")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(nlohmann_dump_array, full, "full")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(to_chars_array, full, "full")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(vx_dumps_array, sums, "sums")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(nlohmann_dump_array, sums, "sums")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(to_chars_array, sums, "sums")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(vx_dumps_array, hashed, "hashed")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(nlohmann_dump_array, hashed, "hashed")->Unit(benchmark::kMicrosecond);

BENCHMARK(vx_dumps)->Unit(benchmark::kMillisecond);
BENCHMARK(vx_dumps_utf8)->Unit(benchmark::kMillisecond);
BENCHMARK(nlohmann_dump)->Unit(benchmark::kMillisecond);
BENCHMARK(vx_dumps_config)->Unit(benchmark::kMillisecond);
BENCHMARK(nlohmann_dump_indent2)->Unit(benchmark::kMillisecond);
BENCHMARK(vx_loads)->Unit(benchmark::kMillisecond);
BENCHMARK(nlohmann_parse)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
