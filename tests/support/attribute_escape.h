// Checks an HTML escaping function where its output stands in pages and mails: inside a
// double-quoted and a single-quoted attribute. Every byte alone, and all of them in one text,
// must read back as they were, and no output may end the attribute or open or close a tag.
#pragma once

#include <cctype>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::test_support {

// `value` with its character references read as a browser reads them in an attribute; nullopt at
// an "&" that starts no reference (the text was not escaped).
inline std::optional<std::string> read_references(std::string_view value) {
  static const std::pair<std::string_view, char> named[] = {{"amp;", '&'},  {"lt;", '<'},   {"gt;", '>'},
                                                            {"quot;", '"'}, {"apos;", '\''}};
  std::string out;
  for (std::size_t i = 0; i < value.size();) {
    if (value[i] != '&') {
      out += value[i++];
      continue;
    }
    const std::string_view rest = value.substr(i + 1);
    bool read = false;
    for (const auto& [name, c] : named) {
      if (rest.starts_with(name)) {
        out += c;
        i += 1 + name.size();
        read = true;
        break;
      }
    }
    if (read) continue;
    if (!rest.starts_with("#")) return std::nullopt;
    const bool hex = rest.size() > 1 && (rest[1] == 'x' || rest[1] == 'X');
    std::size_t at = hex ? 2 : 1;
    const std::size_t first_digit = at;
    unsigned code = 0;
    for (; at < rest.size() && code <= 0x10FFFF; ++at) {
      const unsigned char c = static_cast<unsigned char>(rest[at]);
      if (std::isdigit(c)) code = code * (hex ? 16 : 10) + (c - '0');
      else if (hex && std::isxdigit(c)) code = code * 16 + (std::tolower(c) - 'a' + 10);
      else break;
    }
    // Only ASCII is ever escaped, so a reference past it is not one this text needs.
    if (at == first_digit || at >= rest.size() || rest[at] != ';' || code > 0x7F) return std::nullopt;
    out += static_cast<char>(code);
    i += 1 + at + 1;
  }
  return out;
}

// What is wrong with `escape`'s output, one line each; empty when nothing is.
inline std::vector<std::string> attribute_escape_faults(const std::function<std::string(std::string_view)>& escape) {
  std::vector<std::string> texts;
  std::string every_byte;
  for (int b = 1; b < 256; ++b) {
    texts.emplace_back(1, static_cast<char>(b));
    every_byte += static_cast<char>(b);
  }
  texts.push_back(every_byte);
  texts.push_back("\" onmouseover=\"alert(1)");
  texts.push_back("' onfocus='alert(1)' x='");
  texts.push_back("\"><script>alert(1)</script>");
  texts.push_back("Ş&Ç &amp; &#34; Ğ");  // references already in the text are text too
  std::vector<std::string> faults;
  for (const std::string& text : texts) {
    const std::string escaped = escape(text);
    std::string shown;
    for (unsigned char c : text.size() == 1 ? text : text.substr(0, 40)) {
      char hex[8];
      std::snprintf(hex, sizeof hex, c < 0x20 || c >= 0x7F ? "\\x%02X" : "%c", c);
      shown += hex;
    }
    if (escaped.find_first_of("<>") != std::string::npos) faults.push_back("[" + shown + "] keeps a < or >: " + escaped);
    for (const char quote : {'"', '\''}) {
      const std::string html = std::string("<a href=") + quote + escaped + quote + ">x</a>";
      const std::size_t end = html.find(quote, 9);
      if (end != 9 + escaped.size()) {
        faults.push_back("[" + shown + "] ends the " + quote + "-quoted attribute early: " + html);
        continue;
      }
      const auto back = read_references(html.substr(9, end - 9));
      if (!back) faults.push_back("[" + shown + "] leaves a bare &: " + escaped);
      else if (*back != text) faults.push_back("[" + shown + "] reads back as something else: " + escaped);
    }
  }
  return faults;
}

}  // namespace vx::test_support
