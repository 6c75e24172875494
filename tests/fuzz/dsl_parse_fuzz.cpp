// libFuzzer target for the transformation language's front end: every input must give a
// Program or a DSLParseError (see dsl_parse_check.h); crashes, sanitizer reports, stack
// exhaustion and hangs are findings too. Seeds: tests/fixtures/data/transform/dsl_fuzz/seeds;
// findings worth keeping go to .../findings, which the test suite replays
// (tests/data/transform/dsl_fuzz_corpus_test.cpp).
//
// Not part of the test build. Build and run by hand (clang from Debian), from the repository;
// the py and json modules are compiled with the sanitizers too:
//   clang++-14 -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
//     -Isrc -Itests tests/fuzz/dsl_parse_fuzz.cpp src/data/transform/dsl_{ast,lexer,expr_parser,parser}.cpp
//     src/platform/py/*.cpp src/platform/json/*.cpp $(pkg-config --libs icu-uc icu-i18n) -o /tmp/dsl_parse_fuzz
//   mkdir -p /tmp/dsl_corpus && cp tests/fixtures/data/transform/dsl_fuzz/seeds/* /tmp/dsl_corpus/
//   /tmp/dsl_parse_fuzz /tmp/dsl_corpus -max_total_time=300 -max_len=4096 -timeout=10 -jobs=1
#include "fuzz/dsl_parse_check.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string problem = vx::transform::fuzz::check_parse(input);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
