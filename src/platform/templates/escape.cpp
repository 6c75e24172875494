// Escaping and quoting helpers for template output (see escape.h).
#include "platform/templates/escape.h"

#include "platform/py/unicode.h"
#include "platform/py/utf8.h"

#include <charconv>
#include <cstring>

namespace vx::templates {

void append_escaped(std::string& out, std::string_view text) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* rep;
    switch (text[i]) {
      case '&': rep = "&amp;"; break;
      case '<': rep = "&lt;"; break;
      case '>': rep = "&gt;"; break;
      case '"': rep = "&#34;"; break;
      case '\'': rep = "&#39;"; break;
      default: continue;
    }
    out.append(text.data() + start, i - start);
    out.append(rep);
    start = i + 1;
  }
  out.append(text.data() + start, text.size() - start);
}

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  append_escaped(out, text);
  return out;
}

std::string html_safe_json(const vx::json::Json& value, std::optional<int> indent) {
  vx::json::DumpOptions options;
  options.indent = indent;
  options.html_safe = true;
  std::string text = vx::json::dumps(value, options);
  // ' occurs only inside strings, where \u0027 reads back as the same character.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\'') {
      out += "\\u0027";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

namespace {

void append_entity(std::string& out, std::string_view text, std::size_t& i) {
  // text[i] == '&'
  std::size_t semi = text.find(';', i + 1);
  if (semi != std::string_view::npos && semi - i <= 10) {
    std::string_view name = text.substr(i + 1, semi - i - 1);
    static const struct {
      const char* name;
      const char* text;
    } named[] = {{"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", "\xc2\xa0"}};
    for (const auto& n : named) {
      if (name == n.name) {
        out += n.text;
        i = semi + 1;
        return;
      }
    }
    if (name.size() > 1 && name[0] == '#') {
      bool hex = name[1] == 'x' || name[1] == 'X';
      std::string_view digits = name.substr(hex ? 2 : 1);
      std::uint32_t cp = 0;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
      if (!digits.empty() && ec == std::errc() && end == digits.data() + digits.size()) {
        vx::py::append_utf8(out, cp == 0 || cp > 0x10FFFF ? vx::py::replacement_char : char32_t(cp));
        i = semi + 1;
        return;
      }
    }
  }
  out.push_back('&');
  ++i;
}

}  // namespace

std::string strip_tags(std::string_view html) {
  std::string value(html);
  // Comments first, so that a tag inside a comment does not end it early.
  for (std::size_t start; (start = value.find("<!--")) != std::string::npos;) {
    std::size_t end = value.find("-->", start);
    if (end == std::string::npos) break;
    value.erase(start, end + 3 - start);
  }
  for (std::size_t start; (start = value.find('<')) != std::string::npos;) {
    std::size_t end = value.find('>', start);
    if (end == std::string::npos) break;
    value.erase(start, end + 1 - start);
  }
  // " ".join(value.split())
  std::string collapsed;
  std::size_t i = 0;
  bool pending_space = false;
  while (i < value.size()) {
    std::size_t next = i;
    char32_t cp = vx::py::decode_utf8(value, next);
    if (vx::py::is_space_char(cp)) {
      pending_space = !collapsed.empty();
    } else {
      if (pending_space) collapsed.push_back(' ');
      pending_space = false;
      collapsed.append(value, i, next - i);
    }
    i = next;
  }
  std::string out;
  out.reserve(collapsed.size());
  for (std::size_t k = 0; k < collapsed.size();) {
    if (collapsed[k] == '&') {
      append_entity(out, collapsed, k);
    } else {
      out.push_back(collapsed[k++]);
    }
  }
  return out;
}

std::string url_quote(std::string_view text, bool for_query) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
        c == '-' || c == '~' || (c == '/' && !for_query)) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ' && for_query) {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

}  // namespace vx::templates
