// str(), repr() and truthiness of values as Python prints and tests them.
#include "platform/py/str.h"

#include "platform/py/errors.h"
#include "platform/py/numbers.h"
#include "platform/py/unicode.h"
#include "platform/py/utf8.h"

#include <charconv>

namespace vx::py {

namespace {

// Renders Json and plain values as Python text and tests Json values for truth. str and repr of a
// Json call append_value, which writes scalars itself and passes arrays and objects to
// append_container; that calls append_value again for the elements, so nesting is followed by
// recursion into one shared output string. Only a top-level string can come out unquoted, since
// elements and keys take the repr form. append_repr does the quoting and calls append_hex for
// fixed-width escapes, high digit first: 0x1B at width 2 gives \x1b.
void append_hex(std::string& out, char prefix, char32_t cp, int width) {
  static const char* hex = "0123456789abcdef";
  out.push_back('\\');
  out.push_back(prefix);
  for (int shift = (width - 1) * 4; shift >= 0; shift -= 4) out.push_back(hex[(cp >> shift) & 0xF]);
}

// Declared ahead because append_container and append_value call each other.
void append_value(std::string& out, const Json& value, bool as_repr);

// Expects an array or an object: whatever is not an array takes the dict branch.
void append_container(std::string& out, const Json& value) {
  if (value.is_array()) {
    out.push_back('[');
    bool first = true;
    for (const auto& item : value) {
      if (!first) out.append(", ");
      first = false;
      // Elements are quoted even under str(), so str() of ["a"] gives ['a'].
      append_value(out, item, true);
    }
    out.push_back(']');
  } else {
    out.push_back('{');
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (!first) out.append(", ");
      first = false;
      append_repr(out, it.key());
      out.append(": ");
      append_value(out, it.value(), true);
    }
    out.push_back('}');
  }
}

// `as_repr` matters for strings alone; other kinds print the same either way.
void append_value(std::string& out, const Json& value, bool as_repr) {
  switch (value.type()) {
    case Json::value_t::null:
      out.append("None");
      break;
    case Json::value_t::boolean:
      out.append(value.get<bool>() ? "True" : "False");
      break;
    case Json::value_t::number_integer:
      out.append(str_int(value.get<std::int64_t>()));
      break;
    // Kept apart from the signed case, as a value above the int64 maximum would turn negative if
    // read as int64.
    case Json::value_t::number_unsigned:
      out.append(str_uint(value.get<std::uint64_t>()));
      break;
    case Json::value_t::number_float:
      out.append(float_str(value.get<double>()));
      break;
    case Json::value_t::string:
      if (as_repr) {
        append_repr(out, value.get_ref<const std::string&>());
      } else {
        out.append(value.get_ref<const std::string&>());
      }
      break;
    case Json::value_t::array:
    case Json::value_t::object:
      append_container(out, value);
      break;
    default:
      throw TypeError("value has no Python form");
  }
}

}  // namespace

std::string str(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  std::string out;
  append_value(out, value, false);
  return out;
}

std::string repr(const Json& value) {
  std::string out;
  append_value(out, value, true);
  return out;
}

std::string str(double value) { return float_str(value); }
std::string str(bool value) { return value ? "True" : "False"; }
std::string str(std::string_view value) { return std::string(value); }

std::string str_int(std::int64_t value) {
  // The longest int64 takes 20 characters with its sign, so to_chars cannot run out of room. It
  // writes no terminator; r.ptr marks the end.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::string str_uint(std::uint64_t value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::string repr(std::string_view value) {
  std::string out;
  append_repr(out, value);
  return out;
}

std::string repr(double value) { return float_str(value); }
std::string repr(bool value) { return value ? "True" : "False"; }

void append_repr(std::string& out, std::string_view value) {
  bool has_single = value.find('\'') != std::string_view::npos;
  bool has_double = value.find('"') != std::string_view::npos;
  // Double quotes are chosen only when they avoid escaping: it's becomes "it's", but text holding
  // both kinds gets single quotes and \' inside.
  char quote = has_single && !has_double ? '"' : '\'';
  out.reserve(out.size() + value.size() + 2);
  out.push_back(quote);
  std::size_t i = 0;
  while (i < value.size()) {
    unsigned char b = static_cast<unsigned char>(value[i]);
    if (b < 0x80) {
      ++i;
      if (b == static_cast<unsigned char>(quote) || b == '\\') {
        out.push_back('\\');
        out.push_back(static_cast<char>(b));
      } else if (b == '\t') {
        out.append("\\t");
      } else if (b == '\n') {
        out.append("\\n");
      } else if (b == '\r') {
        out.append("\\r");
      } else if (b < ' ' || b == 0x7F) {
        append_hex(out, 'x', b, 2);
      } else {
        out.push_back(static_cast<char>(b));
      }
      continue;
    }
    // decode_utf8 moves `i` past the character, so its first byte is kept for copying the source
    // bytes below.
    std::size_t start = i;
    char32_t cp = decode_utf8(value, i);
    if (is_printable_char(cp)) {
      // U+FFFD may stand for ill-formed input. Encoding it anew, instead of copying the source
      // bytes, keeps such bytes out of the result.
      if (cp == replacement_char) {
        append_utf8(out, cp);
      } else {
        out.append(value.substr(start, i - start));
      }
    } else if (cp <= 0xFF) {
      append_hex(out, 'x', cp, 2);
    } else if (cp <= 0xFFFF) {
      append_hex(out, 'u', cp, 4);
    } else {
      append_hex(out, 'U', cp, 8);
    }
  }
  out.push_back(quote);
}

// Unlike str(), this accepts binary values, true when not empty, and never throws for an unknown
// kind but returns false.
bool truthy(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return false;
    case Json::value_t::boolean:
      return value.get<bool>();
    case Json::value_t::number_integer:
      return value.get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned:
      return value.get<std::uint64_t>() != 0;
    case Json::value_t::number_float:
      return value.get<double>() != 0.0;  // NaN compares unequal: true, as in Python
    case Json::value_t::string:
      return !value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
      return !value.empty();
    case Json::value_t::binary:
      return !value.get_binary().empty();
    default:
      return false;
  }
}

}  // namespace vx::py
