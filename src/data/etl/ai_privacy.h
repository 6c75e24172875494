// Masking of a frame before its rows leave for a language model: the values of identifier
// columns (identifier_columns.h, plus the caller's extra columns) become stable pseudonyms
// "IDCOL<k>_0001", "IDCOL<k>_0002", ... (k: the column's 1-based position among the text-like
// columns; numbered by first appearance; equal trimmed texts share one), and e-mail addresses
// and phone numbers inside every other text-like column become "[email_masked]" and
// "[phone_masked]". Missing values stay missing; column names and order are kept.
#pragma once

#include "platform/frame/frame.h"

#include <string>
#include <string_view>
#include <vector>

namespace vx::etl {

// Python's patterns, with Unicode classes (\w letters, digits, "_"; \d any decimal digit).
inline constexpr std::string_view EMAIL_RE = R"([\w\.-]+@[\w\.-]+\.\w+)";
inline constexpr std::string_view PHONE_RE = R"((?<!\d)(\+?\d[\d\-\s\(\)]{7,}\d)(?!\d))";

// The text with every e-mail, then every phone number, replaced.
std::string _mask_inline_patterns(std::string_view value);

// What masking does to each column of `df`, in column order: nothing, pseudonyms with a prefix
// ("IDCOL<k>"), or the e-mail and phone patterns replaced. Nothing for a frame without rows.
struct ColumnMask {
  enum class Kind { none, pseudonym, inline_patterns };
  Kind kind = Kind::none;
  std::string prefix;
};
std::vector<ColumnMask> mask_plan(const frame::Frame& df, const std::vector<std::string>& extra_columns = {});

// The masked copy; a frame without rows is returned as it is. A column named in
// `extra_columns` (entries empty after trimming ignored; the rest compared untrimmed) is
// pseudonymised whatever its type; it then counts among the text-like columns for k.
frame::Frame mask_identifier_values_for_ai(const frame::Frame& df, const std::vector<std::string>& extra_columns = {});

}  // namespace vx::etl
