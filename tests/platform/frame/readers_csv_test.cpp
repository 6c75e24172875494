// CSV reader: separators, encodings, quoting, ragged lines, header names and column types,
// each read on one thread and split over several, from memory and from a file.
#include "platform/frame/csv.h"
#include "platform/frame/csv_reader.h"
#include "platform/frame/encoding.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace vx::frame {
namespace {

namespace fs = std::filesystem;

// The frame as CSV text (no index, missing cells empty) and its dtypes joined by ",".
std::string shown(const Frame& df) {
  CsvOptions o;
  o.index = false;
  return to_csv(df, o);
}
std::string dtypes(const Frame& df) {
  std::string out;
  for (auto d : df.dtypes()) out += (out.empty() ? "" : ",") + std::string(d);
  return out;
}

// The same text read every way: from memory on 1, 2, 3 and 7 threads (tiny inputs then split
// at most line breaks, often inside quoted fields), and from a file on 1 and 3 threads.
std::vector<std::pair<std::string, CsvTable>> read_every_way(const std::string& bytes, CsvReadOptions o) {
  std::vector<std::pair<std::string, CsvTable>> out;
  for (unsigned t : {1u, 2u, 3u, 7u}) {
    o.threads = t;
    out.emplace_back("memory, threads " + std::to_string(t), read_csv_bytes(bytes, o));
  }
  const fs::path file = fs::temp_directory_path() / ("vx_readers_csv_" + std::to_string(::getpid()) + ".csv");
  std::ofstream(file, std::ios::binary) << bytes;
  for (unsigned t : {1u, 3u}) {
    o.threads = t;
    try {
      out.emplace_back("file, threads " + std::to_string(t), read_csv(file, o));
    } catch (...) {
      fs::remove(file);
      throw;
    }
  }
  fs::remove(file);
  return out;
}

// Same names, types, cells, separator and left-out lines as the first way.
void expect_all_alike(const std::vector<std::pair<std::string, CsvTable>>& ways) {
  const CsvTable& a = ways.front().second;
  for (const auto& [how, b] : ways) {
    SCOPED_TRACE(how);
    EXPECT_EQ(b.frame.columns(), a.frame.columns());
    EXPECT_EQ(dtypes(b.frame), dtypes(a.frame));
    ASSERT_EQ(b.frame.num_columns(), a.frame.num_columns());
    for (std::size_t c = 0; c < a.frame.num_columns(); ++c)
      EXPECT_TRUE(b.frame.column_at(c).equals(a.frame.column_at(c))) << a.frame.columns()[c];
    EXPECT_EQ(b.delimiter, a.delimiter);
    EXPECT_EQ(b.skipped.count, a.skipped.count);
    EXPECT_EQ(b.skipped.first_lines, a.skipped.first_lines);
  }
}

// Each way fails, with the same message.
void expect_all_fail(const std::string& bytes, const CsvReadOptions& o, const std::string& message_part) {
  std::vector<std::string> messages;
  for (unsigned t : {1u, 3u}) {
    CsvReadOptions ot = o;
    ot.threads = t;
    try {
      read_csv_bytes(bytes, ot);
      ADD_FAILURE() << "no error on " << t << " threads";
    } catch (const std::runtime_error& e) {
      messages.emplace_back(e.what());
    }
  }
  for (const auto& m : messages) {
    EXPECT_NE(m.find(message_part), std::string::npos) << m;
    EXPECT_EQ(m, messages.front());
  }
}

struct Case {
  const char* name;
  std::string bytes;
  std::string encoding;
  std::string expected_csv;
  std::string expected_dtypes;
  std::vector<std::size_t> skipped_lines = {};
};

TEST(ReadersCsv, FixtureTable) {
  const std::vector<Case> cases = {
      {"comma", "a,b,c\n1,x,1.5\n2,y,\n", "utf-8", "a,b,c\n1,x,1.5\n2,y,\n", "int64,object,float64"},
      {"semicolon", "a;b\n1;2\n3;4\n", "utf-8", "a,b\n1,2\n3,4\n", "int64,int64"},
      {"tab", "a\tb\nx\t2\n", "utf-8", "a,b\nx,2\n", "object,int64"},
      {"pipe", "a|b|c\n1|2|3\n", "utf-8", "a,b,c\n1,2,3\n", "int64,int64,int64"},
      {"crlf and blank lines", "a,b\r\n\r\n1,2\r\n\r\n3,4\r\n", "utf-8", "a,b\n1,2\n3,4\n", "int64,int64"},
      {"bom", "\xEF\xBB\xBFid,ad\n1,\xC5\x9F\n", "utf-8", "id,ad\n1,\xC5\x9F\n", "int64,object"},
      {"quoted line break and quotes", "a,b\n\"line1\nline2\",2\n\"q\"\"x\",3\n\"a,b\",4\n", "utf-8",
       "a,b\n\"line1\nline2\",2\n\"q\"\"x\",3\n\"a,b\",4\n", "object,int64"},
      {"ragged", "a,b,c\n1,2,3\n4,5\n6,7,8,9\n10,11,12\n", "utf-8", "a,b,c\n1,2,3.0\n4,5,\n10,11,12.0\n",
       "int64,int64,float64", {4}},
      {"stock file with extra trailing fields, the first data row among them",
       "Kod\tÃrÃ¼n\tStok\nA1\tÃ" "ay\t10\t\nA2\tKahve\t5\nA3\tÅ" "eker\t7\t\nA4\tUn\t3\n"
       "A5\tTuz\t1\t\nA6\tSu\t9\t\nA7\tPirinÃ§\t2\nA8\tMakarna\t4\t\nA9\tYaÄ\t6\t\n",
       "utf-8", "Kod,ÃrÃ¼n,Stok\nA2,Kahve,5\nA4,Un,3\nA7,PirinÃ§,2\n", "object,object,int64",
       {2, 4, 6, 7, 9, 10}},
      {"line numbers count quoted, CRLF and blank line breaks",
       "a,b\r\n\"x\r\ny\",1\r\n\r\n1,2,3\r\n5,6\r\n", "utf-8", "a,b\n\"x\r\ny\",1\n5,6\n", "object,int64", {5}},
      {"lone carriage returns end lines", "a,b\r1,2,3\r4,5\r", "utf-8", "a,b\n4,5\n", "int64,int64", {2}},
      {"whole numbers past 64 bits stay exact text",
       "hesap,n,m,k\n99999999999999999999,9223372036854775807,-9223372036854775809,1\n12,1,2,\n", "utf-8",
       "hesap,n,m,k\n99999999999999999999,9223372036854775807,-9223372036854775809,1.0\n12,1,2,\n",
       "object,int64,object,float64"},
      {"long whole numbers beside gaps and decimals", "id,x\n12345678901234567890123,1\n,2\n1.5,3\n", "utf-8",
       "id,x\n12345678901234567890123,1\n,2\n1.5,3\n", "object,int64"},
      {"duplicate and empty headers never take a name of the file", "a,a,,a.1,a\n1,2,3,4,5\n", "utf-8",
       "a,a.2,Unnamed: 2,a.1,a.3\n1,2,3,4,5\n", "int64,int64,int64,int64,int64"},
      {"separators inside quoted fields are not counted", "\"a;b;c\",x\n\"d;e;f\",y\n\"g;h;i\",z\n", "utf-8",
       "a;b;c,x\nd;e;f,y\ng;h;i,z\n", "object,object"},
      {"colons of times lose a tie to commas", "Saat: baÅlangÄ±Ã§,Saat: bitiÅ\n10:00,11:00\n",
       "utf-8", "Saat: baÅlangÄ±Ã§,Saat: bitiÅ\n10:00,11:00\n", "object,object"},
      {"missing texts and booleans", "n,b,s,m\nNA,True,x,1\n1,False,NULL,\n#N/A,TRUE,n/a,3\n", "utf-8",
       "n,b,s,m\n,True,x,1.0\n1.0,False,,\n,True,,3.0\n", "float64,bool,object,float64"},
      {"boolean with a gap", "k,v\nTrue,1\n,2\n", "utf-8", "k,v\nTrue,1\n,2\n", "object,int64"},
      {"numbers in text forms", "a,b,c\n 7 ,1e3,-0.5\n+8,.5,x\n", "utf-8", "a,b,c\n7,1000.0,-0.5\n8,0.5,x\n",
       "int64,float64,object"},
      {"leading zeros become numbers", "code,x\n007,1\n010,2\n", "utf-8", "code,x\n7,1\n10,2\n", "int64,int64"},
      {"whole numbers of 18 and 19 digits, signed", "a,b,c\n-999999999999999999,-0,-9223372036854775808\n"
       "999999999999999999,-7,1000000000000000000\n", "utf-8",
       "a,b,c\n-999999999999999999,0,-9223372036854775808\n999999999999999999,-7,1000000000000000000\n",
       "int64,int64,int64"},
      {"only a header", "a,b\n", "utf-8", "a,b\n", "object,object"},
      {"cp1254", "ad,fiyat\n\x80 \x93t\xFDrnak\x94 \xF0 \xFE \xDD,5\n", "cp1254",
       "ad,fiyat\n\xE2\x82\xAC \xE2\x80\x9Ct\xC4\xB1rnak\xE2\x80\x9D \xC4\x9F \xC5\x9F \xC4\xB0,5\n", "object,int64"},
      {"iso-8859-9", "ad,n\n\xF0\xFE\xDD,1\n", "iso-8859-9", "ad,n\n\xC4\x9F\xC5\x9F\xC4\xB0,1\n", "object,int64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CsvReadOptions o;
    o.encoding = c.encoding;
    const auto ways = read_every_way(c.bytes, o);
    const CsvTable& t = ways.front().second;
    EXPECT_EQ(shown(t.frame), c.expected_csv);
    EXPECT_EQ(dtypes(t.frame), c.expected_dtypes);
    EXPECT_EQ(t.skipped.count, c.skipped_lines.size());
    EXPECT_EQ(t.skipped.first_lines, c.skipped_lines);
    expect_all_alike(ways);
  }
}

// A text large enough for many pieces and for the file windows to move: quoted fields with
// line breaks (so that guessed piece starts often fall inside one), escaped quotes, CRLF and
// blank lines (a run of them longer than a file window), left-out lines, missing cells, and one
// quoted field longer than a file window.
TEST(ReadersCsv, SplitReadsMatchOneThread) {
  std::string text = "id,note,amount,flag,code\n";
  for (int i = 0; i < 60000; ++i) {
    const std::string id = std::to_string(i);
    switch (i % 9) {
      case 0: text += id + ",\"two\nlines, \"\"quoted\"\"\",1.5,True,007\n"; break;
      case 1: text += id + ",plain,2,False,8\r\n"; break;
      case 2: text += "\n  \n" + id + ",\"x\",3,True,9,extra\n"; break;
      case 3: text += id + ",\"a\n\nb\n,c\",,True,\n"; break;
      case 4: text += id + ",\"" + std::string(200, 'y') + "\n" + std::string(100, 'z') + "\",4.25,False,11\n"; break;
      case 5: text += id + ",short\n"; break;
      case 6: text += id + ",\"\"\"\",NA,True,12\n"; break;
      case 7: text += id + ",\"tail\"after,5,False,13\n"; break;
      default: text += id + ",\"ok\",6,True,14\n"; break;
    }
    if (i == 30000) text += "big,\"" + std::string(5u << 20, 'w') + "\n\",7,True,15\n";
    if (i == 40000) {
      for (int k = 0; k < (3 << 20); ++k) text += " \n";
    }
  }
  CsvReadOptions o;
  o.text_columns = {"code"};
  const auto ways = read_every_way(text, o);
  const CsvTable& t = ways.front().second;
  const std::size_t left_out = 6667;  // i % 9 == 2 below 60000
  EXPECT_EQ(t.frame.num_rows(), 60000u - left_out + 1);
  EXPECT_EQ(dtypes(t.frame), "object,object,float64,object,object");
  EXPECT_EQ(t.skipped.count, left_out);
  EXPECT_EQ(t.skipped.first_lines.size(), SkippedLines::kLineNumbersKept);
  EXPECT_EQ(t.skipped.first_lines.front(), 7u);  // header, a record of two lines, one line, two blank lines
  expect_all_alike(ways);
}

TEST(ReadersCsv, MissingCellsAreNaNKindAndProbeLimitsRows) {
  CsvReadOptions o;
  o.delimiter = ',';
  o.nrows = 2;
  const Frame df = read_csv_bytes("a,b\nx,1\n,2\ny,3\nz,4\n", o).frame;
  ASSERT_EQ(df.num_rows(), 2u);
  EXPECT_EQ(df.column("a").null_kind(1), NullKind::nan);
}

TEST(ReadersCsv, TextColumnsKeepTheirTexts) {
  CsvReadOptions o;
  o.text_columns = {"code"};
  const Frame df = read_csv_bytes("code,n\n007,1\n,2\n", o).frame;
  EXPECT_EQ(df.column("code").type(), Type::string);
  EXPECT_EQ(df.column("code").str(0), "007");
  EXPECT_TRUE(df.column("code").is_null(1));
}

TEST(ReadersCsv, UnreadableInputs) {
  struct Bad {
    const char* name;
    std::string bytes;
    std::string encoding;
    std::string message_part;
  };
  const std::vector<Bad> cases = {
      {"empty", "", "utf-8", "No columns to parse from file"},
      {"blank lines only", "\n\n  \n", "utf-8", "No columns to parse from file"},
      {"open quote", "a,b\n\"never closed,1\n", "utf-8", "EOF inside string"},
      {"open quote after many lines", "a,b\n" + std::string(2000, 'x') + ",1\n1,\"open\n2,3\n", "utf-8",
       "EOF inside string"},
      {"not utf-8", "a,b\n\x80,1\n", "utf-8", "'utf-8' codec can't decode"},
      {"not utf-8 in the header", "a\xC3,b\n1,2\n", "utf-8", "'utf-8' codec can't decode"},
      {"undefined cp1254 byte", "a,b\n\x81,1\n", "cp1254", "'cp1254' codec can't decode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CsvReadOptions o;
    o.encoding = c.encoding;
    expect_all_fail(c.bytes, o, c.message_part);
  }
}

TEST(ReadersCsv, DelimiterDetection) {
  EXPECT_EQ(detect_delimiter("a;b;c\n1;2,5;3\n"), ';');
  EXPECT_EQ(detect_delimiter("a|b\n1|2\n"), '|');
  EXPECT_EQ(detect_delimiter("\"x,y\"\tb\n1\t2\n"), '\t');
  EXPECT_EQ(detect_delimiter("single\n1\n"), ',');
  EXPECT_EQ(detect_delimiter("Saat: a,Saat: b\n10:00,11:00\n"), ',');
  EXPECT_EQ(detect_delimiter("Saat: a;Saat: b\n10:00;11:00\n"), ';');
  EXPECT_EQ(detect_delimiter("a:b:c\n1:2:3\n"), ':');
}

TEST(ReadersCsv, FieldCountsForTheSeparatorSearch) {
  const auto c = csv_field_counts("\nx,\"y,z\"\n1,2\n\n1,2,3\n4\n5,6\n", ',', 3);
  EXPECT_EQ(c.header, 2u);
  EXPECT_EQ(c.records, (std::vector<std::size_t>{2, 3, 1}));
  EXPECT_THROW(csv_field_counts("  \n", ',', 3), std::runtime_error);
  EXPECT_THROW(csv_field_counts("a,b\n\"open,1\n", ',', 3), std::runtime_error);
}

TEST(ReadersCsv, Utf8Validation) {
  EXPECT_TRUE(is_valid_utf8("plain \xC5\x9F \xE2\x82\xAC \xF0\x9F\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));          // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // past U+10FFFF
  EXPECT_FALSE(is_valid_utf8("abc\xE2\x82"));       // cut short
  // A character or a bad byte at every place of a run of ASCII longer than a machine word.
  for (std::size_t at = 0; at <= 17; ++at) {
    const std::string ascii(17, 'a');
    EXPECT_TRUE(is_valid_utf8(ascii.substr(0, at) + "\xC3\xA7" + ascii.substr(at))) << at;
    EXPECT_FALSE(is_valid_utf8(ascii.substr(0, at) + "\xFF" + ascii.substr(at))) << at;
    EXPECT_FALSE(is_valid_utf8(ascii.substr(0, at) + "\xC3" + ascii.substr(at))) << at;
  }
}

// Fields of every length up to past two 64-byte scanner blocks, so that fields and records
// start and end at every place in a block: unquoted ones ended by a separator, "\n", "\r\n" or
// the end of the text, and every third record a quoted one (a separator inside), so that
// quotes also open right at a block's start. Repeated past one file window, read every way,
// so that the windows move under the scanner.
TEST(ReadersCsv, FieldEndsAtEveryLength) {
  constexpr std::size_t kLongest = 140;
  auto a_text = [](std::size_t len) { return std::string(len, 'x'); };
  auto b_text = [](std::size_t len) { return len % 3 == 0 ? std::string(kLongest - len, 'y') + ",q" : std::string(kLongest - len, 'y'); };
  std::string text = "n,a,b\n";
  std::size_t rows = 0;
  while (text.size() < (3u << 19)) {
    for (std::size_t len = 0; len <= kLongest; ++len, ++rows) {
      const std::string b = len % 3 == 0 ? "\"" + b_text(len) + "\"" : b_text(len);
      text += std::to_string(len) + "," + a_text(len) + "," + b + (len % 2 ? "\n" : "\r\n");
    }
  }
  text += "141," + std::string(33, 'z') + ",w";
  const auto ways = read_every_way(text, {});
  const CsvTable& t = ways.front().second;
  ASSERT_EQ(t.frame.num_rows(), rows + 1);
  EXPECT_EQ(dtypes(t.frame), "int64,object,object");
  const Column& n = t.frame.column("n");
  const Column& a = t.frame.column("a");
  const Column& b = t.frame.column("b");
  for (std::size_t r = 0; r < rows; ++r) {
    const std::size_t len = r % (kLongest + 1);
    ASSERT_EQ(n.ints()[r], static_cast<std::int64_t>(len)) << r;
    if (len == 0) EXPECT_TRUE(a.is_null(r)) << r;
    else ASSERT_EQ(a.str(r), a_text(len)) << r;
    if (len == kLongest) EXPECT_TRUE(b.is_null(r)) << r;
    else ASSERT_EQ(b.str(r), b_text(len)) << r;
  }
  EXPECT_EQ(a.str(rows), std::string(33, 'z'));
  EXPECT_EQ(b.str(rows), "w");
  expect_all_alike(ways);
}

}  // namespace
}  // namespace vx::frame
