// UTF-8 helpers, slugs, safe file names, percent-encoding round trips and numbers in a language's marks.
#include "platform/text/digit_groups.h"
#include "platform/text/file_name.h"
#include "platform/text/fold.h"
#include "platform/text/percent.h"
#include "platform/text/slug.h"
#include "platform/text/utf8.h"

#include <gtest/gtest.h>

#include <limits>

using namespace vx::text;

// Holds the text helpers to small tables in which a row pairs an input with its exact output. The
// inputs mix characters of one to four bytes, ill-formed sequences and Turkish letters, so
// counting, cutting and folding show where bytes and characters part. File name helpers get a
// recognisable fallback, which tells a name that survived from one that was given up. Numbers are
// formatted from one value under two sets of marks. The tests share no state and may run in any
// order.
TEST(Utf8, ValidityTable) {
  struct Case {
    const char* text;
    bool valid;
  };
  // The refused rows are overlong forms (C0 AF and E0 80 AF both spell a slash), the surrogate
  // D800, 110000 just above the last code point, sequences cut short and a lone continuation byte.
  for (const Case& c : {Case{"", true}, Case{"plain ascii text that is long", true}, Case{"şğü€😀", true},
                        Case{"\xC0\xAF", false}, Case{"\xE0\x80\xAF", false}, Case{"\xED\xA0\x80", false},
                        Case{"\xF4\x90\x80\x80", false}, Case{"abc\xE2\x82", false}, Case{"\x80", false},
                        Case{"12345678\xC3", false}, Case{"\xF0\x9F\x98\x80\xEF\xBF\xBF", true}}) {
    EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
  }
}

TEST(Utf8, LengthTruncateAndOffsetsNeverSplitACodePoint) {
  // The characters take 1, 2, 3, 4 and 1 bytes, so they start at bytes 0, 1, 3, 6 and 10.
  // Truncation limits are code points: 2 keeps three bytes.
  const std::string text = "aş€😀b";
  EXPECT_EQ(utf8_length(text), 5u);
  EXPECT_EQ(utf8_truncate(text, 0), "");
  EXPECT_EQ(utf8_truncate(text, 2), "aş");
  EXPECT_EQ(utf8_truncate(text, 4), "aş€😀");
  EXPECT_EQ(utf8_truncate(text, 99), text);
  EXPECT_EQ(utf8_byte_offset(text, 3), 6u);
  EXPECT_EQ(utf8_truncate("abc\xE2\x82", 4), "abc\xE2\x82");  // the broken tail is one unit
  std::string rebuilt;
  std::vector<std::size_t> offsets;
  // Both CodePoints objects are temporaries, so the iterators have to work from the text alone,
  // which outlives the loop.
  for (auto it = CodePoints(text).begin(); it != CodePoints(text).end(); ++it) {
    offsets.push_back(it.offset());
    append_utf8(rebuilt, *it);
  }
  EXPECT_EQ(rebuilt, text);
  EXPECT_EQ(offsets, (std::vector<std::size_t>{0, 1, 3, 6, 10}));
  std::string s;
  // A surrogate and a value above 10FFFF have no UTF-8 form; each is appended as U+FFFD, the bytes
  // EF BF BD.
  append_utf8(s, 0xD800);
  append_utf8(s, 0x110000);
  EXPECT_EQ(s, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Slugify, Table) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A run of other characters becomes one hyphen, with none left at either end. Letters without an
  // ASCII form vanish, so a slug can be empty and callers must allow for that.
  for (const Case& c : {Case{"Satış Raporu 2024 (Q1)", "satis-raporu-2024-q1"}, Case{"  --Hello,  World!-- ", "hello-world"},
                        Case{"IŞIK ılık İzmir", "isik-ilik-izmir"}, Case{"日本", ""}, Case{"", ""},
                        Case{"Crème brûlée ﬁx", "creme-brulee-fix"}, Case{"a_b.c", "a-b-c"}}) {
    EXPECT_EQ(slugify(c.in), c.out) << c.in;
  }
}

TEST(SafeFileName, Table) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Slashes and blanks become underscores, a backslash simply goes, and dots and underscores are
  // trimmed from the front: "../../etc/passwd" becomes ".._.._etc_passwd", then "etc_passwd". The
  // ı has no decomposition and is dropped, so "Işık" gives "Isk".
  for (const Case& c : {Case{"Rapor.CSV", "Rapor.CSV"}, Case{"../../etc/passwd", "etc_passwd"},
                        Case{"  Işık raporu (1).xlsx ", "Isk_raporu_1.xlsx"}, Case{"my cool\tmovie.mov", "my_cool_movie.mov"},
                        Case{"...", "FALLBACK"}, Case{"", "FALLBACK"}, Case{"日本.", "FALLBACK"}, Case{"..", "FALLBACK"},
                        Case{".htaccess", "htaccess"}, Case{"a\\b.csv", "ab.csv"}, Case{"ş€.csv", "s.csv"},
                        Case{"__init__.py", "init__.py"}, Case{"naïve file.txt", "naive_file.txt"},
                        Case{"x/../y", "x_.._y"}, Case{"-rf", "-rf"}, Case{"a\x1f b", "a_b"}}) {
    EXPECT_EQ(safe_file_name(c.in, "FALLBACK"), c.out) << c.in;
  }
  // The fallback is returned as given, so an empty one lets an empty name through.
  EXPECT_EQ(safe_file_name("///", ""), "");
}

TEST(DownloadFileName, TurkishLettersFoldToTheirBaseLetter) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Here ı turns into i instead of being dropped, so "../ı" keeps a letter and needs no fallback.
  for (const Case& c : {Case{"Satış Özeti", "Satis_Ozeti"}, Case{"ışığı ŞİĞ", "isigi_SIG"},
                        Case{"çğıöşü ÇĞIÖŞÜ İ", "cgiosu_CGIOSU_I"}, Case{"Müşteri Çıkışı 2023-2024", "Musteri_Cikisi_2023-2024"},
                        Case{"Crème brûlée.pdf", "Creme_brulee.pdf"}, Case{"naïve/ñandú", "naive_nandu"},
                        Case{"日本", "F"}, Case{"  ", "F"}, Case{"../ı", "i"}}) {
    EXPECT_EQ(download_file_name(c.in, "F"), c.out) << c.in;
  }
}

TEST(SafeFileName, LongNamesAreCutBeforeTheExtension) {
  // The name is 308 bytes long; the cut comes out of the x's so that the file type stays readable.
  std::string name = safe_file_name(std::string(300, 'x') + ".sqlite3", "f");
  EXPECT_EQ(name.size(), kMaxSafeFileName);
  EXPECT_TRUE(name.ends_with("xx.sqlite3")) << name;
  // An "extension" too long to be one is cut like the rest.
  name = safe_file_name("a." + std::string(300, 'y'), "f");
  EXPECT_EQ(name.size(), kMaxSafeFileName);
  EXPECT_TRUE(name.starts_with("a.yyy"));
}

TEST(Percent, EncodeThenDecodeGivesTheTextBack) {
  // The text "%41" checks that the percent sign itself is encoded, or decoding would turn it into
  // A. The explicit length 4 keeps the leading NUL, which would otherwise end the literal.
  for (const std::string& text : std::vector<std::string>{"a b+c/d?e=f&g", "şğü€😀 %41 ~", std::string("\0nul", 4), "100%"}) {
    EXPECT_EQ(percent_decode(percent_encode(text, "")), text);
    EXPECT_EQ(percent_decode(percent_encode(text), true), text) << "'+' is encoded, so plus_as_space is harmless";
  }
  // Ill-formed bytes come out as U+FFFD, so the round trip above holds only for valid UTF-8.
  EXPECT_EQ(percent_decode("raw\xFFtext"), "raw\xEF\xBF\xBDtext");
}

// Correct rounding of the double's exact value, groups of three, the marks swapped as a whole.
TEST(NumberMarks, DecimalsCountsAndMeasures) {
  // The thousands mark comes first and the decimal mark second; en relies on the defaults.
  const NumberMarks en, tr{".", ","};
  struct Case {
    double x;
    int decimals;
    const char* en;
    const char* tr;
  };
  // 0.125 and 0.375 are exact ties and go to the even digit, 0.12 and 0.38. The double for 1.005
  // lies just below it, hence 1.00. A result that rounds to zero loses its minus sign, and 1e21 is
  // larger than a 64-bit integer can hold.
  for (const Case& c : {Case{226249623.32, 2, "226,249,623.32", "226.249.623,32"}, Case{0.125, 2, "0.12", "0,12"},
                        Case{0.375, 2, "0.38", "0,38"}, Case{1.005, 2, "1.00", "1,00"}, Case{999.5, 0, "1,000", "1.000"},
                        Case{-0.001, 2, "0.00", "0,00"}, Case{-1234567.891, 1, "-1,234,567.9", "-1.234.567,9"},
                        Case{100, 0, "100", "100"}, Case{1e21, 0, "1,000,000,000,000,000,000,000", "1.000.000.000.000.000.000.000"}}) {
    EXPECT_EQ(format_decimal(c.x, c.decimals, en), c.en) << c.x;
    EXPECT_EQ(format_decimal(c.x, c.decimals, tr), c.tr) << c.x;
  }
  EXPECT_EQ(format_amount(113124.81165999992, tr), "113.124,81");
  EXPECT_EQ(format_count(-1234567, tr), "-1.234.567");
  // Another exact tie: 12.25 goes to the even digit 2. The percent sign is not part of the result.
  EXPECT_EQ(format_percent(12.25, tr), "12,2");
  EXPECT_EQ(format_measure(189.0, tr), "189");
  // Rounding comes before zero decimals are dropped: 188.996 becomes 189.00, then 189.
  EXPECT_EQ(format_measure(188.996, tr), "189");
  EXPECT_EQ(format_measure(2382101.9899999998, en), "2,382,101.99");
  // Values that are not finite come out as words, with no grouping or decimals.
  EXPECT_EQ(format_decimal(std::numeric_limits<double>::quiet_NaN(), 2, en), "nan");
  EXPECT_EQ(format_decimal(-std::numeric_limits<double>::infinity(), 2, en), "-inf");
}
