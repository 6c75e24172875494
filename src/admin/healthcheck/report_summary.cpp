// The report and progress-line readers.
#include "admin/healthcheck/report_summary.h"

#include "platform/py/str_methods.h"
#include "platform/py/utf8.h"

#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

namespace vx::admin {

using vx::json::Json;

namespace {

// Reads back the text that a suite wrote, one line at a time. The report reader loads the file,
// cuts it into its leading lines and tries each known label on each line through the inline-value
// reader; numbers then pass through a strict integer parser, and the slowest unit through two
// patterns, the stricter one first. Fields start from defaults and change only when a line yields
// a usable value, so a later matching line replaces an earlier one. The JSON line reader stands
// apart and shares no state with the rest.
constexpr std::size_t kHeaderLines = 40;

// A whole decimal integer: optional sign, digits with single underscores between them, blanks
// around. nullopt for anything else (and for a value beyond 64 bits).
std::optional<std::int64_t> read_integer(std::string_view text) {
  const std::string s = vx::py::strip(text);
  std::string digits;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    // Only the minus is copied, because from_chars rejects a leading plus.
    if (s[i] == '-') digits.push_back('-');
    ++i;
  }
  bool last_digit = false;
  bool any = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digits.push_back(c);
      last_digit = any = true;
    } else if (c == '_' && last_digit && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
      last_digit = false;
    } else {
      return std::nullopt;
    }
  }
  // A lone sign or blank text ends here.
  if (!any) return std::nullopt;
  std::int64_t v = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || p != digits.data() + digits.size()) return std::nullopt;
  return v;
}

// Cuts the unit so that the integer parser accepts the rest: "1532ms" gives "1532". Text without
// the suffix comes back as it was, and a blank left by "1532 ms" is stripped by the parser.
std::string drop_ms(std::string value) {
  if (value.size() >= 2 && value.compare(value.size() - 2, 2, "ms") == 0) value.resize(value.size() - 2);
  return value;
}

// Splits at "\n", "\r" or "\r\n" and stops once the line limit is reached. Blank lines are kept,
// which matters because the report reader finds one field by its line position.
std::vector<std::string> first_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size() && lines.size() < kHeaderLines; ++i) {
    const char c = text[i];
    if (c == '\n' || c == '\r') {
      lines.push_back(std::move(line));
      line.clear();
      // Skips the second half of "\r\n", which would otherwise add an empty line and shift the
      // positions.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line.push_back(c);
    }
  }
  // Keeps a last line that has no line break; text ending in a break adds no empty line.
  if (!line.empty() && lines.size() < kHeaderLines) lines.push_back(std::move(line));
  return lines;
}

// Fallback for a slowest line without the usual backticks. "chart in 12ms" gives id "chart" and
// 12; a value without such an ending, or with a number beyond 64 bits, becomes the id as a whole
// with time 0. Each path returns an object, so the caller may dereference the result.
std::optional<Json> slowest_from_value(const std::string& value) {
  static const std::regex loose(R"(^([\s\S]*?)\s+in\s+(\d+)ms$)");
  std::smatch m;
  if (std::regex_match(value, m, loose)) {
    const auto ms = read_integer(m[2].str());
    if (ms) return Json{{"id", vx::py::strip(m[1].str())}, {"elapsed_ms", *ms}};
  }
  return Json{{"id", value}, {"elapsed_ms", 0}};
}

}  // namespace

std::string _extract_inline_value(std::string_view line, std::string_view label) {
  if (line.empty() || label.empty()) return "";
  const std::string trimmed = vx::py::strip(line);
  const std::string head = "- " + std::string(label) + ":";
  if (trimmed.compare(0, head.size(), head) != 0) return "";
  std::string_view rest = std::string_view(trimmed).substr(head.size());
  // lstrip serves only to count the leading blanks, so that rest stays a view into trimmed.
  rest = std::string_view(trimmed).substr(head.size() + (rest.size() - vx::py::lstrip(rest).size()));
  if (!rest.empty() && rest.front() == '`') rest.remove_prefix(1);
  // The emptiness check is repeated because a value of one single backtick is already used up by
  // the line before.
  if (!rest.empty() && rest.back() == '`') rest.remove_suffix(1);
  return vx::py::strip(rest);
}

std::optional<Json> _extract_json_payload(std::string_view line) {
  if (line.empty()) return std::nullopt;
  std::vector<std::string> candidates{vx::py::strip(line)};
  // Covers output with a prefix: in `done {"ok": 1}` the whole line does not start with a brace,
  // so the part from the brace on is parsed.
  const auto brace = line.find('{');
  if (brace != std::string_view::npos) candidates.push_back(vx::py::strip(line.substr(brace)));
  for (const auto& c : candidates) {
    if (c.empty() || c.front() != '{') continue;
    try {
      return vx::json::loads(c);
    } catch (const vx::json::ParseError&) {
    }
  }
  return std::nullopt;
}

std::optional<Json> _parse_report_summary(const std::string& report_path, const std::optional<std::string>& report_type) {
  if (report_path.empty()) return std::nullopt;
  std::error_code ec;
  // The error_code overload reports a failed lookup as false instead of throwing.
  if (!std::filesystem::is_regular_file(report_path, ec)) return std::nullopt;
  std::ifstream in(report_path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return std::nullopt;
  const std::string text = buffer.str();
  if (!vx::py::is_valid_utf8(text)) throw std::runtime_error("'utf-8' codec can't decode report " + report_path);
  const std::vector<std::string> lines = first_lines(text);

  Json summary = {
      {"report_type", report_type.value_or("")},
      {"generated_at", ""},
      {"subject_id", ""},
      {"etl_id", ""},
      {"lang", ""},
      {"total_cases", 0},
      {"total_steps", 0},
      {"failed_checks", 0},
      {"total_elapsed_ms", 0},
      {"avg_elapsed_ms", 0},
      {"slowest_unit", nullptr},
      {"failure_categories_text", ""},
  };
  // The generation time is taken from the third line alone; the same label elsewhere is ignored.
  if (lines.size() > 2) {
    const std::string generated = _extract_inline_value(lines[2], "Generated at");
    if (!generated.empty()) summary["generated_at"] = generated;
  }
  // Matches the id in backticks and the time with or without them, as in "- Slowest step: `load`
  // in `40ms`".
  static const std::regex strict(R"(^- (Slowest unit|Slowest step|Slowest case):\s*`([\s\S]*?)`\s+in\s+`?(\d+)ms`?$)");
  auto set_integer = [&](const char* key, const std::string& value) {
    // An empty value means the line has another label, so the field must keep what it holds.
    if (value.empty()) return;
    if (auto v = read_integer(value)) summary[key] = *v;
  };
  for (const auto& line : lines) {
    set_integer("total_cases", _extract_inline_value(line, "Total cases"));
    set_integer("total_steps", _extract_inline_value(line, "Total steps"));
    set_integer("failed_checks", _extract_inline_value(line, "Failed checks"));
    set_integer("total_elapsed_ms", drop_ms(_extract_inline_value(line, "Total duration")));
    // The three labels feed one field, and a line carries at most one of them. An average such as
    // "1.5ms" is no whole number and leaves the field unchanged.
    std::string avg = _extract_inline_value(line, "Avg unit duration");
    if (avg.empty()) avg = _extract_inline_value(line, "Avg case duration");
    if (avg.empty()) avg = _extract_inline_value(line, "Avg step duration");
    set_integer("avg_elapsed_ms", drop_ms(avg));
    for (const auto& [label, key] : {std::pair{"Subject ID", "subject_id"}, {"ETL ID", "etl_id"}, {"Lang", "lang"},
                                     {"Failure categories", "failure_categories_text"}}) {
      std::string value = _extract_inline_value(line, label);
      if (!value.empty()) summary[key] = std::move(value);
    }
    const std::string trimmed = vx::py::strip(line);
    if (trimmed.rfind("- Slowest ", 0) != 0) continue;
    std::smatch m;
    if (std::regex_match(trimmed, m, strict)) {
      // A time beyond 64 bits does not end the search; the line goes on to the looser reading
      // below.
      if (auto ms = read_integer(m[3].str())) {
        summary["slowest_unit"] = Json{{"id", vx::py::strip(m[2].str())}, {"elapsed_ms", *ms}};
        continue;
      }
    }
    std::string value = _extract_inline_value(line, "Slowest unit");
    if (value.empty()) value = _extract_inline_value(line, "Slowest step");
    if (value.empty()) value = _extract_inline_value(line, "Slowest case");
    if (!value.empty()) summary["slowest_unit"] = *slowest_from_value(value);
  }
  return summary;
}

}  // namespace vx::admin
