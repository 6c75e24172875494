// Character classes and case mappings through ICU, arranged the way CPython applies them.
#include "platform/py/unicode.h"

#include "platform/py/utf8.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringoptions.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <vector>

namespace vx::py {

namespace {

// Classifies characters and maps letter case with Python's results, using ICU for most non-ASCII
// work. The string functions test for pure ASCII where a bytewise path exists; otherwise lower,
// upper and casefold hand the whole text to ICU through whole_string. title, capitalize and
// swapcase decode to code points and map them one at a time, with append_lower_at looking at the
// neighbours of a sigma. The is... string tests run a predicate over decoded characters and are
// false for empty text.
const char* const kRoot = "";  // root locale: no Turkish or Lithuanian rules

bool is_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Gives append_lower_at indexed access to neighbours in both directions. Each code point takes at
// least one byte, so the byte count is a sufficient reserve.
std::u32string decode_all(std::string_view s) {
  std::u32string cps;
  cps.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) cps.push_back(decode_utf8(s, i));
  return cps;
}

bool is_cased(char32_t cp) { return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_CASED); }
bool is_case_ignorable(char32_t cp) {
  return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_CASE_IGNORABLE);
}
// Tests the Unicode property, which is wider than the uppercase letter category: the Roman numeral
// Ⅷ counts too.
bool is_upper_char(char32_t cp) {
  return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_UPPERCASE);
}
bool is_lower_char(char32_t cp) {
  return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_LOWERCASE);
}

// Title and upper differ for digraph letters: ǆ has the title form ǅ but the upper form Ǆ.
enum class Mapping { lower, upper, title };

// Full case mapping of one code point, without context.
void append_mapped(std::string& out, char32_t cp, Mapping m) {
  // In ASCII the title form equals the upper form, so one branch serves both.
  if (cp < 0x80) {
    char c = static_cast<char>(cp);
    if (m == Mapping::lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    } else if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
    out.push_back(c);
    return;
  }
  // ICU maps UTF-16 here, where a code point above U+FFFF takes two units. The macro advances
  // `len` to the number written.
  char16_t src[2];
  int32_t len = 0;
  U16_APPEND_UNSAFE(src, len, static_cast<UChar32>(cp));
  // Room for more than one character, as full mappings can grow: ß becomes SS and ﬃ becomes FFI.
  char16_t dst[16];
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = 0;
  switch (m) {
    case Mapping::lower:
      n = icu::CaseMap::toLower(kRoot, 0, src, len, dst, 16, nullptr, status);
      break;
    case Mapping::upper:
      n = icu::CaseMap::toUpper(kRoot, 0, src, len, dst, 16, nullptr, status);
      break;
    case Mapping::title:
      // The flags treat the input as one title segment, leave what follows its first character
      // alone and map that first character even if it is no letter.
      n = icu::CaseMap::toTitle(
          kRoot, U_TITLECASE_WHOLE_STRING | U_TITLECASE_NO_LOWERCASE | U_TITLECASE_NO_BREAK_ADJUSTMENT,
          nullptr, src, len, dst, 16, nullptr, status);
      break;
  }
  // On an ICU error the character is kept unmapped, so no text is lost.
  if (U_FAILURE(status)) {
    append_utf8(out, cp);
    return;
  }
  // U16_NEXT advances `k` and joins surrogate pairs, hence the loop has no step of its own.
  for (int32_t k = 0; k < n;) {
    UChar32 c;
    U16_NEXT(dst, k, n, c);
    append_utf8(out, static_cast<char32_t>(c));
  }
}

// Lower-casing inside a string: capital sigma is final (ς) after a cased letter and not
// before one, case-ignorable characters skipped on both sides.
void append_lower_at(std::string& out, const std::u32string& cps, std::size_t i) {
  if (cps[i] != 0x3A3) {
    append_mapped(out, cps[i], Mapping::lower);
    return;
  }
  std::size_t j = i;
  char32_t c = 0;
  // Tells a real neighbour from a scan that ran off the start. Then `c` still holds an ignorable
  // character, and some of those, such as ʰ, are cased as well.
  bool found = false;
  while (j > 0) {
    c = cps[--j];
    if (!is_case_ignorable(c)) {
      found = true;
      break;
    }
  }
  bool final_sigma = found && is_cased(c);
  if (final_sigma && i + 1 < cps.size()) {
    std::size_t k = i + 1;
    for (; k < cps.size(); ++k) {
      if (!is_case_ignorable(cps[k])) break;
    }
    // Reaching the end through ignorable characters alone still counts as the end of a word. In
    // ΣΑΣ the first sigma has no letter before it and becomes σ; the last becomes ς.
    final_sigma = k == cps.size() || !is_cased(cps[k]);
  }
  append_utf8(out, final_sigma ? 0x3C2 : 0x3C3);
}

// Passes the text to ICU in one call, so rules that depend on context, such as the final sigma in
// lower(), see all of it. The sink appends to `out`, which may outgrow its reserve. If ICU fails,
// the text comes back unmapped.
template <typename Fn>
std::string whole_string(std::string_view s, Fn icu_call) {
  ValidUtf8 v(s);
  std::string out;
  out.reserve(v.view().size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  icu_call(icu::StringPiece(v.view().data(), static_cast<int32_t>(v.view().size())), sink, status);
  if (U_FAILURE(status)) return std::string(v.view());
  return out;
}

// Works byte by byte and keeps the length, so callers check is_ascii first. With `to_lower` false
// it maps to upper case.
std::string ascii_map(std::string_view s, bool to_lower) {
  std::string out(s);
  for (char& c : out) {
    if (to_lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    } else if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

template <typename Pred>
bool all_of(std::string_view s, Pred pred) {
  // Without this test the loop would accept empty text, while Python's "".isdigit() and its kin
  // are false.
  if (s.empty()) return false;
  std::size_t i = 0;
  while (i < s.size()) {
    if (!pred(decode_utf8(s, i))) return false;
  }
  return true;
}

int numeric_type(char32_t cp) {
  return u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_NUMERIC_TYPE);
}

}  // namespace

// The ASCII part includes the separators 0x1C to 0x1F besides the usual blanks. The last range
// ends at U+200A, so the zero width space U+200B is not white space.
bool is_space_char(char32_t cp) noexcept {
  if (cp < 0x80) return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20);
  switch (cp) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

// Narrower than is_space_char: tab, space and 0x1F are white space but end no line.
bool is_linebreak_char(char32_t cp) noexcept {
  return (cp >= 0x0A && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x1E) || cp == 0x85 || cp == 0x2028 ||
         cp == 0x2029;
}

bool is_printable_char(char32_t cp) noexcept {
  // Settles the plain space as printable; the space separator case below thus concerns only
  // others, such as U+00A0.
  if (cp < 0x80) return cp >= 0x20 && cp < 0x7F;
  switch (u_charType(static_cast<UChar32>(cp))) {
    case U_CONTROL_CHAR: case U_FORMAT_CHAR: case U_SURROGATE: case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED: case U_SPACE_SEPARATOR: case U_LINE_SEPARATOR: case U_PARAGRAPH_SEPARATOR:
      return false;
    default:
      return true;
  }
}

std::string lower(std::string_view s) {
  if (is_ascii(s)) return ascii_map(s, true);
  return whole_string(s, [](icu::StringPiece p, icu::ByteSink& sink, UErrorCode& st) {
    icu::CaseMap::utf8ToLower(kRoot, 0, p, sink, nullptr, st);
  });
}

std::string upper(std::string_view s) {
  if (is_ascii(s)) return ascii_map(s, false);
  return whole_string(s, [](icu::StringPiece p, icu::ByteSink& sink, UErrorCode& st) {
    icu::CaseMap::utf8ToUpper(kRoot, 0, p, sink, nullptr, st);
  });
}

// For ASCII, folding equals lower-casing. Beyond it folding goes further: ß becomes ss, which
// lower() leaves as it is.
std::string casefold(std::string_view s) {
  if (is_ascii(s)) return ascii_map(s, true);
  return whole_string(s, [](icu::StringPiece p, icu::ByteSink& sink, UErrorCode& st) {
    icu::CaseMap::utf8Fold(U_FOLD_CASE_DEFAULT, p, sink, nullptr, st);
  });
}

std::string title(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  if (is_ascii(s)) {
    // A word starts after anything but a letter, so an apostrophe starts one too: "they're"
    // becomes "They'Re".
    bool previous_cased = false;
    for (char c : s) {
      bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      if (letter) {
        bool up = c >= 'A' && c <= 'Z';
        if (previous_cased && up) c = static_cast<char>(c - 'A' + 'a');
        if (!previous_cased && !up) c = static_cast<char>(c - 'a' + 'A');
      }
      out.push_back(c);
      previous_cased = letter;
    }
    return out;
  }
  std::u32string cps = decode_all(s);
  bool previous_cased = false;
  for (std::size_t i = 0; i < cps.size(); ++i) {
    if (previous_cased) {
      append_lower_at(out, cps, i);
    } else {
      append_mapped(out, cps[i], Mapping::title);
    }
    // Judged on the source character, not its mapped form, which may be several characters long.
    previous_cased = is_cased(cps[i]);
  }
  return out;
}

std::string capitalize(std::string_view s) {
  // Both paths below read the first element, so empty text must leave here.
  if (s.empty()) return {};
  std::string out;
  out.reserve(s.size());
  if (is_ascii(s)) {
    out = ascii_map(s, true);
    if (out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
    return out;
  }
  std::u32string cps = decode_all(s);
  // The title form is used, not the upper one: "ßa" becomes "Ssa", not "SSa".
  append_mapped(out, cps[0], Mapping::title);
  for (std::size_t i = 1; i < cps.size(); ++i) append_lower_at(out, cps, i);
  return out;
}

// Title-case letters such as ǅ are neither upper nor lower and pass through unchanged. The result
// can be longer than the input, as ß becomes SS.
std::string swapcase(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::u32string cps = decode_all(s);
  for (std::size_t i = 0; i < cps.size(); ++i) {
    char32_t c = cps[i];
    if (is_upper_char(c)) {
      append_lower_at(out, cps, i);
    } else if (is_lower_char(c)) {
      append_mapped(out, c, Mapping::upper);
    } else {
      append_utf8(out, c);
    }
  }
  return out;
}

bool isspace(std::string_view s) { return all_of(s, is_space_char); }

// The three number tests widen in turn: 5 passes them all, ² passes isdigit and isnumeric, and ½
// only isnumeric.
bool isdigit(std::string_view s) {
  return all_of(s, [](char32_t c) {
    int t = numeric_type(c);
    return t == U_NT_DECIMAL || t == U_NT_DIGIT;
  });
}

bool isdecimal(std::string_view s) {
  return all_of(s, [](char32_t c) { return numeric_type(c) == U_NT_DECIMAL; });
}

bool isnumeric(std::string_view s) {
  return all_of(s, [](char32_t c) { return numeric_type(c) != U_NT_NONE; });
}

bool isalpha(std::string_view s) {
  return all_of(s, [](char32_t c) { return u_isalpha(static_cast<UChar32>(c)) != 0; });
}

// Accepts whatever isalpha or isnumeric would accept for each character, so "a½" passes.
bool isalnum(std::string_view s) {
  return all_of(s, [](char32_t c) {
    return u_isalpha(static_cast<UChar32>(c)) || numeric_type(c) != U_NT_NONE;
  });
}

// Characters without case are skipped but do not suffice: "A1" is true and "12" false. A
// title-case letter fails both this test and islower.
bool isupper(std::string_view s) {
  bool cased = false;
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t c = decode_utf8(s, i);
    if (is_lower_char(c) || u_istitle(static_cast<UChar32>(c))) return false;
    if (is_upper_char(c)) cased = true;
  }
  return cased;
}

bool islower(std::string_view s) {
  bool cased = false;
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t c = decode_utf8(s, i);
    if (is_upper_char(c) || u_istitle(static_cast<UChar32>(c))) return false;
    if (is_lower_char(c)) cased = true;
  }
  return cased;
}

}  // namespace vx::py
