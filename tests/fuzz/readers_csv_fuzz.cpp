// libFuzzer target for the CSV reader: the same bytes read with detection, with a fixed
// encoding and delimiter, and with a row limit and a text-column override; each read on one
// thread and split over 2 and 3 threads, from memory and from a file. Every way must give the
// same table (or fail with the same message); a difference aborts. The first field counts of
// the separator search are read too.
//
// Not part of the test build. Build and run by hand (clang from Debian), from the repository,
// after building the frame, text, py and json modules in build-<name>. Small file windows and a
// small give-up limit for guessed piece starts make short inputs reach those paths:
//   clang++-14 -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -DVX_CSV_WINDOW_BLOCK=64
//     -DVX_CSV_GUESS_RECORD_LIMIT=128 -Isrc $(pkg-config --cflags minizip) tests/fuzz/<this file>
//     src/platform/frame/*.cpp build-<name>/libvx_platform_{text,py,json}.a
//     $(pkg-config --libs icu-uc icu-i18n libpcre2-8 minizip expat freexl) -o /tmp/<target>
//   /tmp/<target> <corpus dir> -max_total_time=300 -jobs=1
#include "platform/frame/csv_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

struct Outcome {
  std::optional<vx::frame::CsvTable> table;
  std::string error;
};

bool alike(const Outcome& a, const Outcome& b) {
  if (a.table.has_value() != b.table.has_value()) return false;
  if (!a.table) return a.error == b.error;
  const auto& x = *a.table;
  const auto& y = *b.table;
  if (x.frame.columns() != y.frame.columns() || x.delimiter != y.delimiter || x.skipped.count != y.skipped.count ||
      x.skipped.first_lines != y.skipped.first_lines || x.frame.num_rows() != y.frame.num_rows())
    return false;
  for (std::size_t c = 0; c < x.frame.num_columns(); ++c)
    if (!x.frame.column_at(c).equals(y.frame.column_at(c))) return false;
  return true;
}

template <class Read>
Outcome attempt(Read&& read) {
  Outcome o;
  try {
    o.table = read();
  } catch (const std::exception& e) {
    o.error = e.what();
  }
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/vx-fuzz-csv-" + std::to_string(getpid()) + ".csv";
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  for (int mode = 0; mode < 3; ++mode) {
    vx::frame::CsvReadOptions o;
    if (mode == 1) { o.encoding = "cp1254"; o.delimiter = ';'; }
    if (mode == 2) { o.nrows = 3; o.text_columns = {"a"}; }
    o.threads = 1;
    const Outcome one = attempt([&] { return vx::frame::read_csv_bytes(bytes, o); });
    for (unsigned threads : {1u, 2u, 3u}) {
      o.threads = threads;
      if (threads > 1 && !alike(one, attempt([&] { return vx::frame::read_csv_bytes(bytes, o); }))) std::abort();
      if (!alike(one, attempt([&] { return vx::frame::read_csv(path, o); }))) std::abort();
    }
  }
  try {
    auto c = vx::frame::csv_field_counts(bytes, ',', 10);
    (void)c;
  } catch (const std::exception&) {
  }
  return 0;
}
