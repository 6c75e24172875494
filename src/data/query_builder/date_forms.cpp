/*
 * Turns a text into nanoseconds by trimming it, turning away what cannot start a date, then taking
 * either a strict ISO path or a list of slash and dot forms. The column check runs that same
 * parser over the leading rows, so a proposed type rests on values the parser accepts. No state is
 * kept between calls.
 */
#include "data/query_builder/date_forms.h"

#include "platform/frame/civil_time.h"
#include "platform/frame/datetime_parse.h"

#include <array>
#include <string>

namespace vx::query_builder {
namespace {

using vx::frame::Column;
using vx::frame::Type;

// The result is a view into the caller's text, valid only as long as that text.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// Texts that start as a date does: a year of four digits and "-", or one or two digits and
// "/" or ".". Anything else is no date without trying the forms.
bool date_like_start(std::string_view s) {
  if (s.size() >= 5 && digit(s[0]) && digit(s[1]) && digit(s[2]) && digit(s[3]) && s[4] == '-') return true;
  // At most two digits are counted: "123/4" stops at the "3" and is refused, while "12.50" passes
  // here and is left to the forms.
  std::size_t i = 0;
  while (i < s.size() && i < 2 && digit(s[i])) ++i;
  return i > 0 && i < s.size() && (s[i] == '/' || s[i] == '.');
}

// Order decides ambiguous texts: "03/04/2023" is March 4, while "28/11/2023" has no month 28 and
// falls through to the day-first forms.
constexpr std::array<std::string_view, 9> kForms{
    "%m/%d/%Y %H:%M:%S", "%m/%d/%Y %H:%M", "%m/%d/%Y", "%d/%m/%Y %H:%M:%S", "%d/%m/%Y %H:%M",
    "%d/%m/%Y",          "%d.%m.%Y %H:%M:%S", "%d.%m.%Y %H:%M", "%d.%m.%Y"};

}  // namespace

std::optional<std::int64_t> parse_date_text(std::string_view text) {
  const std::string_view s = trimmed(text);
  if (!date_like_start(s)) return std::nullopt;
  if (s[4] == '-') {
    // ISO forms only: a full date, an optional time, no zone.
    if (s.size() < 10 || !digit(s[5]) || !digit(s[6]) || s[7] != '-' || !digit(s[8]) || !digit(s[9])) return std::nullopt;
    if (s.size() > 10 && s[10] != ' ' && s[10] != 'T') return std::nullopt;
    // Letters and signs end the reading here, so "2023-11-28T10:30Z" or a "+03:00" offset gives
    // none.
    for (char c : s.substr(10))
      if (!(digit(c) || c == ':' || c == '.' || c == ' ' || c == 'T')) return std::nullopt;
    const auto parsed = vx::frame::parse_datetime(s);
    if (!parsed || parsed->layout.order != vx::frame::DateLayout::Order::iso) return std::nullopt;
    return parsed->ns;
  }
  for (std::string_view form : kForms)
    if (auto ns = vx::frame::parse_datetime_format(s, form)) return ns;
  return std::nullopt;
}

std::optional<const char*> proposed_date_type(const Column& column, std::size_t rows) {
  if (column.type() != Type::string && column.type() != Type::object) return std::nullopt;
  bool any = false, timed = false;
  const std::size_t n = std::min(rows, column.size());
  for (std::size_t r = 0; r < n; ++r) {
    if (column.is_null(r)) continue;
    std::string_view text;
    if (column.type() == Type::string) {
      text = column.str(r);
    } else {
      const auto& v = column.objects()[r];
      if (!v.is_string()) return std::nullopt;
      text = v.get_ref<const std::string&>();
    }
    // Blank texts must be skipped before parsing, which would return none and rule out the whole
    // column.
    if (trimmed(text).empty()) continue;
    const std::optional<std::int64_t> ns = parse_date_text(text);
    if (!ns) return std::nullopt;
    any = true;
    // A remainder after whole days means a time: "2023-11-28 10:30" leaves 37,800 seconds.
    if (vx::frame::civil::floor_div(*ns, vx::frame::civil::kNsPerDay) * vx::frame::civil::kNsPerDay != *ns) timed = true;
  }
  if (!any) return std::nullopt;
  return timed ? "TIMESTAMP" : "DATE";
}

}  // namespace vx::query_builder
