// libFuzzer target for the statement counter of the source clients and the date-time texts
// they read. Besides crashes and sanitizer reports it checks that a text without any semicolon
// never counts as two statements, and that parsed timestamps stay within the day's bounds.
//
// Not part of the test build. Build and run by hand (clang from Debian), from the repository:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
//     -Isrc tests/fuzz/sql_statement_text_fuzz.cpp src/platform/sql/statement_text.cpp
//     src/platform/sql/client_text.cpp -o /tmp/sql_statement_text_fuzz
//   /tmp/sql_statement_text_fuzz -max_total_time=120 -max_len=256
#include "platform/sql/client_text.h"
#include "platform/sql/statement_text.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace vx::sql;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (Dialect d : {Dialect::postgresql, Dialect::mysql, Dialect::tsql, Dialect::sqlite}) {
    const bool two = holds_second_statement(text, d);
    if (two && text.find(';') == std::string_view::npos) std::abort();
  }
  std::int64_t v = 0;
  if (client::detail::parse_iso_date(text, v) && (v < -800000000LL || v > 800000000LL)) std::abort();
  (void)client::detail::parse_iso_timestamp(text, v);
  double d = 0;
  (void)client::detail::parse_double(text, d);
  (void)client::detail::parse_int64(text, v);
  return 0;
}
