// Python's own parser over chart code text (syntax only: nothing is run).
#pragma once

#include "support/fixture_files.h"
#include "support/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace vx::charts::code::testing {

inline bool have_python() { return std::system("test -x /usr/bin/python3") == 0; }

// Each text that /usr/bin/python3's ast.parse refuses, by name, with the parser's message.
inline std::map<std::string, std::string> syntax_errors(const std::map<std::string, std::string>& texts) {
  vx::test_support::TempDir dir("vx-code-syntax");
  std::map<std::string, std::string> failed;
  int n = 0;
  for (const auto& [name, text] : texts) {
    const std::string src = dir / (std::to_string(n) + ".py");
    const std::string err = dir / (std::to_string(n) + ".err");
    ++n;
    vx::test_support::write_file(src, text);
    const std::string cmd = "/usr/bin/python3 -c 'import ast, sys; ast.parse(sys.stdin.read())' < '" + src +
                            "' > /dev/null 2> '" + err + "'";
    if (std::system(cmd.c_str()) != 0) {
      std::ifstream in(err);
      std::stringstream msg;
      msg << in.rdbuf();
      failed[name] = msg.str();
    }
  }
  return failed;
}

}  // namespace vx::charts::code::testing
