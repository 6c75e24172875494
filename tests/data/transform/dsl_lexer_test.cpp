// The expression tokenizer, comment removal and name normalisation of the transformation
// language.
#include "data/transform/dsl_lexer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vx::transform {
namespace {

// "KIND value@pos" per token, values in repr form (texts quoted).
std::string tokens_text(const std::string& text) {
  std::string out;
  for (const Token& t : _lex_expr(text)) {
    if (!out.empty()) out += " ";
    out += std::string(token_kind_name(t.kind));
    if (t.kind != TokenKind::EOF_) out += " " + quoted_form(t.value);
    // The position is written for the end token too, where it equals the length of the input in
    // code points: three blanks give EOF@3.
    out += "@" + std::to_string(t.pos);
  }
  return out;
}

// The bracketed name holds three letters of two bytes each. Counted in code points the block fills
// 18 to 27, which puts != at 29; counted in bytes it would stand at 32. Words such as and come out
// as plain IDENT tokens.
TEST(DslLexer, WorkedExampleCountsCodePoints) {
  const std::string text = "price >= 10.5 and [Ürün Adı] != 'x'";
  const auto tokens = _lex_expr(text);
  ASSERT_EQ(tokens.size(), 8u);
  EXPECT_EQ(tokens_text(text),
            "IDENT 'price'@0 OP '>='@6 NUMBER 10.5@9 IDENT 'and'@14 BRACKET 'Ürün Adı'@18 OP '!='@29 "
            "STRING 'x'@32 EOF@35");
  EXPECT_TRUE(std::holds_alternative<double>(tokens[2].value));
  // tokens_text leaves out the value of the end token, so its emptiness has to be checked on the
  // variant itself.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(tokens[7].value));
}

// Only <=, >= and != are joined into one operator; <> and == split in two. A backslash keeps the
// next character as it is, so \n inside quotes gives the letter n, and a doubled quote ends one
// string and starts another. A number takes one dot at most: 1.2.3 reads as 1.2 and then .3 at
// position 3. A minus sign is never part of a number.
TEST(DslLexer, TokenTable) {
  struct Case {
    std::string text, tokens;
  } cases[] = {
      {"", "EOF@0"},
      {"   ", "EOF@3"},
      {"a\t+\nb\u00a0- c\x1f", "IDENT 'a'@0 OP '+'@2 IDENT 'b'@4 OP '-'@6 IDENT 'c'@8 EOF@10"},
      {"'a\nb' [c\nd]", "STRING 'a\\nb'@0 BRACKET 'c\\nd'@6 EOF@11"},
      {"'it''s'", "STRING 'it'@0 STRING 's'@4 EOF@7"},
      {"'it\\'s'", "STRING \"it's\"@0 EOF@7"},
      {"'a\\nb'", "STRING 'anb'@0 EOF@6"},
      {"\"say 'hi'\"", "STRING \"say 'hi'\"@0 EOF@10"},
      {"''", "STRING ''@0 EOF@2"},
      {"[a[b]", "BRACKET 'a[b'@0 EOF@5"},
      {"[]", "BRACKET ''@0 EOF@2"},
      {"[ a ]", "BRACKET ' a '@0 EOF@5"},
      {"['x', \"y\"]", "BRACKET '\\'x\\', \"y\"'@0 EOF@10"},
      {"12", "NUMBER 12@0 EOF@2"},
      {"007", "NUMBER 7@0 EOF@3"},
      {"12.50", "NUMBER 12.5@0 EOF@5"},
      {".5", "NUMBER 0.5@0 EOF@2"},
      {"1.2.3", "NUMBER 1.2@0 NUMBER 0.3@3 EOF@5"},
      {"1e5", "NUMBER 1@0 IDENT 'e5'@1 EOF@3"},
      {"0x1F", "NUMBER 0@0 IDENT 'x1F'@1 EOF@4"},
      {"3abc", "NUMBER 3@0 IDENT 'abc'@1 EOF@4"},
      {"-5", "OP '-'@0 NUMBER 5@1 EOF@2"},
      {"x<>y", "IDENT 'x'@0 OP '<'@1 OP '>'@2 IDENT 'y'@3 EOF@4"},
      {"a==b", "IDENT 'a'@0 OP '='@1 OP '='@2 IDENT 'b'@3 EOF@4"},
      {"a<=b>=c!=d%e*f/g", "IDENT 'a'@0 OP '<='@1 IDENT 'b'@3 OP '>='@4 IDENT 'c'@6 OP '!='@7 IDENT 'd'@9 "
                           "OP '%'@10 IDENT 'e'@11 OP '*'@12 IDENT 'f'@13 OP '/'@14 IDENT 'g'@15 EOF@16"},
      {"f(a, b):", "IDENT 'f'@0 SYMBOL '('@1 IDENT 'a'@2 SYMBOL ','@3 IDENT 'b'@5 SYMBOL ')'@6 SYMBOL ':'@7 EOF@8"},
      {"AND _x9", "IDENT 'AND'@0 IDENT '_x9'@4 EOF@7"},
      {"'ğ' x", "STRING 'ğ'@0 IDENT 'x'@4 EOF@5"},
      // Names of any script: letters, decimal digits and "_" after a letter or "_".
      {"Ürün", "IDENT 'Ürün'@0 EOF@4"},
      {"x = ı", "IDENT 'x'@0 OP '='@2 IDENT 'ı'@4 EOF@5"},
      {"şehir_2 _ülke\u0663 город", "IDENT 'şehir_2'@0 IDENT '_ülke\u0663'@8 IDENT 'город'@15 EOF@20"},
      // Decimal digits of other scripts read by their values.
      {"\u0663\u0664", "NUMBER 34@0 EOF@2"},
      {"\uff11\uff12.\uff15", "NUMBER 12.5@0 EOF@4"},
      {"123456789012345678901234567890", "NUMBER 123456789012345678901234567890@0 EOF@30"},
      {"0009223372036854775807", "NUMBER 9223372036854775807@0 EOF@22"},
  };
  for (const auto& c : cases) {
    try {
      // A rejected input throws inside tokens_text; catching it per row lets the remaining rows
      // still run.
      EXPECT_EQ(tokens_text(c.text), c.tokens) << c.text;
    } catch (const DSLParseError& e) {
      ADD_FAILURE() << c.text << ": " << e.what();
    }
  }
}

// A dot belongs to a number only if a digit character follows, so "1." fails at the dot.
// Superscript two counts as a digit without having a decimal value, which gives the separate
// "Invalid number" message. That message quotes at most ten characters from where the bad number
// starts.
TEST(DslLexer, ErrorTable) {
  struct Case {
    std::string text, message;
    // True when the text ends inside a quote or a bracket, where further input could still
    // complete it; a wrong character gives false.
    bool incomplete;
  } cases[] = {
      {"'abc", "Unterminated string literal", true},
      {"'abc\\", "Unterminated string literal", true},
      {"\"it's", "Unterminated string literal", true},
      {"[abc", "Unterminated [ ... ] block", true},
      {"[a]b]", "Unexpected character: ]", false},
      {"1.", "Unexpected character: .", false},
      {"a.b", "Unexpected character: .", false},
      {"!x", "Unexpected character: !", false},
      {"a # b", "Unexpected character: #", false},
      {"a \\ b", "Unexpected character: \\", false},
      {"fiyat€", "Unexpected character: €", false},
      {"a\u0301", "Unexpected character: \u0301", false},
      {"\u00b2", "Invalid number near: \u00b2", false},
      {".\u00b2", "Invalid number near: .\u00b2", false},
      {"\u00b2abcdefghijkl", "Invalid number near: \u00b2abcdefghi", false},
      {"1.\u00b2", "Invalid number near: .\u00b2", false},
  };
  for (const auto& c : cases) {
    try {
      _lex_expr(c.text);
      // The checks sit in the catch block, so without this line an input that is accepted would
      // pass unnoticed.
      ADD_FAILURE() << c.text << " was accepted";
    } catch (const DSLParseError& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.text;
      EXPECT_EQ(e.incomplete, c.incomplete) << c.text;
    }
  }
}

TEST(DslLexer, FloatingLiteralsReadToTheNearestDouble) {
  // Reads the first token as a double. std::get throws for a whole number, so each sample needs a
  // decimal point, which is why ".0" is appended to the 400 nines.
  const auto value = [](const std::string& text) { return std::get<double>(_lex_expr(text)[0].value); };
  EXPECT_EQ(value("0.1"), 0.1);
  EXPECT_EQ(value("2.675"), 2.675);
  EXPECT_TRUE(std::isinf(value(std::string(400, '9') + ".0")));
  EXPECT_EQ(value("0." + std::string(400, '0') + "1"), 0.0);
  // This value lies below the smallest normal double and must survive as a subnormal, while the
  // far smaller one above goes to zero. Neither may raise a range error.
  EXPECT_EQ(value("0." + std::string(309, '0') + "1"), 1e-310);
}

TEST(DslLexer, IllFormedTextReadsAsReplacementCharacters) {
  try {
    _lex_expr("a \xff");
    ADD_FAILURE();
  } catch (const DSLParseError& e) {
    EXPECT_EQ(std::string(e.what()), "Unexpected character: \uFFFD");
  }
  // The bad byte counts as one code point: quotes at 0 and 2, the replacement between them, a
  // blank at 3 and x at 4.
  EXPECT_EQ(tokens_text("'\xff' x"), "STRING '\uFFFD'@0 IDENT 'x'@4 EOF@5");
}

// A # starts a comment only outside quotes and when no backslash precedes it. Brackets give no
// protection, so [a#b] is cut. The apostrophe in [it's] opens a quote that never closes, which
// keeps the later #. Blanks before the comment stay.
TEST(DslStripComment, QuotesAndEscapesDecide) {
  struct Case {
    std::string line, kept;
  } cases[] = {
      {"column x = 'a#b'  # note # more", "column x = 'a#b'  "},
      {"# whole line", ""},
      {"column x = 1", "column x = 1"},
      {"filter a \\# b # c", "filter a \\# b "},
      {"column x = \"it's # here\" # gone", "column x = \"it's # here\" "},
      {"column x = 'open # and more", "column x = 'open # and more"},
      {"keep [a#b]", "keep [a"},
      {"column x = [it's] # c", "column x = [it's] # c"},
      {"column x = 'a\\'#' # c", "column x = 'a\\'#' "},
  };
  for (const auto& c : cases) EXPECT_EQ(_strip_comment(c.line), c.kept) << c.line;
}

// Besides missing and empty values, zero and false normalise to an empty name too, while 7 gives
// "7". Blanks, dashes and dots turn into underscores, also the dot in 1.5, but an inner tab is
// kept.
TEST(DslNormalizeName, Table) {
  struct Case {
    Value value;
    std::string normalized;
  } cases[] = {
      {std::string("  Order Date "), "order_date"},
      {std::string("Unit-Price.USD"), "unit_price_usd"},
      {std::monostate{}, ""},
      {std::string(""), ""},
      {std::int64_t{0}, ""},
      {0.0, ""},
      {false, ""},
      {std::int64_t{7}, "7"},
      {1.5, "1_5"},
      {std::string("a\tb"), "a\tb"},
      {std::string("\u00a0Tutar\u00a0"), "tutar"},
      {std::string("İSTANBUL"), "i\u0307stanbul"},
      {std::string("ISTANBUL"), "istanbul"},
      {std::string("ΟΔΟΣ"), "οδος"},
      {std::string("Ürün Adı"), "ürün_adı"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_normalize_name(c.value), c.normalized) << plain_form(c.value);
    EXPECT_EQ(_normalize_name(c.normalized), c.normalized) << "normalising twice changes " << c.normalized;
  }
  // The text overload must agree with the one taking a Value, including the final form of sigma at
  // the end of a word.
  EXPECT_EQ(_normalize_name(std::string_view("ΟΔΟΣ")), "οδος");
  EXPECT_NE(_normalize_name(std::string_view("İZMİR")), _normalize_name(std::string_view("izmir")));
}

}  // namespace
}  // namespace vx::transform
