// How the writer escapes texts: every class of byte that asks for more than a copy, at every
// place within and across the eight-byte words the writer scans, under each option.
#include "platform/json/json.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using vx::json::DumpError;
using vx::json::DumpOptions;
using vx::json::dumps;
using vx::json::Json;

namespace {

DumpOptions options_for(bool ensure_ascii, bool html_safe) {
  DumpOptions o;
  o.ensure_ascii = ensure_ascii;
  o.html_safe = html_safe;
  return o;
}

std::string hex_unit(unsigned unit) {
  char e[8];
  std::snprintf(e, sizeof e, "\\u%04x", unit);
  return e;
}

// A padding of plain characters that differ by place, so a byte copied to a wrong place shows.
std::string padding(size_t n, size_t seed) {
  static const std::string plain = "abcdefghijklmnopqrstuvwxyz0123456789 ~!#$%()*+,-./:;=?@[]^_`{|}";
  std::string s;
  for (size_t i = 0; i < n; ++i) s += plain[(i * 7 + seed) % plain.size()];
  return s;
}

}  // namespace

TEST(StringEscape, EachClassAtEachPlace) {
  struct Class {
    std::string bytes;
    std::string ascii, kept, html_ascii, html_kept;  // written under each pair of options
  };
  std::vector<Class> classes;
  for (unsigned c = 0; c < 0x20; ++c) {
    std::string e = hex_unit(c);
    if (c == '\n') e = "\\n";
    if (c == '\r') e = "\\r";
    if (c == '\t') e = "\\t";
    if (c == '\b') e = "\\b";
    if (c == '\f') e = "\\f";
    classes.push_back({std::string(1, char(c)), e, e, e, e});
  }
  classes.push_back({"\"", "\\\"", "\\\"", "\\\"", "\\\""});
  classes.push_back({"\\", "\\\\", "\\\\", "\\\\", "\\\\"});
  classes.push_back({"\x7f", "\\u007f", "\x7f", "\\u007f", "\x7f"});
  classes.push_back({"<", "<", "<", "\\u003c", "\\u003c"});
  classes.push_back({">", ">", ">", "\\u003e", "\\u003e"});
  classes.push_back({"&", "&", "&", "\\u0026", "\\u0026"});
  classes.push_back({"\xc3\xb6", "\\u00f6", "\xc3\xb6", "\\u00f6", "\xc3\xb6"});              // ö
  classes.push_back({"\xe2\x82\xac", "\\u20ac", "\xe2\x82\xac", "\\u20ac", "\xe2\x82\xac"});  // €
  classes.push_back({"\xe2\x80\xa8", "\\u2028", "\xe2\x80\xa8", "\\u2028", "\\u2028"});      // line separator
  classes.push_back({"\xf0\x9f\x98\x80", "\\ud83d\\ude00", "\xf0\x9f\x98\x80", "\\ud83d\\ude00",
                     "\xf0\x9f\x98\x80"});  // emoji, beyond the basic plane

  for (const Class& c : classes) {
    for (size_t before = 0; before <= 17; ++before) {
      for (size_t after : {0, 1, 7, 8, 9}) {
        const std::string head = padding(before, after), tail = padding(after, before);
        // The class twice, apart and side by side, so one escape follows another.
        const std::string text = head + c.bytes + tail + c.bytes + c.bytes;
        const Json value = text;
        const auto want = [&](const std::string& e) { return "\"" + head + e + tail + e + e + "\""; };
        SCOPED_TRACE("byte " + std::to_string(unsigned(static_cast<unsigned char>(c.bytes[0]))) + " after " +
                     std::to_string(before));
        EXPECT_EQ(dumps(value, options_for(true, false)), want(c.ascii));
        EXPECT_EQ(dumps(value, options_for(false, false)), want(c.kept));
        EXPECT_EQ(dumps(value, options_for(true, true)), want(c.html_ascii));
        EXPECT_EQ(dumps(value, options_for(false, true)), want(c.html_kept));
      }
    }
  }
}

TEST(StringEscape, PlainTextsAreCopiedWhole) {
  // Every printable ASCII character but the quote and the backslash, at every length and
  // starting place, as key and as value.
  std::string printable;
  for (char c = ' '; c <= '~'; ++c)
    if (c != '"' && c != '\\') printable += c;
  for (size_t start = 0; start < 16; ++start) {
    for (size_t n = 0; start + n <= printable.size(); n += 5) {
      const std::string s = printable.substr(start, n);
      Json o = Json::object();
      o[s] = s;
      for (bool ascii : {true, false})
        EXPECT_EQ(dumps(o, options_for(ascii, false)), "{\"" + s + "\": \"" + s + "\"}");
    }
  }
}

TEST(StringEscape, InvalidUtf8IsRefusedWithItsPlace) {
  const struct {
    std::string bytes;
    unsigned first;
  } cases[] = {
      {"\xff", 0xff},              // never a UTF-8 byte
      {"\x80", 0x80},              // continuation without a lead
      {"\xc0\x80", 0xc0},          // overlong form
      {"\xed\xa0\x80", 0xed},      // a surrogate
      {"\xf4\x90\x80\x80", 0xf4},  // beyond U+10FFFF
      {"\xe2\x82", 0xe2},          // cut short at the end
  };
  for (const auto& c : cases) {
    for (size_t before : {0, 3, 8, 13}) {
      const Json value = padding(before, 1) + c.bytes;
      for (bool ascii : {true, false}) {
        char want[96];
        std::snprintf(want, sizeof want, "String is not valid UTF-8 (byte 0x%02x at index %zu)", c.first, before);
        try {
          dumps(value, options_for(ascii, false));
          ADD_FAILURE() << "no error for byte " << c.first << " after " << before;
        } catch (const DumpError& e) {
          EXPECT_STREQ(e.what(), want);
        }
      }
    }
  }
}
