// Differential driver of the template engine: reads JSON lines {"t": template, "ctx": {...}}
// and answers one JSON line each, {"out": text} or {"err": message}. Built and fed by
// templates_vs_jinja.py (ctest's differential_templates_vs_jinja, or by hand). Templates may import
// 'macros.html', written to a temporary folder as the script's MACROS.
#include "platform/json/json.h"
#include "platform/py/utf8.h"
#include "platform/templates/environment.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace vt = vx::templates;
using vx::json::Json;

int main() {
  std::ios::sync_with_stdio(false);
  char folder[] = "/tmp/vx_template_driver_XXXXXX";
  if (!::mkdtemp(folder)) return 1;
  const std::filesystem::path dir(folder);
  std::ofstream(dir / "macros.html") << "{% macro m(x) %}<i>{{ x }}</i>{% endmacro %}";
  vt::Environment env({dir});
  env.add_global("g", "global");
  std::string line;
  while (std::getline(std::cin, line)) {
    Json in = vx::json::loads(line);
    Json out = Json::object();
    try {
      vt::Context ctx(in.value("ctx", Json::object()));
      out["out"] = env.render_string(in.at("t").get<std::string>(), ctx);
    } catch (const std::exception& e) {
      out["err"] = e.what();
    }
    for (const char* key : {"out", "err"}) {
      if (out.contains(key) && !vx::py::is_valid_utf8(out[key].get<std::string>())) {
        out[key] = vx::py::to_valid_utf8(out[key].get<std::string>());
        out["invalid_utf8"] = true;
      }
    }
    std::cout << vx::json::dumps(out) << '\n' << std::flush;
  }
  std::filesystem::remove_all(dir);
}
