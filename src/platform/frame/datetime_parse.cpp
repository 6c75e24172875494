// Lenient date-time parser, strptime and to_datetime (see datetime_parse.h).
#include "platform/frame/datetime_parse.h"

#include "platform/frame/civil_time.h"
#include "platform/frame/errors.h"

#include <array>
#include <cmath>
#include <limits>

namespace vx::frame {

namespace {

// Reads date and time texts into nanoseconds since the epoch, either by guessing the form or by
// following a strptime format. The guessing path trims the text, rejects most non-dates on their
// first bytes, splits the rest into tokens and lets a cursor run over them for date, time and zone
// in that order, noting the layout it met. Both paths collect their values in one plain struct
// that is range-checked and then converted. Column conversion sits on top: without a format, the
// first present text sets the layout that later texts must share, and the error option decides
// what a failing value does.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds ASCII letters only, independent of the locale.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// The names a zone may be given by (any case).
bool is_zone_name(std::string_view w) { return iequals(w, "z") || iequals(w, "utc") || iequals(w, "gmt"); }

// Month 1..12 of an English month name (full, three letters, or "sept"); 0 otherwise.
int month_of(std::string_view w) {
  static constexpr std::array<std::string_view, 12> full = {"january",   "february", "march",    "april",
                                                            "may",       "june",     "july",     "august",
                                                            "september", "october",  "november", "december"};
  for (int m = 0; m < 12; ++m) {
    // The first three letters serve as the short name; for "may" both forms are the same.
    if (iequals(w, full[m]) || iequals(w, full[m].substr(0, 3))) return m + 1;
  }
  if (iequals(w, "sept")) return 9;
  return 0;
}

bool is_weekday(std::string_view w) {
  static constexpr std::array<std::string_view, 7> full = {"monday", "tuesday",  "wednesday", "thursday",
                                                           "friday", "saturday", "sunday"};
  for (auto d : full)
    if (iequals(w, d) || iequals(w, d.substr(0, 3))) return true;
  return iequals(w, "tues") || iequals(w, "thur") || iequals(w, "thurs");
}

// One piece of the text. It is a view into the caller's text and copies nothing, so it is valid
// only as long as that text.
struct Tok {
  char kind;  // 'n' digits, 'w' letters, otherwise the separator character (' ' for blanks)
  std::string_view text;
};

// Bounds the token array, which lives on the stack; a text that splits into more pieces is refused
// as no date.
constexpr std::size_t kMaxTokens = 40;

// Splits into digit runs, letter runs and single separators; fails on other bytes.
bool tokenize(std::string_view s, std::array<Tok, kMaxTokens>& out, std::size_t& count) {
  count = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    // Tested before a token is stored, so exactly 40 tokens still fit and a 41st fails.
    if (count == kMaxTokens) return false;
    const char c = s[i];
    std::size_t j = i + 1;
    char kind;
    if (is_digit(c)) {
      while (j < s.size() && is_digit(s[j])) ++j;
      kind = 'n';
    } else if (is_alpha(c)) {
      while (j < s.size() && is_alpha(s[j])) ++j;
      kind = 'w';
    } else if (is_blank(c)) {
      while (j < s.size() && is_blank(s[j])) ++j;
      kind = ' ';
    } else if (c == '-' || c == '/' || c == '.' || c == ':' || c == ',' || c == '+') {
      kind = c;
    } else {
      return false;
    }
    // Runs of blanks become one token, so a single sep(' ') later skips any number of them; other
    // separators are one token each.
    out[count++] = Tok{kind, s.substr(i, j - i)};
    i = j;
  }
  return true;
}

// Reading position over the tokens. Each reader either takes one token and returns true, or
// returns false and leaves the position and its output alone, so alternatives can be tried one
// after another. Going back over several tokens takes pos and reset.
class Cursor {
 public:
  Cursor(const std::array<Tok, kMaxTokens>& t, std::size_t n) : t_(t), n_(n) {}
  bool done() const { return i_ >= n_; }
  // Null past the last token, so callers check the pointer before they look at the kind.
  const Tok* peek(std::size_t ahead = 0) const { return i_ + ahead < n_ ? &t_[i_ + ahead] : nullptr; }
  bool sep(char c) {
    if (i_ < n_ && t_[i_].kind == c) {
      ++i_;
      return true;
    }
    return false;
  }
  // A digit run of min..max digits (max at most 9, so the value fits), as its value.
  bool num(std::size_t min, std::size_t max, int& v, std::size_t* len = nullptr) {
    if (i_ >= n_ || t_[i_].kind != 'n') return false;
    const auto& s = t_[i_].text;
    // The number of digits is part of the match: it tells years, days and compact dates apart, and
    // leading zeros count.
    if (s.size() < min || s.size() > max || s.size() > 9) return false;
    int x = 0;
    for (char c : s) x = x * 10 + (c - '0');
    v = x;
    if (len) *len = s.size();
    ++i_;
    return true;
  }
  // Any digit run, as text.
  bool digits(std::string_view& d) {
    if (i_ >= n_ || t_[i_].kind != 'n') return false;
    d = t_[i_++].text;
    return true;
  }
  bool word(std::string_view& w) {
    if (i_ >= n_ || t_[i_].kind != 'w') return false;
    w = t_[i_++].text;
    return true;
  }
  std::size_t pos() const { return i_; }
  void reset(std::size_t p) { i_ = p; }

 private:
  const std::array<Tok, kMaxTokens>& t_;
  std::size_t n_;
  std::size_t i_ = 0;
};

int expand_year(int y, std::size_t digits) {
  // Two-digit years turn over at 69: 68 is 2068 and 69 is 1969.
  if (digits == 2) return y < 69 ? 2000 + y : 1900 + y;
  return y;
}

// Values gathered by either parser. The defaults fill whatever the text leaves out: a year alone
// becomes 1 January, and a format with only a time falls on 1 January 1970. The offset is how far
// local time lies ahead of UTC, and is subtracted at the end.
struct Fields {
  int year = 1970, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
  std::int64_t nano = 0;
  std::int64_t offset_seconds = 0;
  bool micro_only = false;  // a comma before the fraction, or AM/PM
};

bool valid_date(int y, int m, int d) {
  // The month is tested first, so days_in_month is only asked about months 1 to 12.
  return m >= 1 && m <= 12 && d >= 1 &&
         static_cast<unsigned>(d) <= civil::days_in_month(y, static_cast<unsigned>(m));
}

// Time after the date: HH:MM[:SS[.fraction]] [AM|PM], then an optional zone.
bool parse_time(Cursor& c, Fields& f, DateLayout& layout) {
  int h = 0, m = 0;
  if (!c.num(1, 2, h) || !c.sep(':') || !c.num(2, 2, m)) return false;
  f.hour = h;
  f.minute = m;
  layout.has_time = true;
  if (c.sep(':')) {
    int s = 0;
    if (!c.num(2, 2, s)) return false;
    f.second = s;
    layout.has_seconds = true;
    // The point or comma is taken only when digits follow; otherwise it stays unread and the text
    // is refused later for its leftover.
    if (c.peek() && (c.peek()->kind == '.' || c.peek()->kind == ',') && c.peek(1) && c.peek(1)->kind == 'n') {
      f.micro_only = c.peek()->kind == ',';
      c.sep(c.peek()->kind);
      std::string_view digits;
      c.digits(digits);
      // Nanoseconds: digits past the ninth are dropped.
      std::int64_t frac = 0;
      // Always nine steps, with zeros for missing digits, so ".5" becomes 500000000 nanoseconds.
      for (std::size_t i = 0; i < 9; ++i) frac = frac * 10 + (i < digits.size() ? digits[i] - '0' : 0);
      f.nano = frac;
    }
  }
  // AM / PM, with or without a blank before it.
  const std::size_t save = c.pos();
  c.sep(' ');
  std::string_view w;
  if (c.word(w) && (iequals(w, "am") || iequals(w, "pm"))) {
    if (f.hour < 1 || f.hour > 12) return false;
    const bool pm = iequals(w, "pm");
    // 12 AM becomes 0 and 12 PM stays 12, because 12 % 12 is 0; 1 PM becomes 13.
    f.hour = f.hour % 12 + (pm ? 12 : 0);
    f.micro_only = true;
  } else {
    c.reset(save);
  }
  // Ranges are checked last, after AM or PM has settled the hour.
  if (f.hour > 23 || f.minute > 59 || f.second > 59) return false;
  return true;
}

bool parse_zone(Cursor& c, Fields& f) {
  const std::size_t save = c.pos();
  c.sep(' ');
  std::string_view w;
  if (c.word(w)) {
    // True from this function means that the whole text has been read, so a zone followed by
    // anything else is refused.
    if (is_zone_name(w)) return c.done();
    return false;
  }
  const Tok* t = c.peek();
  if (t && (t->kind == '+' || t->kind == '-')) {
    const bool neg = t->kind == '-';
    c.sep(t->kind);
    int hh = 0, mm = 0;
    std::size_t len = 0;
    if (!c.num(2, 4, hh, &len)) return false;
    if (len == 4) {
      // Four digits are hours and minutes in one number: "+0530" is read as 530 and splits into 5
      // and 30. Three digits are refused.
      mm = hh % 100;
      hh /= 100;
    } else if (len == 2) {
      if (c.sep(':') && !c.num(2, 2, mm)) return false;
    } else {
      return false;
    }
    if (hh > 23 || mm > 59) return false;
    // "+05:30" gives 5 * 3600 + 30 * 60 = 19800 seconds.
    f.offset_seconds = (neg ? -1 : 1) * (hh * 3600 + mm * 60);
    return c.done();
  }
  // No zone at all is fine, but only when nothing is left to read.
  c.reset(save);
  return c.done();
}

// Numeric date with the year last: a SEP b SEP year.
bool numeric_year_last(int a, int b, int year, DayOrder order, const DateLayout* hint, Fields& f,
                       DateLayout& layout) {
  bool month_first = order == DayOrder::month_first;
  // A hint fixes the order without second thoughts: once a column is month first, 31/01/2024 is
  // month 31 and fails, and is not quietly read the other way round.
  if (hint && (hint->order == DateLayout::Order::mdy || hint->order == DateLayout::Order::dmy)) {
    month_first = hint->order == DateLayout::Order::mdy;
  } else if (month_first ? a > 12 : b > 12) {
    // Month first with 31/01/2024: 31 cannot be a month, so the two swap and the layout is
    // recorded as day first. For 13/14/2024 the swap does not help, and valid_date refuses it.
    month_first = !month_first;  // the only valid reading
  }
  f.year = year;
  f.month = month_first ? a : b;
  f.day = month_first ? b : a;
  layout.order = month_first ? DateLayout::Order::mdy : DateLayout::Order::dmy;
  return valid_date(f.year, f.month, f.day);
}

bool parse_date(Cursor& c, DayOrder order, const DateLayout* hint, Fields& f, DateLayout& layout) {
  std::string_view w;
  const std::size_t start = c.pos();
  if (c.word(w)) {
    // A leading weekday is skipped and not compared with the date. The call to itself has taken at
    // least one token, so its depth is limited by the token count.
    if (is_weekday(w)) {
      c.sep(',');
      c.sep(' ');
      if (c.done()) return false;
      return parse_date(c, order, hint, f, layout);
    }
    const int month = month_of(w);
    if (!month) return false;
    c.sep('.');
    int a = 0, y = 0;
    std::size_t len = 0;
    if (!(c.sep(' ') || c.sep('-'))) return false;
    const std::size_t after_month = c.pos();
    // Month and year only, as in "Jan 2024". This is tried before the day, and needs the end or a
    // blank after the year so that a time may still follow.
    if (c.num(4, 4, y) && (c.done() || c.peek()->kind == ' ')) {
      f.year = y;
      f.month = month;
      f.day = 1;
      layout.order = DateLayout::Order::named_my;
      layout.sep = ' ';
      return true;
    }
    c.reset(after_month);
    if (!c.num(1, 2, a)) return false;
    c.sep(',');
    if (!(c.sep(' ') || c.sep('-'))) {
      // Only a comma lets the year follow directly, as in "Jan 31,2024"; without it, the digits of
      // day and year would have been one token.
      if (c.peek(0) == nullptr || c.peek(0)->kind != 'n') return false;
    }
    if (!c.num(2, 4, y, &len) || len == 3) return false;
    f.year = expand_year(y, len);
    f.month = month;
    f.day = a;
    layout.order = DateLayout::Order::named_mdy;
    // The separator is set to a blank whichever one was used, so "Jan-31-2024" and "Jan 31, 2024"
    // count as the same layout.
    layout.sep = ' ';
    layout.two_digit_year = len == 2;
    return valid_date(f.year, f.month, f.day);
  }
  c.reset(start);
  int a = 0;
  std::size_t alen = 0;
  if (!c.num(1, 8, a, &alen)) return false;
  // Compact form: 20240131 gives 20240131 / 10000 = 2024, then 1, then 31. It counts as the iso
  // order, so it can share a column with 2024-01-31.
  if (alen == 8) {
    f.year = a / 10000;
    f.month = a / 100 % 100;
    f.day = a % 100;
    layout.order = DateLayout::Order::iso;
    return valid_date(f.year, f.month, f.day);
  }
  if (alen == 4) {
    f.year = a;
    // A lone year; month and day keep their default of 1.
    if (c.done()) {
      layout.order = DateLayout::Order::iso;
      return true;
    }
    const Tok* t = c.peek();
    const char sep = t->kind;
    if (sep != '-' && sep != '/' && sep != '.') return false;
    c.sep(sep);
    int m = 0, d = 0;
    if (!c.num(1, 2, m)) return false;
    if (!c.sep(sep)) {
      // Only a dash may leave out the day, and nothing may follow: "2024-03" is read as 1 March,
      // "2024/03" is refused.
      if (sep != '-' || !c.done()) return false;
      f.month = m;  // 2024-03
      layout.order = DateLayout::Order::iso;
      return valid_date(f.year, f.month, 1);
    }
    if (!c.num(1, 2, d)) return false;
    f.month = m;
    f.day = d;
    // Dashes make the iso order, slashes and points a separate one, so a column that begins with
    // 2024-01-31 does not accept 2024/01/31.
    layout.order = sep == '-' ? DateLayout::Order::iso : DateLayout::Order::ymd;
    layout.sep = sep;
    return valid_date(f.year, f.month, f.day);
  }
  if (alen > 2) return false;
  const Tok* t = c.peek();
  if (!t) return false;
  const char sep = t->kind;
  if (sep == '/' || sep == '.' || sep == '-') {
    c.sep(sep);
    int b = 0, y = 0;
    std::size_t ylen = 0;
    // If no second number follows the separator, it stays consumed and the code below looks for a
    // month name, as in 31-Jan-2024.
    if (c.num(1, 2, b)) {
      if (!c.sep(sep) || !c.num(2, 4, y, &ylen) || ylen == 3) return false;
      layout.sep = sep;
      layout.two_digit_year = ylen == 2;
      return numeric_year_last(a, b, expand_year(y, ylen), order, hint, f, layout);
    }
  } else if (sep != ' ') {
    return false;
  } else {
    c.sep(' ');
  }
  // day, then a month name: 31 Jan 2024, 31-Jan-2024, 31.Jan.24
  if (!c.word(w)) return false;
  const int month = month_of(w);
  if (!month) return false;
  c.sep('.');
  c.sep(',');
  // The year may come right after the point or comma just taken: in "31.Jan.24" the second point
  // is read as the month's own, and no other separator is left.
  if (!(c.sep(' ') || c.sep('-'))) {
    if (!c.peek() || c.peek()->kind != 'n') return false;
  }
  int y = 0;
  std::size_t ylen = 0;
  if (!c.num(2, 4, y, &ylen) || ylen == 3) return false;
  f.year = expand_year(y, ylen);
  f.month = month;
  f.day = a;
  layout.order = DateLayout::Order::named_dmy;
  layout.sep = ' ';
  layout.two_digit_year = ylen == 2;
  return valid_date(f.year, f.month, f.day);
}

bool to_epoch_ns(const Fields& f, std::int64_t& out) {
  std::int64_t ns = 0;
  if (!civil::to_ns(f.year, static_cast<unsigned>(f.month), static_cast<unsigned>(f.day), f.hour, f.minute,
                    f.second, f.nano, ns))
    return false;
  if (f.offset_seconds != 0) {
    // The shift is done in 128 bits, because a time near either end of the int64 range could
    // overflow when the offset is applied. 10:00 at +05:30 becomes 04:30 UTC.
    const __int128 moved =
        static_cast<__int128>(ns) - static_cast<__int128>(f.offset_seconds) * civil::kNsPerSecond;
    if (moved <= std::numeric_limits<std::int64_t>::min() || moved > std::numeric_limits<std::int64_t>::max())
      return false;
    ns = static_cast<std::int64_t>(moved);
  }
  out = ns;
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// Eight digits open a date only as a real yyyymmdd, and the letters right after them only as
// the time's "T" or a zone's name (hashes and codes that start with eight digits are refused
// here, before they are parsed).
bool may_follow_yyyymmdd(std::string_view s) {
  int v = 0;
  // Reads eight digits unchecked; the caller has already measured the digit run as exactly eight
  // long.
  for (std::size_t k = 0; k < 8; ++k) v = v * 10 + (s[k] - '0');
  if (!valid_date(v / 10000, v / 100 % 100, v % 100)) return false;
  std::size_t e = 8;
  while (e < s.size() && is_alpha(s[e])) ++e;
  // The text ends here or goes on with something other than a letter; parse_date and its followers
  // judge that part.
  if (e == 8) return true;
  const std::string_view word = s.substr(8, e - 8);
  return word == "T" || word == "t" || is_zone_name(word);
}

// False when parse_date cannot read the (trimmed, non-empty) text whatever follows its first
// run of letters or digits: the checks parse_date makes first, on the text's bytes, before the
// whole text is split into tokens. Most texts that are no date (codes, names, hashes) end here.
bool may_open_a_date(std::string_view s) {
  // The first byte is read without a test, so the text must not be empty; both callers rule that
  // out. A date form added to parse_date has to be let through here as well, or it is never
  // reached.
  std::size_t j = 1;
  if (is_alpha(s[0])) {
    while (j < s.size() && is_alpha(s[j])) ++j;
    // From "may" with three letters to "september" and "wednesday" with nine.
    if (j < 3 || j > 9) return false;  // no month or weekday name is shorter or longer
    const std::string_view word = s.substr(0, j);
    if (is_weekday(word)) return true;
    if (month_of(word) == 0) return false;
    // A month's name is followed by a blank or a dash, after its point if it has one.
    if (j < s.size() && s[j] == '.') ++j;
    return j < s.size() && (is_blank(s[j]) || s[j] == '-');
  }
  if (!is_digit(s[0])) return false;
  while (j < s.size() && is_digit(s[j])) ++j;
  if (j == 8) return may_follow_yyyymmdd(s);
  // The digit counts that parse_date can start with: one or two for a day or month, four for a
  // year, eight for a compact date.
  if (j > 8 || (j > 2 && j != 4)) return false;
  if (j == s.size()) return j == 4;           // a year alone
  const char next = s[j];
  if (next == '-' || next == '/' || next == '.') return true;
  return j <= 2 && is_blank(next);            // 31 Jan 2024
}

}  // namespace

bool DateLayout::compatible(const DateLayout& o) const noexcept {
  // For iso dates the separator and year width are ignored, since 20240131 and 2024-01-31 are the
  // same layout. The time parts are compared in neither case, so dates with and without a time can
  // share a column.
  if (order == Order::iso || o.order == Order::iso) return order == o.order;
  return order == o.order && sep == o.sep && two_digit_year == o.two_digit_year;
}

// A strptime-like form for the error text in to_datetime. It is approximate: an iso layout is
// shown with dashes even when the text was 20240131.
std::string DateLayout::describe() const {
  const std::string y = two_digit_year ? "%y" : "%Y";
  const std::string s(1, sep);
  std::string d;
  switch (order) {
    case Order::iso:
      d = "%Y-%m-%d";
      break;
    case Order::ymd:
      d = "%Y" + s + "%m" + s + "%d";
      break;
    case Order::mdy:
      d = "%m" + s + "%d" + s + y;
      break;
    case Order::dmy:
      d = "%d" + s + "%m" + s + y;
      break;
    case Order::named_mdy:
      d = "%b %d, " + y;
      break;
    case Order::named_dmy:
      d = "%d %b " + y;
      break;
    case Order::named_my:
      d = "%B %Y";
      break;
  }
  if (has_time) d += has_seconds ? " %H:%M:%S" : " %H:%M";
  return d;
}

std::optional<ParsedDateTime> parse_datetime(std::string_view text, DayOrder order, const DateLayout* hint) {
  text = trim(text);
  // The cheap tests come before tokenizing, and the one for an empty text must come first because
  // may_open_a_date reads the first byte.
  if (text.empty() || text.size() > 200 || !may_open_a_date(text)) return std::nullopt;
  std::array<Tok, kMaxTokens> toks;
  std::size_t n = 0;
  if (!tokenize(text, toks, n)) return std::nullopt;
  Cursor c(toks, n);
  Fields f;
  ParsedDateTime out;
  // The hint only settles which of two leading numbers is the month. Whether the rest of the
  // layout fits is for the caller to compare.
  if (!parse_date(c, order, hint, f, out.layout)) return std::nullopt;
  if (!c.done()) {
    const Tok* t = c.peek();
    bool time_sep = false;
    if (t->kind == ' ') {
      time_sep = true;
    } else if (t->kind == 'w' && (t->text == "T" || t->text == "t")) {
      time_sep = true;
    }
    if (time_sep) {
      const std::size_t save = c.pos();
      c.sep(' ');
      std::string_view w;
      // Accepts the T directly after the date as well as after a blank.
      if (c.peek() && c.peek()->kind == 'w' && (c.peek()->text == "T" || c.peek()->text == "t")) c.word(w);
      if (!parse_time(c, f, out.layout)) {
        // A failed time may have left values behind, but they cannot reach a result: that happens
        // only after a digit was read, and parse_zone then finds neither a zone name nor a sign
        // and refuses the text.
        c.reset(save);  // no time: perhaps a zone follows the date
      }
    }
    if (!parse_zone(c, f)) return std::nullopt;
  }
  // Only year-first layouts with a point before the fraction keep nanoseconds; the others are
  // read to the microsecond, the rest of the fraction dropped.
  const bool year_first = out.layout.order == DateLayout::Order::iso || out.layout.order == DateLayout::Order::ymd;
  // 123456789 becomes 123456000.
  if (!year_first || f.micro_only) f.nano -= f.nano % 1000;
  if (!to_epoch_ns(f, out.ns)) return std::nullopt;
  return out;
}

// Walks the format and the text side by side, i being the position in the text. Each directive
// takes its characters or ends the parse; ranges and directives that depend on each other are
// settled after the loop, because the format may name them in any order.
std::optional<std::int64_t> parse_datetime_format(std::string_view text, std::string_view format) {
  Fields f;
  int doy = 0;
  bool pm = false, have_pm = false;
  std::size_t i = 0;
  // Takes as many digits as allowed and does not give any back for a later directive: "131" with
  // "%m%d" is read as 13 and 1, and is then refused as a date.
  auto digits = [&](std::size_t min, std::size_t max, int& v) {
    std::size_t j = i;
    int x = 0;
    while (j < text.size() && j - i < max && is_digit(text[j])) x = x * 10 + (text[j++] - '0');
    if (j - i < min) return false;
    v = x;
    i = j;
    return true;
  };
  // Takes the whole run of letters and moves on only when the lookup knows it, so a name must end
  // at a character that is no letter: "31Jan2024" fits "%d%b%Y".
  auto name = [&](auto&& lookup) {
    std::size_t j = i;
    while (j < text.size() && is_alpha(text[j])) ++j;
    const int v = lookup(text.substr(i, j - i));
    if (v) i = j;
    return v;
  };
  for (std::size_t k = 0; k < format.size(); ++k) {
    const char fc = format[k];
    // Blanks in the format match one or more of any kind of blank, but not none.
    if (is_blank(fc)) {
      if (i >= text.size() || !is_blank(text[i])) return std::nullopt;
      while (i < text.size() && is_blank(text[i])) ++i;
      continue;
    }
    // Literal characters match in either case; a single percent sign at the very end of the format
    // counts as a literal.
    if (fc != '%' || k + 1 >= format.size()) {
      if (i >= text.size() || lower(text[i]) != lower(fc)) return std::nullopt;
      ++i;
      continue;
    }
    const char d = format[++k];
    int v = 0;
    switch (d) {
      case 'Y':
        if (!digits(4, 4, v)) return std::nullopt;
        f.year = v;
        break;
      case 'y':
        if (!digits(2, 2, v)) return std::nullopt;
        f.year = expand_year(v, 2);
        break;
      case 'm':
        if (!digits(1, 2, v)) return std::nullopt;
        f.month = v;
        break;
      case 'd':
        if (!digits(1, 2, v)) return std::nullopt;
        f.day = v;
        break;
      case 'H':
      case 'I':
        if (!digits(1, 2, v)) return std::nullopt;
        f.hour = v;
        break;
      case 'M':
        if (!digits(1, 2, v)) return std::nullopt;
        f.minute = v;
        break;
      case 'S':
        if (!digits(1, 2, v)) return std::nullopt;
        f.second = v;
        break;
      case 'j':
        if (!digits(1, 3, v)) return std::nullopt;
        // Kept aside until the year is known, as "%j" may come before "%Y".
        doy = v;
        break;
      case 'f': {
        const std::size_t start = i;
        while (i < text.size() && i - start < 9 && is_digit(text[i])) ++i;
        if (i == start) return std::nullopt;
        std::int64_t frac = 0;
        // Missing digits count as zeros, so "25" is 250000000 nanoseconds. Digits past the ninth
        // stay in the text and must match whatever the format has next.
        for (std::size_t q = 0; q < 9; ++q) frac = frac * 10 + (start + q < i ? text[start + q] - '0' : 0);
        f.nano = frac;
        break;
      }
      case 'p': {
        if (i + 2 > text.size()) return std::nullopt;
        const std::string_view ap = text.substr(i, 2);
        if (iequals(ap, "am"))
          pm = false;
        else if (iequals(ap, "pm"))
          pm = true;
        else
          return std::nullopt;
        have_pm = true;
        i += 2;
        break;
      }
      case 'b':
      case 'B':
      case 'h':
        // The three directives accept full and short names alike.
        v = name(month_of);
        if (!v) return std::nullopt;
        f.month = v;
        break;
      case 'a':
      case 'A':
        // The weekday has to be a known name, but it is not compared with the date.
        if (!name([](std::string_view w) { return is_weekday(w) ? 1 : 0; })) return std::nullopt;
        break;
      case 'z': {
        if (i < text.size() && (text[i] == 'Z' || text[i] == 'z')) {
          ++i;
          break;
        }
        if (i >= text.size() || (text[i] != '+' && text[i] != '-')) return std::nullopt;
        const bool neg = text[i++] == '-';
        int hh = 0, mm = 0;
        if (!digits(2, 2, hh)) return std::nullopt;
        if (i < text.size() && text[i] == ':') ++i;
        // Minutes are required here, with or without the colon, whereas the guessing parser also
        // takes "+05".
        if (!digits(2, 2, mm)) return std::nullopt;
        if (hh > 23 || mm > 59) return std::nullopt;
        f.offset_seconds = (neg ? -1 : 1) * (hh * 3600 + mm * 60);
        break;
      }
      case '%':
        if (i >= text.size() || text[i] != '%') return std::nullopt;
        ++i;
        break;
      default:
        return std::nullopt;
    }
  }
  // Text left over after the format ends is a mismatch.
  if (i != text.size()) return std::nullopt;
  // Done after the loop, since "%p" may stand before the hour.
  if (have_pm) {
    if (f.hour < 1 || f.hour > 12) return std::nullopt;
    f.hour = f.hour % 12 + (pm ? 12 : 0);
  }
  if (doy) {
    if (doy > (civil::is_leap(f.year) ? 366 : 365)) return std::nullopt;
    // Day 60 is 29 February in 2024 and 1 March in 2023; it replaces any month and day read
    // before.
    const civil::Date dd = civil::civil_from_days(civil::days_from_civil(f.year, 1, 1) + doy - 1);
    f.month = static_cast<int>(dd.month);
    f.day = static_cast<int>(dd.day);
  }
  if (!valid_date(f.year, f.month, f.day) || f.hour > 23 || f.minute > 59 || f.second > 59)
    return std::nullopt;
  std::int64_t ns = 0;
  if (!to_epoch_ns(f, ns)) return std::nullopt;
  return ns;
}

namespace {

bool nat_text(std::string_view s) {
  static constexpr std::string_view words[] = {"",    "NaT",  "nat",  "NAT",  "NaN", "nan",
                                               "NAN", "None", "none", "NULL", "null"};
  // Every word is empty or of three or four letters: other texts are not compared.
  if (!s.empty() && s.size() != 3 && s.size() != 4) return false;
  for (auto w : words)
    if (s == w) return true;
  return false;
}

// A number of nanoseconds since the epoch as a timestamp; false when it is out of range.
bool ns_from_number(double v, std::int64_t& out) {
  // The bounds are 2^63 in each direction, tested before the cast because converting a double
  // outside the int64 range is undefined. The upper one is excluded too, since the largest int64
  // is 2^63 - 1.
  if (!std::isfinite(v) || v <= -9.2233720368547758e18 || v >= 9.2233720368547758e18) return false;
  out = static_cast<std::int64_t>(v);
  return out != kNaT;
}

}  // namespace

// Columns with one numeric type are settled in the switch: integers are taken as nanoseconds since
// the epoch, and floats likewise after a range check. Only text and object columns go on to the
// cell-by-cell part. For a value that fails, Errors::raise throws, Errors::ignore returns the
// input column unchanged, and otherwise the cell becomes NaT.
Column to_datetime(const Column& col, const ToDatetimeOptions& options) {
  const std::size_t n = col.size();
  switch (col.type()) {
    case Type::datetime:
      return col;
    case Type::timedelta:
      throw TypeError("dtype timedelta64[ns] cannot be converted to datetime64[ns]");
    case Type::int64:
      return Column::datetime(col.ints());
    case Type::float64: {
      std::vector<std::int64_t> out(n, kNaT);
      for (std::size_t i = 0; i < n; ++i) {
        const double v = col.floats()[i];
        // A NaN is a missing value, not a failure: the cell keeps the NaT it was filled with.
        if (std::isnan(v)) continue;
        if (!ns_from_number(v, out[i])) {
          if (options.errors == Errors::raise)
            throw ValueError("Out of bounds nanosecond timestamp: " + std::to_string(v) + ", at position " +
                             std::to_string(i));
          if (options.errors == Errors::ignore) return col;
          out[i] = kNaT;
        }
      }
      return Column::datetime(std::move(out));
    }
    case Type::boolean:
      if (options.errors == Errors::raise) throw TypeError("<class 'bool'> is not convertible to datetime");
      if (options.errors == Errors::ignore) return col;
      return Column::datetime(std::vector<std::int64_t>(n, kNaT));
    default:
      break;
  }
  const DayOrder order = options.dayfirst ? DayOrder::day_first : DayOrder::month_first;
  // 0 missing, 1 text, 2 number, 3 other, 4 timestamp
  auto text_at = [&](std::size_t i, std::string_view& s) -> int {
    if (col.type() == Type::string) {
      if (col.is_null(i)) return 0;
      s = col.str(i);
      // The words for missing are compared after trimming, so a text of blanks is missing as well.
      // The view handed back is untrimmed, for use in error messages.
      return nat_text(trim(s)) ? 0 : 1;
    }
    const Json& v = col.objects()[i];
    if (json_is_missing(v)) return 0;
    // Asked before the Json's own type, so a stamp cell is read through col.stamp whatever its
    // Json holds.
    if (col.is_stamp(i)) return 4;
    if (v.is_string()) {
      s = v.get_ref<const std::string&>();
      return nat_text(trim(s)) ? 0 : 1;
    }
    if (v.is_number()) return 2;
    return 3;
  };
  // The layout of the first present text decides how every text is read.
  std::optional<DateLayout> layout;
  if (options.format.empty()) {
    // Only the first present value is looked at. If it is a number, or a text that does not parse,
    // no layout is set and each text is then judged by itself. If it is 31/01/2024, the layout is
    // day first, and a later 02/03/2024 is read as 2 March even when month first is the default.
    for (std::size_t i = 0; i < n; ++i) {
      std::string_view s;
      const int k = text_at(i, s);
      if (k == 0) continue;
      if (k == 1) {
        if (auto p = parse_datetime(s, order)) layout = p->layout;
      }
      break;
    }
  }
  std::vector<std::int64_t> out(n, kNaT);
  for (std::size_t i = 0; i < n; ++i) {
    std::string_view s;
    const int k = text_at(i, s);
    if (k == 0) continue;
    // A value that does not convert: its text is written only for the error that is raised; a
    // coerced value becomes NaT and an ignored one gives back the whole column.
    bool failed = false;
    auto fail = [&](auto failure_text) {
      if (options.errors == Errors::raise) throw ValueError(failure_text());
      failed = true;
    };
    if (k == 4) {
      out[i] = col.stamp(i);
    } else if (k == 2) {
      if (!ns_from_number(col.objects()[i].get<double>(), out[i]))
        fail([&] {
          return "Out of bounds nanosecond timestamp: " + col.objects()[i].dump() + ", at position " +
                 std::to_string(i);
        });
    } else if (k == 3) {
      fail([&] {
        return std::string("<class '") +
               (col.objects()[i].is_boolean() ? "bool"
                : col.objects()[i].is_array() ? "list"
                                              : "dict") +
               "'> is not convertible to datetime";
      });
    } else if (!options.format.empty()) {
      if (auto v = parse_datetime_format(trim(s), options.format))
        out[i] = *v;
      else
        fail([&] {
          return "time data \"" + std::string(s) + "\" doesn't match format \"" + options.format +
                 "\", at position " + std::to_string(i);
        });
    } else {
      auto p = parse_datetime(s, order, layout ? &*layout : nullptr);
      // Parsing alone is not enough: after a first 2024-01-31, the text 01/31/2024 is a valid date
      // but has another layout, and therefore fails.
      if (p && (!layout || layout->compatible(p->layout)))
        out[i] = p->ns;
      else if (layout)
        fail([&] {
          return "time data \"" + std::string(s) + "\" doesn't match format \"" + layout->describe() +
                 "\", at position " + std::to_string(i);
        });
      else
        fail([&] {
          return "Unknown datetime string format, unable to parse: " + std::string(s) + ", at position " +
                 std::to_string(i);
        });
    }
    if (failed) {
      // The first failure gives back the original column, and the cells converted so far are
      // dropped.
      if (options.errors == Errors::ignore) return col;
      out[i] = kNaT;
    }
  }
  return Column::datetime(std::move(out));
}

// An upper estimate made without parsing: a text that is not counted cannot be read by
// parse_datetime, while a counted one, such as 2024-99-99, may still fail. Counting stops at
// `enough`, and a column that is not text returns that number without a look at its cells.
std::size_t count_possible_dates(const Column& col, std::size_t enough) {
  if (col.type() != Type::string) return enough;
  std::size_t found = 0;
  for (std::size_t i = 0, n = col.size(); i < n && found < enough; ++i) {
    // Missing cells and texts that mean missing are not counted, although to_datetime would accept
    // them as NaT.
    if (col.is_null(i)) continue;
    const std::string_view s = trim(col.str(i));
    // The checks parse_datetime makes before it reads a text, in its order.
    if (nat_text(s) || s.size() > 200 || !may_open_a_date(s)) continue;
    ++found;
  }
  return found;
}

}  // namespace vx::frame
