// The JSON reader: Python's json.loads in one pass over the text, with Python's error reasons.
#include "platform/json/json.h"
#include "platform/json/utf8.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace vx::json {
namespace {

// value() recurses through object() and array(), so this bounds native stack use: 1000 open
// brackets are accepted and the 1001st is refused.
constexpr int kMaxDepth = 1000;

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hex digits at p, or -1.
inline int hex4(const char* p) {
  // Reads four bytes without a bounds check, so callers make sure that many remain before end.
  const int a = hex_value(p[0]), b = hex_value(p[1]), c = hex_value(p[2]), d = hex_value(p[3]);
  // A -1 from hex_value has the sign bit set, and OR keeps it, so one test covers all four digits.
  if ((a | b | c | d) < 0) return -1;
  return (a << 12) | (b << 8) | (c << 4) | d;
}

// Plain string bytes: not a quote, backslash, control character or start of a UTF-8 sequence.
constexpr std::array<bool, 256> make_plain() {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[c] = true;
  t['"'] = t['\\'] = false;
  return t;
}
constexpr std::array<bool, 256> kPlain = make_plain();

// Skips plain string bytes, eight at a time while none of them is special.
inline const char* skip_plain(const char* p, const char* end) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  // With fewer than eight bytes left the byte loop takes over, so the memcpy stays inside the
  // text.
  while (end - p >= 8) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    // XOR with a repeated character turns a matching byte into zero: 0x22 ^ 0x22 = 0.
    const std::uint64_t quote = v ^ (kOnes * '"');
    const std::uint64_t backslash = v ^ (kOnes * '\\');
    // Flags a special byte in its high bit: (x - 1) & ~x does so for a zero byte, v - 0x20 for a
    // control character, v itself for non-ASCII. A borrow can flag a neighbour wrongly, but it
    // starts at a byte that is itself special, so stopping is still right; the byte loop then
    // finds the exact place.
    const std::uint64_t special = ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) |
                                  (v - kOnes * 0x20) | v;
    if (special & kHigh) break;
    p += 8;
  }
  while (p < end && kPlain[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

// Indexes of the members of one large object by key, so that repeated keys are found without
// comparing against every earlier member. Small objects are searched directly.
class KeyIndex {
 public:
  static constexpr size_t kFrom = 24;

  using Members = std::vector<std::pair<std::string, Json>>;

  // Position (from base) of key among members[base..], or -1.
  std::ptrdiff_t find(const Members& members, size_t base, const std::string& key) {
    // Members before base belong to enclosing objects that are still being read and must not take
    // part in the search.
    const size_t count = members.size() - base;
    if (count < kFrom) {
      for (size_t i = 0; i < count; ++i) {
        const std::string& k = members[base + i].first;
        if (k.size() == key.size() && std::memcmp(k.data(), key.data(), key.size()) == 0)
          return std::ptrdiff_t(i);
      }
      return -1;
    }
    // The table is built at the first lookup that sees 24 members. Its size must be a power of
    // two, since the mask replaces a modulo.
    if (slots_.empty()) rebuild(members, base, 64);
    const size_t mask = slots_.size() - 1;
    // Linear probing ends because at least half the slots stay free: rebuild() and added() both
    // keep the size at twice the member count or more.
    for (size_t s = hash(key) & mask;; s = (s + 1) & mask) {
      const std::uint32_t entry = slots_[s];
      if (entry == 0) return -1;
      if (members[base + entry - 1].first == key) return std::ptrdiff_t(entry - 1);
    }
  }

  // Records the member just appended at members.back().
  void added(const Members& members, size_t base) {
    // Without a table there is nothing to update; the find() that later builds one reads the
    // members themselves.
    if (slots_.empty()) return;
    const size_t count = members.size() - base;
    // Example: the 33rd member of a 64-slot table gives 66 > 64, so it grows to 128. The rebuild
    // already includes the new member, hence the return before insert().
    if (count * 2 > slots_.size()) {
      rebuild(members, base, slots_.size() * 2);
      return;
    }
    insert(members.back().first, std::uint32_t(count));
  }

 private:
  static size_t hash(const std::string& key) { return std::hash<std::string>{}(key); }

  // Does not compare keys: the caller must know that the key is absent and that a slot is free.
  void insert(const std::string& key, std::uint32_t entry) {
    const size_t mask = slots_.size() - 1;
    size_t s = hash(key) & mask;
    while (slots_[s] != 0) s = (s + 1) & mask;
    slots_[s] = entry;
  }

  void rebuild(const Members& members, size_t base, size_t size) {
    while (size < (members.size() - base) * 2) size *= 2;
    slots_.assign(size, 0);
    for (size_t i = base; i < members.size(); ++i)
      insert(members[i].first, std::uint32_t(i - base + 1));
  }

  // Positions relative to base, not pointers, so entries stay valid when the members vector
  // reallocates.
  std::vector<std::uint32_t> slots_;  // member position + 1; 0 = free
};

// Recursive descent over one text. run() calls value(), which picks a parser by the first
// character; the parsers take a position, fill their output argument and return the position just
// past what they consumed. Errors leave by exception, without restoring depth_ or members_, so a
// Reader serves a single run.
class Reader {
 public:
  explicit Reader(std::string_view text)
      : text_(text), begin_(text.data()), end_(text.data() + text.size()) {}

  Json run() {
    if (text_.size() >= 3 && std::memcmp(begin_, "\xEF\xBB\xBF", 3) == 0)
      fail("Unexpected UTF-8 BOM (decode using utf-8-sig)", begin_);
    Json out;
    const char* p = skip_space(begin_);
    p = value(p, out);
    p = skip_space(p);
    if (p != end_) fail("Extra data", p);
    return out;
  }

 private:
  // Python decodes the whole text before it parses, so a UTF-8 fault anywhere is the reason
  // given; otherwise the reason is placed by line, column and character as Python counts them.
  [[noreturn]] void fail(const char* reason, const char* at) const {
    std::string fault = detail::utf8_fault(text_);
    if (!fault.empty()) throw ParseError(fault);
    size_t chars = 0, line = 1, newline_at = 0;
    // Needed because a line break at character 0 also leaves newline_at at 0: in "\nx" the x is in
    // column 1, not 2.
    bool newline_seen = false;
    for (const char* q = begin_; q < at; ++q) {
      if (detail::is_continuation(static_cast<unsigned char>(*q))) continue;
      if (*q == '\n') {
        ++line;
        newline_at = chars;
        newline_seen = true;
      }
      ++chars;
    }
    const size_t column = newline_seen ? chars - newline_at : chars + 1;
    throw ParseError(std::string(reason) + ": line " + std::to_string(line) + " column " +
                     std::to_string(column) + " (char " + std::to_string(chars) + ")");
  }

  [[noreturn]] void fail_encoding() const {
    throw ParseError(detail::utf8_fault(text_));
  }

  [[noreturn]] static void fail_depth(const char* what) {
    throw ParseError(std::string("maximum recursion depth exceeded while decoding a JSON ") + what +
                     " from a unicode string");
  }

  const char* skip_space(const char* p) const {
    while (p < end_ && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
    return p;
  }

  // Expects leading whitespace to be skipped already and out to be a fresh null value; p may be
  // the end of the text.
  const char* value(const char* p, Json& out) {
    if (p == end_) fail("Expecting value", p);
    const std::ptrdiff_t left = end_ - p;
    switch (*p) {
      case '"': {
        std::string s;
        p = string(p + 1, s);
        out = std::move(s);
        return p;
      }
      case '{':
        return object(p + 1, out);
      case '[':
        return array(p + 1, out);
      case 'n':
        // Leaves out untouched, which is why callers must pass a null Json.
        if (left >= 4 && std::memcmp(p, "null", 4) == 0) return p + 4;
        break;
      case 't':
        if (left >= 4 && std::memcmp(p, "true", 4) == 0) {
          out = true;
          return p + 4;
        }
        break;
      case 'f':
        if (left >= 5 && std::memcmp(p, "false", 5) == 0) {
          out = false;
          return p + 5;
        }
        break;
      case 'N':
        if (left >= 3 && std::memcmp(p, "NaN", 3) == 0) {
          out = std::numeric_limits<double>::quiet_NaN();
          return p + 3;
        }
        break;
      case 'I':
        if (left >= 8 && std::memcmp(p, "Infinity", 8) == 0) {
          out = std::numeric_limits<double>::infinity();
          return p + 8;
        }
        break;
      case '-':
        // Tested before number(), which would reject a minus sign that has no digit after it.
        if (left >= 9 && std::memcmp(p + 1, "Infinity", 8) == 0) {
          out = -std::numeric_limits<double>::infinity();
          return p + 9;
        }
        return number(p, out);
      default:
        if (is_digit(*p)) return number(p, out);
        break;
    }
    fail("Expecting value", p);
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][-+]?[0-9]+)? ; a '.' or exponent without digits is
  // left unread, as Python leaves it (then reported as extra data or a missing delimiter).
  const char* number(const char* start, Json& out) {
    const char* p = start;
    const bool negative = *p == '-';
    if (negative) ++p;
    if (p == end_ || !is_digit(*p)) fail("Expecting value", start);
    const char* digits = p;
    // A leading zero ends the integer part, so "012" reads as 0 and then fails with extra data at
    // char 1.
    if (*p == '0') {
      ++p;
    } else {
      while (p < end_ && is_digit(*p)) ++p;
    }
    const char* digits_end = p;
    bool is_float = false;
    if (end_ - p >= 2 && *p == '.' && is_digit(p[1])) {
      is_float = true;
      p += 2;
      while (p < end_ && is_digit(*p)) ++p;
    }
    if (p < end_ && (*p == 'e' || *p == 'E')) {
      // Looks ahead with q and moves p once a digit is found, so "2e+" yields the integer 2 and
      // leaves the 'e' unread.
      const char* q = p + 1;
      if (q < end_ && (*q == '+' || *q == '-')) ++q;
      if (q < end_ && is_digit(*q)) {
        while (q < end_ && is_digit(*q)) ++q;
        is_float = true;
        p = q;
      }
    }
    if (is_float) {
      out = parse_float(start, p);
      return p;
    }
    const size_t count = size_t(digits_end - digits);
    // Eighteen digits are below 10^18 and cannot overflow int64, so the plain loop needs no
    // checks.
    if (count <= 18) {
      std::int64_t v = 0;
      for (const char* d = digits; d < digits_end; ++d) v = v * 10 + (*d - '0');
      out = negative ? -v : v;
      return p;
    }
    std::uint64_t u = 0;
    if (std::from_chars(digits, digits_end, u).ec == std::errc()) {
      constexpr std::uint64_t kMax = std::uint64_t(std::numeric_limits<std::int64_t>::max());
      if (!negative) {
        if (u <= kMax)
          out = std::int64_t(u);
        else
          out = u;
        return p;
      }
      // Admits -9223372036854775808, whose magnitude is one above the int64 maximum. Negating in
      // unsigned arithmetic avoids signed overflow; one lower falls through to the float.
      if (u <= kMax + 1) {
        out = std::int64_t(0 - u);
        return p;
      }
    }
    // Beyond 64 bits: the nearest float (Python would keep the exact integer).
    out = parse_float(start, p);
    return p;
  }

  static double parse_float(const char* start, const char* end) {
    double d = 0;
    const auto r = std::from_chars(start, end, d);
    if (r.ec == std::errc()) return d;
    // Out of range: Python gives an infinity for too large, a zero for too small.
    const bool negative = *start == '-';
    const char* p = start + (negative ? 1 : 0);
    // Power of ten in the form 0.ddd x 10^magnitude, with the first d nonzero: "1e400" gives 1 +
    // 400 = 401, "0.001e-400" gives -2 - 400 = -402.
    long magnitude = 0;
    bool nonzero = false;
    bool in_fraction = false;
    for (; p < end && *p != 'e' && *p != 'E'; ++p) {
      if (*p == '.') {
        in_fraction = true;
      } else if (!nonzero) {
        if (*p != '0') {
          nonzero = true;
          if (!in_fraction) ++magnitude;
        } else if (in_fraction) {
          --magnitude;
        }
      } else if (!in_fraction) {
        ++magnitude;
      }
    }
    if (p < end) {
      ++p;
      const bool negative_exponent = *p == '-';
      if (*p == '+' || *p == '-') ++p;
      long exponent = 0;
      // The cap keeps a very long exponent from overflowing, even where long has 32 bits:
      // 100000000 * 10 + 9 still fits.
      for (; p < end; ++p) exponent = std::min(exponent * 10 + (*p - '0'), 100000000L);
      magnitude += negative_exponent ? -exponent : exponent;
    }
    // The sign of the magnitude is enough here, because a value outside double's range lies far
    // from 1 on one side or the other.
    const double result = nonzero && magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -result : result;
  }

  // A string body from p (just after the opening quote) into out; returns the end past the
  // closing quote. The error cases and their positions follow Python's scanner.
  const char* string(const char* p, std::string& out) {
    const char* open = p - 1;
    // Start of the bytes not yet copied to out; they are appended in one piece at an escape or at
    // the closing quote.
    const char* run = p;
    for (;;) {
      p = skip_plain(p, end_);
      if (p == end_) fail("Unterminated string starting at", open);
      const auto c = static_cast<unsigned char>(*p);
      if (c == '"') {
        out.append(run, size_t(p - run));
        return p + 1;
      }
      if (c == '\\') {
        out.append(run, size_t(p - run));
        p = escape(p, out, open);
        run = p;
        continue;
      }
      if (c < 0x20) fail("Invalid control character at", p);
      char32_t cp;
      // The length is what matters here: a valid sequence stays in the run and is copied
      // unchanged.
      const int n = detail::utf8_sequence(reinterpret_cast<const unsigned char*>(p),
                                          reinterpret_cast<const unsigned char*>(end_), &cp);
      if (n == 0) fail_encoding();
      p += n;
    }
  }

  const char* escape(const char* backslash, std::string& out, const char* open) {
    const char* p = backslash + 1;
    if (p == end_) fail("Unterminated string starting at", open);
    char c = *p;
    if (c != 'u') {
      switch (c) {
        case '"': case '\\': case '/': break;
        case 'b': c = '\b'; break;
        case 'f': c = '\f'; break;
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        default: fail("Invalid \\escape", backslash);
      }
      out.push_back(c);
      return p + 1;
    }
    // Python wants a character after the four digits (the closing quote at least).
    const char* digits = p + 1;
    // Also guarantees that hex4 has its four bytes to read.
    if (end_ - digits <= 4) fail("Invalid \\uXXXX escape", p);
    const int unit = hex4(digits);
    if (unit < 0) fail("Invalid \\uXXXX escape", p);
    const char* after = digits + 4;
    char32_t cp = char32_t(unit);
    // Needs the six characters of a second escape and one more after them; otherwise the high
    // surrogate counts as unpaired.
    if (unit >= 0xD800 && unit <= 0xDBFF && end_ - after > 6 && after[0] == '\\' &&
        after[1] == 'u') {
      const int low = hex4(after + 2);
      if (low < 0) fail("Invalid \\uXXXX escape", after + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
        // A second escape that is not a low surrogate is not consumed; string() reads it next as a
        // character of its own.
        after += 6;
      }
    }
    // A surrogate without its partner has no UTF-8 form.
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
    detail::append_utf8(out, cp);
    return after;
  }

  const char* object(const char* p, Json& out) {
    if (++depth_ > kMaxDepth) fail_depth("object");
    // Members gather on a shared stack (movable pairs) and move once into the object at its end.
    const size_t base = members_.size();
    KeyIndex index;
    p = skip_space(p);
    if (p == end_ || *p != '}') {
      for (;;) {
        if (p == end_ || *p != '"')
          fail("Expecting property name enclosed in double quotes", p);
        std::string key;
        p = string(p + 1, key);
        p = skip_space(p);
        if (p == end_ || *p != ':') fail("Expecting ':' delimiter", p);
        p = skip_space(p + 1);
        // Parsed into a local, since a nested object may grow members_ and invalidate references
        // into it. By the time value() returns, the nested members are gone again and the range
        // from base holds this object's alone.
        Json v;
        p = value(p, v);
        const std::ptrdiff_t seen = index.find(members_, base, key);
        if (seen < 0) {
          members_.emplace_back(std::move(key), std::move(v));
          index.added(members_, base);
        } else {
          // Replaces the value in place: {"a":1,"b":2,"a":3} becomes a = 3, b = 2.
          members_[base + size_t(seen)].second = std::move(v);
        }
        p = skip_space(p);
        if (p != end_ && *p == '}') break;
        if (p == end_ || *p != ',') fail("Expecting ',' delimiter", p);
        p = skip_space(p + 1);
      }
    }
    out = Json::object();
    // Appending to the underlying vector skips ordered_map's own linear search for duplicates; the
    // index has already made the keys unique.
    auto& o = *out.get_ptr<Json::object_t*>();
    o.reserve(members_.size() - base);
    for (size_t i = base; i < members_.size(); ++i)
      o.emplace_back(std::move(members_[i].first), std::move(members_[i].second));
    // Drops the moved-from entries, so the enclosing object finds its own members on top again;
    // the capacity is kept for later objects.
    members_.resize(base);
    --depth_;
    return p + 1;
  }

  const char* array(const char* p, Json& out) {
    if (++depth_ > kMaxDepth) fail_depth("array");
    out = Json::array();
    auto& a = *out.get_ptr<Json::array_t*>();
    p = skip_space(p);
    // An unclosed "[" enters the loop too, so value() reports the missing element at the end of
    // the text.
    if (p == end_ || *p != ']') {
      for (;;) {
        a.emplace_back();
        // Filled in place: nested parsing does not touch this array, so the reference from back()
        // holds. After a trailing comma, as in "[1,]", value() meets the ']' and fails.
        p = value(p, a.back());
        p = skip_space(p);
        if (p != end_ && *p == ']') break;
        if (p == end_ || *p != ',') fail("Expecting ',' delimiter", p);
        p = skip_space(p + 1);
      }
    }
    --depth_;
    return p + 1;
  }

  std::string_view text_;
  const char* begin_;
  const char* end_;
  // Arrays and objects currently open, counted together.
  int depth_ = 0;
  KeyIndex::Members members_;
};

}  // namespace

Json loads(std::string_view text) { return Reader(text).run(); }

}  // namespace vx::json
