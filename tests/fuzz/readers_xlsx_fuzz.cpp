// libFuzzer target for the workbook readers: the bytes as a whole .xlsx file and as an .xls file.
//
// Not part of the test build. Build and run by hand (clang from Debian), from the repository,
// after building the frame, text, py and json modules in build-<name>:
//   clang++-14 -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc
//     $(pkg-config --cflags minizip) tests/fuzz/<this file> src/platform/frame/*.cpp
//     build-<name>/libvx_platform_{text,py,json}.a
//     $(pkg-config --libs icu-uc icu-i18n libpcre2-8 minizip expat freexl) -o /tmp/<target>
//   /tmp/<target> <corpus dir> -max_total_time=300 -jobs=1
// The .xls reader runs the legacy format's library in a child process; its faults there end only
// the child (and read as an error). To keep the child's sanitizer reports of that library out
// of the log: ASAN_OPTIONS=suppressions=<file with "interceptor_via_lib:libfreexl.so"> and
// LSAN_OPTIONS=suppressions=<file with "leak:libfreexl.so">.
#include "platform/frame/xlsx_reader.h"
#include "platform/frame/xls_reader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <cstdio>
#include <stdexcept>
#include <unistd.h>
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string path = "/tmp/vx-fuzz-in-" + std::to_string(getpid()) + ".xlsx";
  FILE* f = fopen(path.c_str(), "wb"); fwrite(data, 1, size, f); fclose(f);
  try { auto s = vx::frame::read_xlsx(path); (void)s; } catch (const std::exception&) {}
  try { auto s = vx::frame::read_xls(path); (void)s; } catch (const std::exception&) {}
  return 0;
}
