// CSV reader: separators, encodings, quoting, ragged lines, header names and column types.
#include "platform/frame/csv.h"
#include "platform/frame/csv_reader.h"
#include "platform/frame/encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx::frame {
namespace {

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

struct Case {
  const char* name;
  std::string bytes;
  std::string encoding;
  std::string expected_csv;
  std::string expected_dtypes;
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
       "int64,int64,float64"},
      {"duplicate and empty headers", "a,a,,a.1,a\n1,2,3,4,5\n", "utf-8",
       "a,a.1,Unnamed: 2,a.1.1,a.2\n1,2,3,4,5\n", "int64,int64,int64,int64,int64"},
      {"missing texts and booleans", "n,b,s,m\nNA,True,x,1\n1,False,NULL,\n#N/A,TRUE,n/a,3\n", "utf-8",
       "n,b,s,m\n,True,x,1.0\n1.0,False,,\n,True,,3.0\n", "float64,bool,object,float64"},
      {"boolean with a gap", "k,v\nTrue,1\n,2\n", "utf-8", "k,v\nTrue,1\n,2\n", "object,int64"},
      {"numbers in text forms", "a,b,c\n 7 ,1e3,-0.5\n+8,.5,x\n", "utf-8", "a,b,c\n7,1000.0,-0.5\n8,0.5,x\n",
       "int64,float64,object"},
      {"leading zeros become numbers", "code,x\n007,1\n010,2\n", "utf-8", "code,x\n7,1\n10,2\n", "int64,int64"},
      {"only a header", "a,b\n", "utf-8", "a,b\n", "object,object"},
      {"cp1254", "ad,fiyat\n\x80 \x93t\xFDrnak\x94 \xF0 \xFE \xDD,5\n", "cp1254",
       "ad,fiyat\n\xE2\x82\xAC \xE2\x80\x9Ct\xC4\xB1rnak\xE2\x80\x9D \xC4\x9F \xC5\x9F \xC4\xB0,5\n", "object,int64"},
      {"iso-8859-9", "ad,n\n\xF0\xFE\xDD,1\n", "iso-8859-9", "ad,n\n\xC4\x9F\xC5\x9F\xC4\xB0,1\n", "object,int64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CsvReadOptions o;
    o.encoding = c.encoding;
    const Frame df = read_csv_bytes(c.bytes, o);
    EXPECT_EQ(shown(df), c.expected_csv);
    EXPECT_EQ(dtypes(df), c.expected_dtypes);
  }
}

TEST(ReadersCsv, MissingCellsAreNaNKindAndProbeLimitsRows) {
  CsvReadOptions o;
  o.delimiter = ',';
  o.nrows = 2;
  const Frame df = read_csv_bytes("a,b\nx,1\n,2\ny,3\nz,4\n", o);
  ASSERT_EQ(df.num_rows(), 2u);
  EXPECT_EQ(df.column("a").null_kind(1), NullKind::nan);
}

TEST(ReadersCsv, TextColumnsKeepTheirTexts) {
  CsvReadOptions o;
  o.text_columns = {"code"};
  const Frame df = read_csv_bytes("code,n\n007,1\n,2\n", o);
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
      {"not utf-8", "a,b\n\x80,1\n", "utf-8", "'utf-8' codec can't decode"},
      {"undefined cp1254 byte", "a,b\n\x81,1\n", "cp1254", "'cp1254' codec can't decode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CsvReadOptions o;
    o.encoding = c.encoding;
    try {
      read_csv_bytes(c.bytes, o);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
    }
  }
}

TEST(ReadersCsv, DelimiterDetection) {
  EXPECT_EQ(detect_delimiter("a;b;c\n1;2,5;3\n"), ';');
  EXPECT_EQ(detect_delimiter("a|b\n1|2\n"), '|');
  EXPECT_EQ(detect_delimiter("\"x,y\"\tb\n1\t2\n"), '\t');
  EXPECT_EQ(detect_delimiter("single\n1\n"), ',');
}

TEST(ReadersCsv, Utf8Validation) {
  EXPECT_TRUE(is_valid_utf8("plain \xC5\x9F \xE2\x82\xAC \xF0\x9F\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));          // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // past U+10FFFF
  EXPECT_FALSE(is_valid_utf8("abc\xE2\x82"));       // cut short
}

}  // namespace
}  // namespace vx::frame
