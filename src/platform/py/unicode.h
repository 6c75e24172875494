// Python's Unicode character classes and case mappings, over UTF-8 text.
//
// Case mappings are the full (multi-character) ones of the root locale, never a language's
// own rules: "İ".lower() is "i̇" (i + U+0307), "ß".upper() is "SS", capital sigma becomes final
// sigma at the end of a word. Character data come from ICU. Ill-formed UTF-8 reads as U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace vx::py {

// One code point: str.isspace (Python's white space: \t \n \v \f \r \x1c-\x1f space \x85
// \xa0 U+1680 U+2000-U+200A U+2028 U+2029 U+202F U+205F U+3000).
bool is_space_char(char32_t cp) noexcept;

// One code point ends a line for str.splitlines (\n \r \v \f \x1c \x1d \x1e \x85 U+2028 U+2029).
bool is_linebreak_char(char32_t cp) noexcept;

// One code point is printed as itself by repr(): not a control, format, surrogate,
// private-use, unassigned or separator character (space excepted).
bool is_printable_char(char32_t cp) noexcept;

std::string lower(std::string_view s);
std::string upper(std::string_view s);
std::string casefold(std::string_view s);

// str.title: a character following a cased character is lower-cased, any other is
// title-cased ("they're bill's" -> "They'Re Bill'S").
std::string title(std::string_view s);

// str.capitalize: the first character title-cased, the rest lower-cased.
std::string capitalize(std::string_view s);

std::string swapcase(std::string_view s);

// Predicates of str; all false for the empty string.
bool isspace(std::string_view s);
bool isdigit(std::string_view s);    // Numeric_Type Decimal or Digit
bool isdecimal(std::string_view s);  // Numeric_Type Decimal
bool isnumeric(std::string_view s);  // any Numeric_Type
bool isalpha(std::string_view s);    // letters (L*)
bool isalnum(std::string_view s);
bool isupper(std::string_view s);  // has a cased character and no lower- or title-case one
bool islower(std::string_view s);

}  // namespace vx::py
