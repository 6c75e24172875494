// libFuzzer target for the CSV reader: the same bytes read with detection, with a fixed
// encoding and delimiter, and with a row limit and a text-column override.
//
// Not part of the test build. Build and run by hand (clang from Debian), from the repository,
// after building the frame, text, py and json modules in build-<name>:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc tests/fuzz/<this file>
//     src/platform/frame/*.cpp build-<name>/libvx_platform_{text,py,json}.a
//     $(pkg-config --libs icu-uc icu-i18n libpcre2-8 minizip expat freexl) -o /tmp/<target>
//   /tmp/<target> <corpus dir> -max_total_time=300
#include "platform/frame/csv_reader.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (int mode = 0; mode < 3; ++mode) {
    vx::frame::CsvReadOptions o;
    if (mode == 1) { o.encoding = "cp1254"; o.delimiter = ';'; }
    if (mode == 2) { o.nrows = 3; o.text_columns = {"a"}; }
    try { auto df = vx::frame::read_csv_bytes(bytes, o); (void)df; } catch (const std::exception&) {}
  }
  return 0;
}
