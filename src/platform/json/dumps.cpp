// The JSON writer: Python's json.dumps, written straight into one growing buffer.
#include "platform/json/float_format.h"
#include "platform/json/json.h"
#include "platform/json/splice.h"
#include "platform/json/utf8.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vx::json {
namespace {

// What a byte of a string asks of the writer.
enum Byte : unsigned char {
  kCopy = 0,       // written as it is
  kShort = 1,      // \" \\ \n \r \t \b \f
  kHex = 2,        // \u00XX
  kMultiByte = 3,  // first byte of a UTF-8 sequence: checked, then kept or escaped
};

using ByteTable = std::array<unsigned char, 256>;

constexpr ByteTable make_table(bool ensure_ascii, bool html_safe) {
  ByteTable t{};
  for (int c = 0; c < 0x20; ++c) t[c] = kHex;
  for (unsigned char c : {'"', '\\', '\n', '\r', '\t', '\b', '\f'}) t[c] = kShort;
  // Python's ASCII mode escapes everything outside space..tilde, DEL included.
  if (ensure_ascii) t[0x7F] = kHex;
  if (html_safe) t['<'] = t['>'] = t['&'] = kHex;
  for (int c = 0x80; c < 0x100; ++c) t[c] = kMultiByte;
  return t;
}

constexpr ByteTable kTables[4] = {make_table(false, false), make_table(false, true),
                                  make_table(true, false), make_table(true, true)};

constexpr char kHexDigits[] = "0123456789abcdef";

// As deep as the reader accepts; deeper values (built in code) are refused, not a stack overflow.
constexpr int kMaxDepth = 1000;

[[noreturn]] void too_deep(const char* what) {
  throw DumpError(std::string("maximum recursion depth exceeded while encoding a JSON ") + what);
}

class Writer {
 public:
  explicit Writer(const DumpOptions& options, const Splice* splice = nullptr,
                  const std::vector<SameText>* same = nullptr, size_t expected_size = 0)
      : same_(same != nullptr && !same->empty() ? same : nullptr),
        table_(kTables[(options.ensure_ascii ? 2 : 0) + (options.html_safe ? 1 : 0)]),
        ensure_ascii_(options.ensure_ascii),
        html_safe_(options.html_safe),
        allow_nan_(options.allow_nan),
        non_finite_as_null_(options.non_finite_as_null),
        sort_keys_(options.sort_keys),
        splice_into_(splice != nullptr && splice->into != nullptr ? splice->into->get_ptr<const Json::object_t*>()
                                                                   : nullptr),
        splice_key_(splice != nullptr ? splice->key : std::string()),
        splice_text_(splice != nullptr ? splice->text : std::string_view()),
        pretty_(options.indent.has_value()),
        indent_(std::max(options.indent.value_or(0), 0)),
        newline_size_(options.newline.size()),
        item_separator_(options.item_separator.value_or(pretty_ ? "," : ", ")),
        key_separator_(options.key_separator.value_or(": ")),
        item_separator_size_(item_separator_.size()),
        key_separator_size_(key_separator_.size()) {
    if (pretty_) {
      line_start_ = options.newline;
      line_start_.append(size_t(indent_) * 16 + kSlack, ' ');
    }
    item_separator_.append(kSlack, ' ');
    key_separator_.append(kSlack, ' ');
    buf_.resize(std::max<size_t>(256, expected_size));
    at_ = buf_.data();
    limit_ = at_ + buf_.size();
  }

  std::string finish() {
    buf_.resize(size_t(at_ - buf_.data()));
    return std::move(buf_);
  }

  void value(const Json& v, int level) {
    switch (v.type()) {
      case Json::value_t::null:
        put("null", 4);
        return;
      case Json::value_t::boolean:
        if (v.get<bool>())
          put("true", 4);
        else
          put("false", 5);
        return;
      case Json::value_t::number_integer: {
        reserve(24);
        at_ = std::to_chars(at_, limit_, v.get<std::int64_t>()).ptr;
        return;
      }
      case Json::value_t::number_unsigned: {
        reserve(24);
        at_ = std::to_chars(at_, limit_, v.get<std::uint64_t>()).ptr;
        return;
      }
      case Json::value_t::number_float:
        number(v.get<double>());
        return;
      case Json::value_t::string:
        string(*v.get_ptr<const Json::string_t*>());
        return;
      case Json::value_t::array:
        if (same_ != nullptr) {
          paired_array(v, level);
          return;
        }
        array(*v.get_ptr<const Json::array_t*>(), level);
        return;
      case Json::value_t::object:
        object(*v.get_ptr<const Json::object_t*>(), level);
        return;
      case Json::value_t::binary:
        throw DumpError("Object of type bytes is not JSON serializable");
      case Json::value_t::discarded:
        break;
    }
    throw DumpError("Object of type discarded is not JSON serializable");
  }

 private:
  [[gnu::noinline]] void grow(size_t n) {
    const size_t used = size_t(at_ - buf_.data());
    buf_.resize(std::max(buf_.size() * 2, used + n));
    at_ = buf_.data() + used;
    limit_ = buf_.data() + buf_.size();
  }
  [[gnu::always_inline]] void reserve(size_t n) {
    if (size_t(limit_ - at_) < n) grow(n);
  }
  [[gnu::always_inline]] void put(char c) {
    reserve(1);
    *at_++ = c;
  }
  [[gnu::always_inline]] void put(const char* s, size_t n) {
    reserve(n);
    std::memcpy(at_, s, n);
    at_ += n;
  }
  // Separators and line starts are short: one fixed-size copy from a source padded with
  // kSlack bytes, of which only n count.
  [[gnu::always_inline]] void put_short(const char* s, size_t n) {
    if (n > kSlack) {
      put(s, n);
      return;
    }
    reserve(kSlack);
    std::memcpy(at_, s, kSlack);
    at_ += n;
  }

  // The line break and indentation that start a line at the given nesting level.
  void line(int level) {
    const size_t n = newline_size_ + size_t(indent_) * size_t(level);
    if (n + kSlack > line_start_.size())
      line_start_.append(n + kSlack - line_start_.size() + size_t(indent_) * 16, ' ');
    put_short(line_start_.data(), n);
  }

  void number(double d) {
    if (!std::isfinite(d)) {
      if (non_finite_as_null_) {
        put("null", 4);
        return;
      }
      if (!allow_nan_) {
        // Python's C encoder (one line) names no value; its pure-Python encoder (indent) does.
        std::string message = "Out of range float values are not JSON compliant";
        if (pretty_) message += std::isnan(d) ? ": nan" : d < 0 ? ": -inf" : ": inf";
        throw DumpError(message);
      }
      if (std::isnan(d))
        put("NaN", 3);
      else if (d < 0)
        put("-Infinity", 9);
      else
        put("Infinity", 8);
      return;
    }
    reserve(detail::kFloatReprMax);
    at_ = detail::write_float_repr(at_, d);
  }

  void hex_escape(char32_t unit) {
    char e[6] = {'\\', 'u', kHexDigits[(unit >> 12) & 0xF], kHexDigits[(unit >> 8) & 0xF],
                 kHexDigits[(unit >> 4) & 0xF], kHexDigits[unit & 0xF]};
    put(e, 6);
  }

  // Whether none of the eight bytes of w needs more than a copy: no control character, quote,
  // backslash or byte >= 0x80, nor DEL in ASCII mode or <, >, & in HTML-safe mode.
  [[gnu::always_inline]] bool plain_word(std::uint64_t w) const {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
    const auto has_byte = [](std::uint64_t x, unsigned char c) {
      const std::uint64_t v = x ^ (kOnes * c);
      return (v - kOnes) & ~v & kHigh;
    };
    // Bytes below 0x20 borrow into their high bit; bytes >= 0x80 have it set already.
    std::uint64_t special = ((w - kOnes * 0x20) | w) & kHigh;
    special |= has_byte(w, '"') | has_byte(w, '\\');
    if (ensure_ascii_) special |= has_byte(w, 0x7F);
    if (html_safe_) special |= has_byte(w, '<') | has_byte(w, '>') | has_byte(w, '&');
    return special == 0;
  }

  void string(const std::string& s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    reserve(s.size() + 2);
    *at_++ = '"';
    while (p < end) {
      // Eight bytes at a time while none needs an escape or a check (room for what is left of
      // the text was made above or after the last escape).
      while (end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        if (!plain_word(w)) break;
        std::memcpy(at_, &w, 8);
        at_ += 8;
        p += 8;
      }
      const unsigned char* run = p;
      while (p < end && table_[*p] == kCopy) ++p;
      if (p != run) put(reinterpret_cast<const char*>(run), size_t(p - run));
      if (p == end) break;
      const unsigned char c = *p;
      switch (table_[c]) {
        case kShort: {
          char e[2] = {'\\', char(c)};
          switch (c) {
            case '\n': e[1] = 'n'; break;
            case '\r': e[1] = 'r'; break;
            case '\t': e[1] = 't'; break;
            case '\b': e[1] = 'b'; break;
            case '\f': e[1] = 'f'; break;
            default: break;
          }
          put(e, 2);
          ++p;
          break;
        }
        case kHex:
          hex_escape(c);
          ++p;
          break;
        default: {
          char32_t cp = 0;
          const int n = detail::utf8_sequence(p, end, &cp);
          if (n == 0) {
            char message[96];
            std::snprintf(message, sizeof message,
                          "String is not valid UTF-8 (byte 0x%02x at index %zu)", unsigned(c),
                          size_t(p - reinterpret_cast<const unsigned char*>(s.data())));
            throw DumpError(message);
          }
          if (ensure_ascii_) {
            if (cp >= 0x10000) {
              const char32_t v = cp - 0x10000;
              hex_escape(0xD800 + (v >> 10));
              hex_escape(0xDC00 + (v & 0x3FF));
            } else {
              hex_escape(cp);
            }
          } else if (html_safe_ && (cp == 0x2028 || cp == 0x2029)) {
            hex_escape(cp);
          } else {
            reserve(4);
            if (n == 2)
              std::memcpy(at_, p, 2);
            else if (n == 3)
              std::memcpy(at_, p, 3);
            else
              std::memcpy(at_, p, 4);
            at_ += n;
          }
          p += n;
        }
      }
      reserve(size_t(end - p) + 1);
    }
    put('"');
  }

  void array(const Json::array_t& a, int level) {
    if (a.empty()) {
      put("[]", 2);
      return;
    }
    if (level >= kMaxDepth) too_deep("array");
    put('[');
    if (pretty_) line(level + 1);
    bool first = true;
    for (const Json& element : a) {
      if (!first) separator(level + 1);
      first = false;
      value(element, level + 1);
    }
    if (pretty_) line(level);
    put(']');
  }

  // An array that may be one of a pair of the same text: its partner's bytes when the partner
  // was written already at this depth, else written and remembered.
  void paired_array(const Json& v, int level) {
    const Json* partner = nullptr;
    bool stands_in = false;  // `v` is an empty stand-in for its partner's copy
    for (const SameText& pair : *same_) {
      if (pair.first == &v) partner = pair.second;
      if (pair.second == &v) partner = pair.first, stands_in = pair.second_stands_in;
      if (partner != nullptr) break;
    }
    if (partner != nullptr) {
      for (const Written& w : written_) {
        if (w.value != partner || w.level != level) continue;
        const size_t n = w.end - w.begin;
        reserve(n);  // may move the buffer: the partner's bytes are found by their offset
        std::memcpy(at_, buf_.data() + w.begin, n);
        at_ += n;
        return;
      }
    }
    const size_t begin = size_t(at_ - buf_.data());
    array(*(stands_in ? partner : &v)->get_ptr<const Json::array_t*>(), level);
    if (partner != nullptr) written_.push_back({&v, begin, size_t(at_ - buf_.data()), level});
  }

  void member(const std::string& key, const Json& v, int level) {
    string(key);
    put_short(key_separator_.data(), key_separator_size_);
    value(v, level);
  }

  // The member written from its text made beforehand.
  void spliced_member() {
    string(splice_key_);
    put_short(key_separator_.data(), key_separator_size_);
    put(splice_text_.data(), splice_text_.size());
  }

  void object(const Json::object_t& o, int level) {
    const bool splice = &o == splice_into_;
    if (o.empty() && !splice) {
      put("{}", 2);
      return;
    }
    if (level >= kMaxDepth) too_deep("object");
    put('{');
    if (pretty_) line(level + 1);
    bool first = true;
    auto next = [&] {
      if (!first) separator(level + 1);
      first = false;
    };
    bool spliced = !splice;
    if (sort_keys_) {
      // Python sorts by code point; UTF-8 byte order is the same order.
      std::vector<const Json::object_t::value_type*> order;
      order.reserve(o.size());
      for (const auto& m : o) order.push_back(&m);
      std::sort(order.begin(), order.end(),
                [](const auto* a, const auto* b) { return a->first < b->first; });
      for (size_t i = 0; i < order.size(); ++i) {
        if (!spliced && splice_key_ < order[i]->first) {
          next();
          spliced_member();
          spliced = true;
        }
        next();
        member(order[i]->first, order[i]->second, level + 1);
      }
    } else {
      for (const auto& [key, v] : o) {
        next();
        member(key, v, level + 1);
      }
    }
    if (!spliced) {
      next();
      spliced_member();
    }
    if (pretty_) line(level);
    put('}');
  }

  void separator(int level) {
    put_short(item_separator_.data(), item_separator_size_);
    if (pretty_) line(level);
  }

  struct Written {
    const Json* value;
    size_t begin, end;
    int level;
  };
  const std::vector<SameText>* const same_;
  std::vector<Written> written_;  // the paired arrays written so far, by their place in buf_
  const ByteTable& table_;
  const bool ensure_ascii_;
  const bool html_safe_;
  const bool allow_nan_;
  const bool non_finite_as_null_;
  const bool sort_keys_;
  const Json::object_t* const splice_into_;
  const std::string splice_key_;
  const std::string_view splice_text_;
  const bool pretty_;
  const int indent_;
  const size_t newline_size_;
  static constexpr size_t kSlack = 16;
  std::string item_separator_;  // padded with kSlack spaces
  std::string key_separator_;   // padded with kSlack spaces
  const size_t item_separator_size_;
  const size_t key_separator_size_;
  std::string line_start_;  // newline and spaces, cut to the length a level needs (+ kSlack)
  std::string buf_;
  char* at_ = nullptr;
  char* limit_ = nullptr;
};

}  // namespace

std::string dumps(const Json& value, const DumpOptions& options) {
  Writer writer(options);
  writer.value(value, 0);
  return writer.finish();
}

std::string dumps(const Json& value, const DumpOptions& options, const Splice& splice) {
  Writer writer(options, &splice);
  writer.value(value, 0);
  return writer.finish();
}

std::string dumps(const Json& value, const DumpOptions& options, const Splice& splice,
                  const std::vector<SameText>& same, std::size_t expected_size) {
  Writer writer(options, &splice, &same, expected_size);
  writer.value(value, 0);
  return writer.finish();
}

namespace {

// The same bytes, compared a word at a time (short texts need no call into memcmp).
bool same_bytes(const std::string& s, const std::string& t) {
  size_t n = s.size();
  if (n != t.size()) return false;
  const char* p = s.data();
  const char* q = t.data();
  for (; n >= 8; n -= 8, p += 8, q += 8) {
    std::uint64_t u, v;
    std::memcpy(&u, p, 8);
    std::memcpy(&v, q, 8);
    if (u != v) return false;
  }
  for (; n > 0; --n)
    if (*p++ != *q++) return false;
  return true;
}

}  // namespace

bool same_text(const Json& a, const Json& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::null:
      return true;
    case Json::value_t::boolean:
      return a.get<bool>() == b.get<bool>();
    case Json::value_t::number_integer:
      return a.get<std::int64_t>() == b.get<std::int64_t>();
    case Json::value_t::number_unsigned:
      return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    case Json::value_t::number_float: {
      const double x = a.get<double>(), y = b.get<double>();
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case Json::value_t::string:
      return *a.get_ptr<const Json::string_t*>() == *b.get_ptr<const Json::string_t*>();
    case Json::value_t::array: {
      const auto& x = *a.get_ptr<const Json::array_t*>();
      const auto& y = *b.get_ptr<const Json::array_t*>();
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i) {
        // Texts, the usual elements of paired arrays, compared here rather than one call each.
        if (x[i].is_string() && y[i].is_string()) {
          if (!same_bytes(*x[i].get_ptr<const Json::string_t*>(), *y[i].get_ptr<const Json::string_t*>()))
            return false;
          continue;
        }
        if (!same_text(x[i], y[i])) return false;
      }
      return true;
    }
    case Json::value_t::object: {
      const auto& x = *a.get_ptr<const Json::object_t*>();
      const auto& y = *b.get_ptr<const Json::object_t*>();
      if (x.size() != y.size()) return false;
      for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
        if (i->first != j->first || !same_text(i->second, j->second)) return false;
      return true;
    }
    case Json::value_t::binary:
    case Json::value_t::discarded:
      break;
  }
  return false;
}

}  // namespace vx::json
