// The transformation language's side of its differential run (dsl_vs_rules.py):
// one JSON case per input line ({"frame": ..., "script": ...}, frames encoded as in
// frame_driver.cpp), one JSON answer per output line: {"ok": frame} or {"error": message}.
//
// Not part of the test build; the script compiles it against a build's static libraries. The
// evaluator writes its "[DSL] ..." diagnostic lines to standard output: they go to /dev/null,
// the answers to the original standard output.
#include "../platform/frame/golden_codec.h"
#include "data/transform/dsl_execute.h"
#include "frame_encode.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include <unistd.h>

int main() {
  const int answers_fd = dup(1);
  if (answers_fd < 0 || !std::freopen("/dev/null", "w", stdout)) return 1;
  FILE* answers = fdopen(answers_fd, "w");
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    vx::frame::Json answer;
    try {
      const vx::frame::Json c = vx::frame::Json::parse(line);
      const vx::frame::Frame df = vx::frame::testing::decode_frame(c["frame"]);
      try {
        answer["ok"] = vx::frame::differential::encode_frame(
            vx::transform::execute_dsl(df, c["script"].get<std::string>()));
      } catch (const std::exception& e) {
        answer["error"] = e.what();
      }
    } catch (const std::exception& e) {
      answer["error"] = std::string("bad case: ") + e.what();
    }
    const std::string out = answer.dump(-1, ' ', false, vx::frame::Json::error_handler_t::replace) + "\n";
    std::fwrite(out.data(), 1, out.size(), answers);
    std::fflush(answers);
  }
  return 0;
}
