/*
 * Finds JSON objects embedded in free text and parses them leniently. One scan tracks brace depth
 * and string state to cut out each balanced top-level span. The lenient reader then escapes raw
 * control characters in that span and passes it to the strict parser. A span that still fails to
 * parse is dropped, and the scan goes on after it.
 */
#include "charts/code/json_objects.h"

#include <cstdio>

namespace vx::charts::code {

Json loads_lenient(std::string_view text) {
  // Raw control characters inside strings become \u escapes; everything else reaches the strict
  // reader as written, so its errors stay the same.
  std::string escaped;
  bool in_string = false;
  bool escape = false;
  bool changed = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (in_string) {
      if (escape) {
        escape = false;
      } else if (c == '\\') {
        escape = true;
      } else if (c == '"') {
        in_string = false;
      } else if (c < 0x20) {
        // The copy starts at the first raw control character; text without one is parsed straight
        // from the caller's view.
        if (!changed) {
          escaped.assign(text.substr(0, i));
          changed = true;
        }
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
        escaped += buffer;
        continue;
      }
    } else if (c == '"') {
      in_string = true;
    }
    if (changed) escaped += static_cast<char>(c);
  }
  return vx::json::loads(changed ? std::string_view(escaped) : text);
}

std::vector<Json> extract_valid_json_objects(std::string_view text) {
  std::vector<Json> objects;
  int brace_count = 0;
  std::ptrdiff_t start_index = -1;
  bool in_string = false;
  bool escape = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Braces inside a string do not count, so {"a": "}"} is cut out as one object.
    if (in_string) {
      if (escape) {
        escape = false;
      } else if (c == '\\') {
        escape = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{') {
      if (brace_count == 0) start_index = static_cast<std::ptrdiff_t>(i);
      ++brace_count;
    } else if (c == '}') {
      if (brace_count == 0) continue;  // a stray closer in the prose
      --brace_count;
      if (brace_count == 0 && start_index != -1) {
        try {
          objects.push_back(loads_lenient(text.substr(static_cast<std::size_t>(start_index),
                                                      i - static_cast<std::size_t>(start_index) + 1)));
        } catch (const std::exception&) {
        }
        start_index = -1;
      }
    }
  }
  return objects;
}

}  // namespace vx::charts::code
