// libFuzzer target for the frame's date-time parsing: the lenient parser in both day orders,
// strptime formats and to_datetime over columns of texts. Besides crashes and sanitizer
// reports it checks that every parsed value prints and reads back to itself.
//
// Not part of the test build. Build and run by hand (clang from Debian), from the repository,
// after building the py, text and json modules in build-<name>:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
//     -Isrc tests/fuzz/frame_datetime_fuzz.cpp src/platform/frame/*.cpp
//     build-<name>/libvx_platform_{text,py,json}.a $(pkg-config --libs icu-uc icu-i18n libpcre2-8)
//     -o /tmp/frame_datetime_fuzz
//   /tmp/frame_datetime_fuzz <corpus dir> -max_total_time=300 -max_len=256
#include "platform/frame/civil_time.h"
#include "platform/frame/datetime_parse.h"
#include "platform/frame/errors.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace vx::frame;

namespace {

void check_round_trip(std::int64_t ns) {
  if (ns == kNaT) std::abort();
  std::string text;
  civil::append_timestamp(text, ns, 'T');
  const auto again = parse_datetime(text);
  if (!again || again->ns != ns) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (const DayOrder order : {DayOrder::month_first, DayOrder::day_first}) {
    if (const auto p = parse_datetime(input, order)) {
      check_round_trip(p->ns);
      // The same text read in its own layout gives the same value.
      const auto again = parse_datetime(input, order, &p->layout);
      if (!again || again->ns != p->ns) std::abort();
    }
  }
  // "text|format": strptime.
  if (const std::size_t bar = input.find('|'); bar != std::string_view::npos) {
    if (const auto v = parse_datetime_format(input.substr(0, bar), input.substr(bar + 1)))
      check_round_trip(*v);
  }
  // Lines as one column: the first line's layout decides the rest.
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= input.size(); ++i) {
    if (i == input.size() || input[i] == '\n') {
      lines.emplace_back(input.substr(start, i - start));
      start = i + 1;
    }
  }
  ToDatetimeOptions coerce;
  coerce.errors = Errors::coerce;
  const Column out = to_datetime(Column::strings(lines), coerce);
  for (std::int64_t v : out.ints())
    if (v != kNaT) check_round_trip(v);
  try {
    to_datetime(Column::strings(lines));
  } catch (const ValueError&) {
  }
  return 0;
}
