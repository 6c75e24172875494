// Escaping and quoting helpers for template output (see escape.h).
#include "platform/templates/escape.h"

#include "platform/py/unicode.h"
#include "platform/py/utf8.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace vx::templates {

// Turns text into forms fit for HTML, JSON in HTML, or URLs, and turns HTML back into plain text.
// The escaping functions make one pass over the bytes and append to a string. Stripping works in a
// fixed order: comments, tags, white space, and last the character references, which
// append_reference decodes one at a time while moving the caller's index forward.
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
    // Unchanged bytes are copied as one run when a special one turns up. For "a<b" this appends
    // "a", then the entity, and sets start to 2, leaving "b" for the append after the loop.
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

struct NamedEntity {
  std::string_view name;
  std::string_view text;
};
struct InvalidCharref {
  char32_t code;
  std::string_view text;
};
#include "platform/templates/html_entities.inc"

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Setting bit 0x20 turns an ASCII capital into its small letter, 'F' (0x46) into 'f' (0x66), so
// one range covers both cases.
bool is_hex(char c) { return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

const std::string_view* named_entity(std::string_view name) {
  // The binary search needs kNamedEntities sorted by name in byte order; an entry out of place
  // could be missed.
  auto it = std::lower_bound(std::begin(kNamedEntities), std::end(kNamedEntities), name,
                             [](const NamedEntity& e, std::string_view n) { return e.name < n; });
  return it != std::end(kNamedEntities) && it->name == name ? &it->text : nullptr;
}

// One character reference at text[i] == '&', decoded as Python's html.unescape does; `i` moves
// past what was read.
void append_reference(std::string& out, std::string_view text, std::size_t& i) {
  std::size_t p = i + 1;
  if (p < text.size() && text[p] == '#') {
    bool hex = p + 1 < text.size() && (text[p + 1] == 'x' || text[p + 1] == 'X');
    // `d` is the first digit and `e` the place after the last: in "&#x41;" read from 0, p is 1, d
    // is 3 and e is 5. Without digits, the '&' is copied as text at the end.
    std::size_t d = p + (hex ? 2 : 1), e = d;
    while (e < text.size() && (hex ? is_hex(text[e]) : is_digit(text[e]))) ++e;
    if (e > d) {
      // Overlong digit runs stand for a number beyond Unicode however they end.
      std::uint64_t num = 0;
      for (std::size_t k = d; k < e; ++k) {
        num = num * (hex ? 16 : 10) + static_cast<std::uint64_t>(is_digit(text[k]) ? text[k] - '0' : (text[k] | 0x20) - 'a' + 10);
        // Clamping at each step keeps num from overflowing on long runs, and a further digit only
        // takes it beyond the limit again.
        if (num > 0x10FFFF) num = 0x110000;
      }
      i = e < text.size() && text[e] == ';' ? e + 1 : e;
      for (const auto& c : kInvalidCharrefs) {
        if (c.code == num) {
          out += c.text;
          return;
        }
      }
      if ((num >= 0xD800 && num <= 0xDFFF) || num > 0x10FFFF) {
        vx::py::append_utf8(out, vx::py::replacement_char);
        return;
      }
      // These code points are dropped: nothing is written, but `i` has already moved past the
      // reference.
      for (char32_t c : kInvalidCodepoints)
        if (c == num) return;
      vx::py::append_utf8(out, static_cast<char32_t>(num));
      return;
    }
  } else {
    // [^\t\n\f <&#;]{1,32};?
    std::size_t e = p;
    while (e < text.size() && e - p < 32 && std::strchr("\t\n\f <&#;", text[e]) == nullptr) ++e;
    if (e > p) {
      std::size_t stop = e < text.size() && text[e] == ';' ? e + 1 : e;
      // The name includes its ';' when there is one, so the table is asked for exactly what was
      // written.
      std::string_view name = text.substr(p, stop - p);
      if (const std::string_view* t = named_entity(name)) {
        out += *t;
        i = stop;
        return;
      }
      // The longest legacy name the reference starts with, the rest kept as text.
      for (std::size_t n = name.size() - 1; n > 1; --n) {
        if (const std::string_view* t = named_entity(name.substr(0, n))) {
          out += *t;
          out += name.substr(n);
          i = stop;
          return;
        }
      }
      out += '&';
      out += name;
      i = stop;
      return;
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
    // The search begins at the opening itself, so "<!-->" counts as a whole comment: "-->" is
    // found at 2 and five characters go.
    std::size_t end = value.find("-->", start);
    if (end == std::string::npos) break;
    value.erase(start, end + 3 - start);
  }
  for (std::size_t start; (start = value.find('<')) != std::string::npos;) {
    std::size_t end = value.find('>', start);
    // Without a closing '>' the same '<' would be found again forever, so the loop ends and the
    // rest stays as text.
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
      // Only noted here and written before the next visible character, so leading and trailing
      // space vanish and a run becomes one blank.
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
  // Decoding comes after tag removal, so "&lt;b&gt;" survives as the text "<b>". The result is
  // plain text, not HTML, and needs escaping before it is printed in a page.
  for (std::size_t k = 0; k < collapsed.size();) {
    if (collapsed[k] == '&') {
      append_reference(out, collapsed, k);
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
  // Unsigned, so that bytes from 0x80 up give valid indexes into `hex`. The two UTF-8 bytes 0xC3
  // 0xA9 become "%C3%A9".
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
        c == '-' || c == '~' || (c == '/' && !for_query)) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ' && for_query) {
      // A literal '+' is percent-encoded in both modes, so it cannot be confused with a blank
      // written this way.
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
