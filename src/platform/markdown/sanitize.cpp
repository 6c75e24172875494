// The HTML allow-list: a small tokenizer that writes back only what it allows.
#include "platform/markdown/sanitize.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vx::markdown {

namespace {

// A tag that is not listed loses only its markup, while its content is still filtered and kept:
// "<section>x</section>" gives "x". Names are compared in lower case.
constexpr std::array<std::string_view, 28> kAllowedTags = {
    "p",  "br", "b",  "strong", "i",  "em", "u",  "s",  "span",  "div",   "h1",    "h2", "h3", "h4",
    "h5", "h6", "ul", "ol",     "li", "blockquote", "table", "thead", "tbody", "tr", "th", "td", "a", "img"};
// For these elements the content goes too, since it is code, a fallback or raw text rather than
// part of the page.
constexpr std::array<std::string_view, 11> kDroppedWithContent = {
    "script", "style", "iframe", "object", "embed", "template", "noscript", "textarea", "title", "select", "xmp"};
// Attributes outside this list are dropped on every tag, event handlers such as onclick among
// them.
constexpr std::array<std::string_view, 9> kAllowedAttributes = {"class",   "style", "align", "colspan", "rowspan",
                                                                "href",    "src",   "alt",   "title"};

// The comparison is exact, so callers pass names already in lower case.
template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view name) {
  if (name.empty()) return false;
  for (std::string_view s : list)
    if (s == name) return true;
  return false;
}

// Changes ASCII letters only and keeps the length. clean_style and sanitize_html rely on that when
// they use an offset found in a lowered copy on the original text.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

void append_utf8(std::string& out, std::uint32_t cp) {
  // Zero, surrogates and values beyond Unicode become U+FFFD, so the output gains no invalid
  // sequence here. As an example of the encoding, 0xA0 takes the two-byte form C2 A0.
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Character references decoded as a browser decodes them in an attribute: numeric ones with or
// without the closing ";", and the few named ones that matter here.
std::string decode_entities(std::string_view s) {
  struct Named {
    std::string_view name;
    std::uint32_t cp;
  };
  constexpr std::array<Named, 9> kNamed = {{{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''},
                                            {"nbsp", 0xA0}, {"colon", ':'}, {"tab", '\t'}, {"newline", '\n'}}};
  // One pass only: what a reference yields is not decoded again, so "&amp;lt;" becomes the text
  // "&lt;" and not "<".
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] != '&') {
      out += s[i++];
      continue;
    }
    std::size_t j = i + 1;
    if (j < s.size() && s[j] == '#') {
      ++j;
      const bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
      if (hex) ++j;
      std::uint64_t cp = 0;
      const std::size_t start = j;
      while (j < s.size() && (hex ? is_hex(s[j]) : is_digit(s[j]))) {
        const char c = s[j++];
        const unsigned d = is_digit(c) ? c - '0' : (lower(c) - 'a' + 10);
        // The value stops growing once it is past 0x10FFFF. Otherwise a long run of digits could
        // overflow and come round to an ordinary character. For "&#x6A;" it goes 6, then 6 * 16 +
        // 10 = 106, the letter "j".
        cp = cp > 0x10FFFF ? cp : cp * (hex ? 16 : 10) + d;
      }
      // Without digits, as in "&#;", this is no reference: the "&" is copied and reading goes on
      // right behind it.
      if (j == start) {
        out += s[i++];
        continue;
      }
      if (j < s.size() && s[j] == ';') ++j;
      append_utf8(out, static_cast<std::uint32_t>(cp > 0x10FFFF ? 0xFFFD : cp));
      i = j;
      continue;
    }
    bool done = false;
    for (const Named& n : kNamed) {
      if (s.substr(j, n.name.size()) == n.name) {
        std::size_t k = j + n.name.size();
        if (k < s.size() && s[k] == ';') ++k;
        append_utf8(out, n.cp);
        i = k;
        done = true;
        break;
      }
    }
    // An unknown name leaves the "&" as it is; append_escaped turns it into "&amp;" when the value
    // is written.
    if (!done) out += s[i++];
  }
  return out;
}

// With `attribute` set, double quotes are escaped too. That is enough for values which
// sanitize_html always puts between double quotes.
void append_escaped(std::string& out, std::string_view s, bool attribute) {
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"':
        if (attribute) {
          out += "&quot;";
          break;
        }
        [[fallthrough]];
      default: out += c;
    }
  }
}

// Whether `url` (decoded) may stay: no scheme at all, or http, https, mailto; for images also
// data:image/. White space and control characters inside do not hide a scheme.
bool safe_url(std::string_view url, bool image) {
  // A copy used for the decision only; the caller writes the value itself. "java", a line break
  // and "script:x" are judged together as "javascript:x" and refused.
  std::string compact;
  for (char c : url)
    if (static_cast<unsigned char>(c) > 0x20 && c != 0x7F) compact += lower(c);
  const std::size_t colon = compact.find(':');
  if (colon == std::string::npos) return true;
  // A colon behind "/", "?" or "#" is part of a path, query or fragment: "a/b:c" has no scheme,
  // while "b:c" has the scheme "b".
  const std::size_t other = compact.find_first_of("/?#");
  if (other != std::string::npos && other < colon) return true;  // a relative address
  const std::string scheme = compact.substr(0, colon);
  if (scheme == "http" || scheme == "https" || scheme == "mailto") return true;
  return image && compact.rfind("data:image/", 0) == 0;
}

std::string clean_style(std::string_view style) {
  std::string s;
  for (std::size_t i = 0; i < style.size(); ++i) {
    if (style[i] == '/' && i + 1 < style.size() && style[i + 1] == '*') {
      const std::size_t end = style.find("*/", i + 2);
      if (end == std::string_view::npos) break;
      // Stands on the closing "/", which the loop's own step then passes.
      i = end + 1;
      continue;
    }
    if (style[i] != '\\') s += style[i];
  }
  // Removing one match can form another from what was around it: "urlurl((" becomes "url(" and
  // then nothing. So the search starts over after each removal, and it ends because the text gets
  // shorter every time.
  for (bool changed = true; changed;) {
    changed = false;
    const std::string low = lowered(s);
    for (std::string_view bad : {std::string_view("url("), std::string_view("expression("), std::string_view("@import")}) {
      const std::size_t at = low.find(bad);
      if (at != std::string::npos) {
        s.erase(at, bad.size());
        changed = true;
        break;
      }
    }
  }
  return s;
}

// "&..." in text kept when it is a complete character reference, else written as "&amp;".
std::size_t reference_length(std::string_view s, std::size_t i) {
  // Returns the length with "&" and ";" included, or 0 if the reference is incomplete: 4 for
  // "&lt;", 6 for "&#x41;", 0 for "&lt" without the semicolon. Names are checked for their form
  // only, not against a list.
  std::size_t j = i + 1;
  if (j < s.size() && s[j] == '#') {
    ++j;
    const bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
    if (hex) ++j;
    const std::size_t start = j;
    while (j < s.size() && (hex ? is_hex(s[j]) : is_digit(s[j]))) ++j;
    return (j > start && j < s.size() && s[j] == ';') ? j + 1 - i : 0;
  }
  const std::size_t start = j;
  while (j < s.size() && (is_alpha(s[j]) || is_digit(s[j]))) ++j;
  return (j > start && j < s.size() && s[j] == ';') ? j + 1 - i : 0;
}

struct Attribute {
  std::string name;
  std::string value;
};

}  // namespace

// A single pass from left to right. Tags are never copied from the input but written anew from the
// parsed name and attributes. No stack of open elements is kept, so start and end tags are judged
// independently of each other.
std::string sanitize_html(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  const std::size_t n = html.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = html[i];
    if (c != '<') {
      if (c == '>') {
        out += "&gt;";
      } else if (c == '&') {
        // Text that is already escaped has to stay as it is, or "&lt;" from the Markdown renderer
        // would come out as "&amp;lt;" and show wrongly.
        const std::size_t len = reference_length(html, i);
        if (len > 0) {
          out.append(html.substr(i, len));
          i += len;
          continue;
        }
        out += "&amp;";
      } else {
        out += c;
      }
      ++i;
      continue;
    }
    // Comments, doctypes, processing instructions: dropped.
    if (html.substr(i, 4) == "<!--") {
      // An unclosed comment swallows the rest of the text. The placeholder comments cmark leaves
      // for omitted raw HTML disappear here as well.
      const std::size_t end = html.find("-->", i + 4);
      i = end == std::string_view::npos ? n : end + 3;
      continue;
    }
    if (i + 1 < n && (html[i + 1] == '!' || html[i + 1] == '?')) {
      const std::size_t end = html.find('>', i);
      i = end == std::string_view::npos ? n : end + 1;
      continue;
    }
    std::size_t j = i + 1;
    const bool closing = j < n && html[j] == '/';
    if (closing) ++j;
    if (j >= n || !is_alpha(html[j])) {
      if (closing) {  // "</>" or "</ ...>": nothing a browser shows
        const std::size_t end = html.find('>', j);
        i = end == std::string_view::npos ? n : end + 1;
      } else {
        // A "<" without a letter behind it is plain text, so "a < b" becomes "a &lt; b". Only this
        // one character is consumed.
        out += "&lt;";
        ++i;
      }
      continue;
    }
    // The name runs to white space, "/" or ">", so "<p<b>" has the name "p<b", which is on no
    // list.
    const std::size_t name_start = j;
    while (j < n && !is_space(html[j]) && html[j] != '/' && html[j] != '>') ++j;
    const std::string name = lowered(html.substr(name_start, j - name_start));
    std::vector<Attribute> attributes;
    bool self_closed = false;
    bool ended = false;
    while (j < n) {
      while (j < n && (is_space(html[j]) || html[j] == '/')) {
        // Stays true only if the slash is the last character before ">"; a blank or an attribute
        // after it resets the flag.
        self_closed = html[j] == '/';
        ++j;
      }
      if (j >= n) break;
      if (html[j] == '>') {
        ended = true;
        ++j;
        break;
      }
      self_closed = false;
      const std::size_t a = j;
      // Taking one character unconditionally also guarantees that the loop moves on, whatever that
      // character is.
      ++j;  // a name may begin with "="
      while (j < n && !is_space(html[j]) && html[j] != '/' && html[j] != '>' && html[j] != '=') ++j;
      Attribute attr{lowered(html.substr(a, j - a)), ""};
      // k looks ahead over blanks for "=". If there is none, j stays behind the name, so "alt
      // title" is read as two attributes with empty values.
      std::size_t k = j;
      while (k < n && is_space(html[k])) ++k;
      if (k < n && html[k] == '=') {
        ++k;
        while (k < n && is_space(html[k])) ++k;
        if (k < n && (html[k] == '"' || html[k] == '\'')) {
          const char q = html[k];
          // A quoted value ends only at the same quote, so a ">" inside it does not end the tag.
          // Without a closing quote the value takes all that is left, and the tag then counts as
          // cut off.
          const std::size_t end = html.find(q, k + 1);
          const std::size_t stop = end == std::string_view::npos ? n : end;
          attr.value = std::string(html.substr(k + 1, stop - k - 1));
          j = stop == n ? n : stop + 1;
        } else {
          const std::size_t v = k;
          while (k < n && !is_space(html[k]) && html[k] != '>') ++k;
          attr.value = std::string(html.substr(v, k - v));
          j = k;
        }
      }
      attributes.push_back(std::move(attr));
    }
    i = j;
    if (!ended) break;  // a tag cut off by the end of the text is dropped with it

    if (!closing && listed(kDroppedWithContent, name)) {
      // Only the tag is dropped in this case; what follows goes through the filter like any other
      // text.
      if (self_closed) continue;
      // Everything up to the element's end tag goes (as a browser reads raw text).
      const std::string low_rest = lowered(html.substr(i));
      // The offset counts from i, hence i + end below. Markup inside the element is not parsed,
      // and without an end tag everything that remains is dropped.
      const std::size_t end = low_rest.find("</" + name);
      if (end == std::string::npos) break;
      const std::size_t gt = html.find('>', i + end);
      i = gt == std::string_view::npos ? n : gt + 1;
      continue;
    }
    if (!listed(kAllowedTags, name)) continue;
    // These two have no content, so an end tag such as "</br>" is left out and "<br/>" is written
    // as "<br>".
    const bool is_void = name == "br" || name == "img";
    if (closing) {
      if (!is_void) out += "</" + name + ">";
      continue;
    }
    out += "<" + name;
    std::vector<std::string> seen;
    for (const Attribute& attr : attributes) {
      if (!listed(kAllowedAttributes, attr.name)) continue;
      bool duplicate = false;
      for (const std::string& s : seen) duplicate = duplicate || s == attr.name;
      if (duplicate) continue;
      // The first of several equal attributes wins, as in a browser. It is noted before its value
      // is checked, so a refused first href is not replaced by a second one.
      seen.push_back(attr.name);
      // Decoding has to come before the checks: "&#106;avascript:x" is harmless to look at but
      // means "javascript:x". The checked value is escaped again when written, so the browser
      // decodes exactly what was judged here.
      std::string value = decode_entities(attr.value);
      if ((attr.name == "href" || attr.name == "src") && !safe_url(value, attr.name == "src")) continue;
      if (attr.name == "style") value = clean_style(value);
      out += ' ';
      out += attr.name;
      out += "=\"";
      append_escaped(out, value, true);
      out += '"';
    }
    out += '>';
  }
  return out;
}

}  // namespace vx::markdown
