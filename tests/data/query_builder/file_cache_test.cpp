// The file source cache: when it is built, reused and rebuilt, its tables and declared types,
// the CSV encoding and separator search, lines left out, and the upload path test.
#include "data/query_builder/cache_table_name.h"
#include "data/query_builder/csv_source.h"
#include "data/query_builder/file_cache.h"
#include "data/query_builder/upload_paths.h"
#include "platform/frame/readers_xlsx_fixture.h"
#include "platform/log/logger.h"
#include "platform/sql/fail_hook.h"
#include "support/log_lines.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <unistd.h>

namespace vx::query_builder {
namespace {

namespace fs = std::filesystem;
using vx::frame::testing::write_xlsx;
using vx::frame::testing::XlsxSpec;

// Lines of the application log as "LEVEL message".
class AppLog : public vx::test_support::LogLines {
 public:
  AppLog() { set_formatter(std::make_shared<const vx::log::Formatter>("%(levelname)s %(message)s")); }
};

// Each case starts with an empty log and its own directory contents. The process id in the
// directory name keeps processes running at the same time apart; cases within one process reuse
// the name, which works because TearDown removes the directory.
class FileCache : public ::testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() / ("vx_file_cache_" + std::to_string(::getpid()));
  std::vector<std::string> log;
  // Lines pile up over all calls in a case, so a check on a position in the log needs a fresh or
  // cleared vector.
  DebugLog debug = [this](const std::string& line) { log.push_back(line); };
  std::shared_ptr<AppLog> app_log = std::make_shared<AppLog>();

  void SetUp() override {
    fs::create_directories(dir);
    vx::log::root_logger().add_handler(app_log);
  }
  void TearDown() override {
    // The root logger outlives the fixture, so the handler has to come off here or later cases
    // would keep feeding this one.
    vx::log::root_logger().remove_handler(app_log);
    fs::remove_all(dir);
  }

  // Replaces a file of the same name. The stream is a temporary, closed at the end of its
  // statement, so the bytes are on disk before the path is returned. Folders in the name must
  // already exist.
  std::string write(const std::string& name, const std::string& bytes) {
    const fs::path p = dir / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  // "name TYPE, ..." of a cache table, in column order.
  static std::string schema(const std::string& cache, const std::string& table) {
    auto db = open_file_cache(cache);
    auto st = db.prepare("SELECT name, type FROM pragma_table_info(?)");
    st.bind_text(1, table);
    std::string out;
    while (st.step()) out += (out.empty() ? "" : ", ") + std::string(st.column_text(0)) + " " + std::string(st.column_text(1));
    return out;
  }
  // Rows as "typeof:value|..." lines.
  static std::string rows(const std::string& cache, const std::string& sql) {
    auto db = open_file_cache(cache);
    auto st = db.prepare(sql);
    std::string out;
    while (st.step()) {
      for (int c = 0; c < st.column_count(); ++c) {
        if (c) out += "|";
        // SQLite types belong to the value, not the column, so the prefix shows what was really
        // stored: "7" in a TEXT column prints text:7, in an INTEGER column int:7.
        switch (st.column_type(c)) {
          case vx::sql::sqlite::ColumnType::Null: out += "null"; break;
          case vx::sql::sqlite::ColumnType::Integer: out += "int:" + std::to_string(st.column_int64(c)); break;
          // Uses SQLite's own text for the number, which keeps a whole real recognisable as "1.0".
          case vx::sql::sqlite::ColumnType::Float: out += "real:" + std::string(st.column_text(c)); break;
          default: out += "text:" + std::string(st.column_text(c)); break;
        }
      }
      out += "\n";
    }
    return out;
  }
  static std::vector<std::string> tables(const std::string& cache) {
    auto db = open_file_cache(cache);
    // rowid order is the order of creation, which lets a case check the order of a workbook's
    // sheets. Views have another type and are not listed.
    auto st = db.prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid");
    std::vector<std::string> out;
    while (st.step()) out.emplace_back(st.column_text(0));
    return out;
  }
  // Sets times outright, so the freshness cases need no sleeping and do not depend on the clock
  // resolution of the file system.
  static void set_mtime(const std::string& p, fs::file_time_type t) { fs::last_write_time(p, t); }
};

// A null path, an empty path, a missing file and an existing file of another extension all answer
// nullopt without an error, and no cache file appears beside them.
TEST_F(FileCache, NothingForEmptyMissingOrOtherFiles) {
  const std::string txt = write("notes.txt", "a,b\n1,2\n");
  for (const std::optional<std::string>& p :
       {std::optional<std::string>{}, std::optional<std::string>{""},
        std::optional<std::string>{(dir / "absent.csv").string()}, std::optional<std::string>{txt}}) {
    EXPECT_EQ(ensure_file_cache(p, nullptr, debug), std::nullopt);
  }
  EXPECT_FALSE(fs::exists(txt + ".cache.db"));
  EXPECT_FALSE(fs::exists(dir / "absent.csv.cache.db"));
}

TEST_F(FileCache, CsvBuildsOneTypedTable) {
  // The extension is matched in capitals too. "10,5" keeps tutar as text, so its 7 is stored as
  // text as well; the "x" in kod does the same and saves the zeros of "001". True and False become
  // 1 and 0, and empty cells become null.
  const std::string src = write("DATA.CSV", "id;ad;tutar;aktif;kod\n1;Ayşe;10,5;True;001\n2;;;False;\n3;Ali;7;True;x\n");
  const auto cache = ensure_file_cache(src, nullptr, debug);
  ASSERT_EQ(cache, src + ".cache.db");
  EXPECT_EQ(tables(*cache), std::vector<std::string>{"DATA"});
  EXPECT_EQ(schema(*cache, "DATA"), "id INTEGER, ad TEXT, tutar TEXT, aktif INTEGER, kod TEXT");
  EXPECT_EQ(rows(*cache, "SELECT * FROM \"DATA\""),
            "int:1|text:Ayşe|text:10,5|int:1|text:001\n"
            "int:2|null|null|int:0|null\n"
            "int:3|text:Ali|text:7|int:1|text:x\n");
  EXPECT_EQ(log.front(), "DEBUG: Starting CSV read for: " + src);
  EXPECT_EQ(log.at(1), "DEBUG: CSV read successful - delimiter: ';', encoding: utf-8, columns: 5");
  EXPECT_EQ(log.at(2), "DEBUG: Column names: ['id', 'ad', 'tutar', 'aktif', 'kod']...");
  // The counts cover the five columns: id is int64, aktif is bool, and ad, tutar and kod are
  // object.
  EXPECT_EQ(log.back(), "DEBUG: Final CSV loaded - shape: (3, 5), dtypes: {'int64': 1, 'object': 3, 'bool': 1}");
}

TEST_F(FileCache, ReuseWhileNewerRebuildWhenStaleOrTyped) {
  const std::string src = write("s.csv", "Amount,Code\n1,007\n2,010\n");
  const std::string cache = src + ".cache.db";
  const auto t0 = fs::last_write_time(src);

  // Newer than the source: returned untouched, not even opened.
  std::ofstream(cache) << "not a database";
  // The ten seconds put the cache clearly after its source. Its content is deliberately no
  // database, so opening or rebuilding it would show.
  set_mtime(cache, t0 + std::chrono::seconds(10));
  EXPECT_EQ(ensure_file_cache(src, nullptr, debug), cache);
  // An empty type map counts as no map and forces nothing.
  EXPECT_EQ(ensure_file_cache(src, Json::object(), debug), cache);
  // 14 is the length of "not a database": the file was not rewritten.
  EXPECT_EQ(fs::file_size(cache), 14u);

  // Equal times count as stale.
  set_mtime(cache, t0);
  EXPECT_EQ(ensure_file_cache(src, nullptr, debug), cache);
  // Without a declared type "007" is read as a number, so Code becomes INTEGER and its leading
  // zeros are lost.
  EXPECT_EQ(schema(cache, "s"), "Amount INTEGER, Code INTEGER");

  // A type map forces a rebuild; only exact type words apply; TEXT keeps the texts as read.
  set_mtime(cache, t0 + std::chrono::seconds(10));
  // "Nope" names no column of the file and is passed over without an error.
  const Json map = {{"Amount", "REAL"}, {"Code", "TEXT"}, {"Nope", "INTEGER"}};
  EXPECT_EQ(ensure_file_cache(src, map, debug), cache);
  EXPECT_EQ(schema(cache, "s"), "Amount REAL, Code TEXT");
  // Code gives 007, not 7: the text comes from the file, not from an integer turned back into
  // text.
  EXPECT_EQ(rows(cache, "SELECT * FROM s"), "real:1.0|text:007\nreal:2.0|text:010\n");

  // "integer" in lower case and VARCHAR are not among the accepted words, so both columns fall
  // back to the inferred type. DATETIME below is treated the same way.
  const Json odd = {{"Amount", "integer"}, {"Code", "VARCHAR"}};
  ensure_file_cache(src, odd, debug);
  EXPECT_EQ(schema(cache, "s"), "Amount INTEGER, Code INTEGER");
  ensure_file_cache(src, Json{{"Code", "DATETIME"}, {"Amount", "INTEGER"}}, debug);
  EXPECT_EQ(schema(cache, "s"), "Amount INTEGER, Code INTEGER");
}

TEST_F(FileCache, FailedBuildLeavesNoCache) {
  // A file with one column offers no separator, so neither the fixed list nor the detection after
  // it succeeds.
  const std::string single = write("one.csv", "only\n1\n2\n");
  try {
    ensure_file_cache(single, nullptr, debug);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Okunabilir bir CSV formatı bulunamadı.");
  }
  EXPECT_FALSE(fs::exists(single + ".cache.db"));
  EXPECT_NE(std::find(log.begin(), log.end(), "DEBUG: Specific delimiters failed, trying auto-detection..."), log.end());

  // A current cache goes too when a forced rebuild fails (here: a map that is no record).
  const std::string src = write("ok.csv", "a,b\n1,2\n");
  const auto cache = ensure_file_cache(src, nullptr, debug);
  ASSERT_TRUE(cache && fs::exists(*cache));
  // The array is not empty, so it counts as a type map and starts a rebuild, which then fails. The
  // good cache from the lines above is removed with it; a ColumnValueError, by contrast, leaves
  // the existing cache in place.
  EXPECT_THROW(ensure_file_cache(src, Json::array({"a"}), debug), std::runtime_error);
  EXPECT_FALSE(fs::exists(*cache));
  for (const auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path().string().find(".tmp-"), std::string::npos);

  // A build that dies while its rows are written (its commit here) leaves no cache either; the
  // next request builds it whole.
  const std::string big = write("big.csv", [] {
    std::string text = "n,t\n";
    for (int i = 0; i < 5000; ++i) text += std::to_string(i) + ",x" + std::to_string(i) + "\n";
    return text;
  }());
  // The hook sees the text of a statement and makes it fail by returning true. It matches COMMIT
  // exactly, so the rows have been written before the build breaks.
  vx::sql::set_fail_hook([](std::string_view sql) { return sql == "COMMIT"; });
  EXPECT_ANY_THROW(ensure_file_cache(big, nullptr, debug));
  // The hook is global; left in place, it would fail the rebuild below and later cases too.
  vx::sql::set_fail_hook({});
  EXPECT_FALSE(fs::exists(big + ".cache.db"));
  for (const auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path().string().find(".tmp-"), std::string::npos);
  ASSERT_EQ(ensure_file_cache(big, nullptr, debug), big + ".cache.db");
  // 0 to 4999 add up to 4999 * 5000 / 2 = 12497500. MAX(t) compares text, so "x999" ranks above
  // "x4999".
  EXPECT_EQ(rows(big + ".cache.db", "SELECT COUNT(*), SUM(n), MAX(t) FROM big"), "int:5000|int:12497500|text:x999\n");
}

// A large table is written in parts side by side (on machines with the cores for it) and put
// together in the cache: every row once, in the file's order, with its types; a part that fails
// to go in fails the build, and neither the cache nor any part file is left.
TEST_F(FileCache, ALargeTableKeepsTheFilesRowOrderAndFailsWhole) {
  constexpr int kRows = 300000;
  const std::string src = write("large.csv", [] {
    // Each seventh amount is empty, starting with row 0, which puts nulls throughout the table:
    // 299999 / 7 + 1 = 42858 of them, the count expected below.
    std::string text = "n,amount,label\n";
    for (int i = 0; i < kRows; ++i)
      text += std::to_string(i) + "," + (i % 7 == 0 ? std::string() : std::to_string(i) + ".5") + ",r" +
              std::to_string(i % 1000) + "\n";
    return text;
  }());
  const auto cache = ensure_file_cache(src, nullptr, debug);
  ASSERT_TRUE(cache);
  EXPECT_EQ(schema(*cache, "large"), "n INTEGER, amount REAL, label TEXT");
  // rowid starts at 1 and n at 0, so n = rowid - 1 holds when the rows lie in file order without
  // gaps. Each SUM of a comparison counts the rows that break its rule, hence the zeros. n + 0.5
  // is exact in binary, so the amounts can be compared without a tolerance.
  EXPECT_EQ(rows(*cache, "SELECT COUNT(*), MIN(rowid), MAX(rowid), SUM(amount IS NULL), "
                         "SUM(n <> rowid - 1), SUM(label <> 'r' || (n % 1000)), "
                         "SUM(amount IS NOT NULL AND amount <> n + 0.5) FROM large"),
            "int:300000|int:1|int:300000|int:42858|int:0|int:0|int:0\n");
  // A row from the middle of the table, with n = 150000; 150000 % 7 is 4, so its amount is not
  // null. The outer "text:" comes from the helper, since typeof() itself returns text.
  EXPECT_EQ(rows(*cache, "SELECT typeof(n), typeof(amount), typeof(label) FROM large WHERE rowid = 150001"),
            "text:integer|text:real|text:text\n");
  // Looks for both kinds of working file: the unfinished cache (".tmp-") and the parts (".part").
  auto leftovers = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir))
      n += e.path().string().find(".tmp-") != std::string::npos || e.path().string().find(".part") != std::string::npos;
    return n;
  };
  EXPECT_EQ(leftovers(), 0);

  // hardware_concurrency() may also return 0 when the count is unknown, which skips the rest as
  // well. The checks above have run by then.
  if (std::thread::hardware_concurrency() < 4) GTEST_SKIP() << "the table is written in one part on this machine";
  // Matches by prefix, so it hits the statements that put rows into the main database, whatever
  // table name follows.
  vx::sql::set_fail_hook([](std::string_view sql) { return sql.rfind("INSERT INTO main.", 0) == 0; });
  // The cache is current at this point; the type map is what makes the build run again.
  EXPECT_ANY_THROW(ensure_file_cache(src, Json{{"amount", "REAL"}}, debug));
  vx::sql::set_fail_hook({});
  EXPECT_FALSE(fs::exists(*cache));
  EXPECT_EQ(leftovers(), 0);
}

TEST_F(FileCache, CsvEncodingSearch) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected_first_cell;
    std::string encoding_line;
  };
  // The lone byte 0x80 is invalid in UTF-8 but is the euro sign in cp1254. Twenty good rows come
  // before it, so a look at the start of the file accepts UTF-8 and the full read has to fall
  // back.
  std::string late_invalid = "ad,n\n";
  for (int i = 0; i < 20; ++i) late_invalid += "x,1\n";
  late_invalid += "\x80,2\n";
  // In the second case 0x80, 0x93, 0xFE and 0x94 are €, “, ş and ” in cp1254. The log writes the
  // tab as a backslash and a "t", hence the doubled backslash. The pipe is found by detection,
  // after the fixed separators have failed.
  const std::vector<Case> cases = {
      {"utf-8", "ad,n\nçağrı,1\n", "çağrı", "delimiter: ',', encoding: utf-8"},
      {"cp1254 with euro and quotes", "ad\tn\n\x80 \x93\xFE\x94\t1\n", "€ “ş”", "delimiter: '\\t', encoding: cp1254"},
      {"invalid byte past the probe", late_invalid, "x", "delimiter: ',', encoding: cp1254"},
      {"pipe needs detection", "a|b\nq|2\n", "q", "auto-detection successful - encoding: utf-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, a line logged for an earlier case could satisfy the search below.
    log.clear();
    // The cases can share one file name because read_csv_source is called directly here, with no
    // cache in between.
    const std::string p = write("enc.csv", c.bytes);
    const auto df = read_csv_source(p, {}, debug).frame;
    EXPECT_EQ(std::string(df.column_at(0).str(0)), c.expected_first_cell);
    bool found = false;
    for (const auto& l : log) found |= l.find(c.encoding_line) != std::string::npos;
    EXPECT_TRUE(found) << c.encoding_line;
  }
}

// Files from real exports, through the reader on its own, the upload path and the cache build:
// the same columns each way, and lines left out are counted, numbered and logged.
TEST_F(FileCache, RealExportsReadTheSameEveryWay) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string table;
    std::string schema;
    std::string rows;
    // The default lets cases without skipped lines leave this field out.
    std::vector<std::size_t> skipped_lines = {};
  };
  // In the stock file a trailing tab makes four fields under a three-field header, so those lines
  // go and A2, A4 and A7 stay. In the semicolon file a comma split would give two fields on both
  // lines, so equal field counts alone do not settle the separator. The second "a" becomes "a.2"
  // because the file already has its own "a.1"; the empty name takes its zero-based position. Both
  // account numbers exceed a signed 64-bit integer and stay text, and the gap in tutar makes it
  // REAL.
  const std::vector<Case> cases = {
      {"tab-separated stock file, six rows with an extra trailing field",
       "Kod\tÜrün\tStok\nA1\tÇay\t10\t\nA2\tKahve\t5\nA3\tŞeker\t7\t\nA4\tUn\t3\nA5\tTuz\t1\t\n"
       "A6\tSu\t9\t\nA7\tPirinç\t2\nA8\tMakarna\t4\t\nA9\tYağ\t6\t\n",
       "stok", "Kod TEXT, Ürün TEXT, Stok INTEGER", "text:A2|text:Kahve|int:5\ntext:A4|text:Un|int:3\ntext:A7|text:Pirinç|int:2\n",
       {2, 4, 6, 7, 9, 10}},
      {"semicolon file whose header holds a comma", "Ürün;Fiyat (TL, KDV dahil);Adet\nÇay;12,50;3\n", "fiyat",
       "Ürün TEXT, Fiyat (TL, KDV dahil) TEXT, Adet INTEGER", "text:Çay|text:12,50|int:3\n"},
      {"tab file whose header holds a comma", "Ad\tAçıklama (kısa, uzun)\tTutar\nx\ty\t1\nz\tw\t2\n", "aciklama",
       "Ad TEXT, Açıklama (kısa, uzun) TEXT, Tutar INTEGER", "text:x|text:y|int:1\ntext:z|text:w|int:2\n"},
      {"times of day", "Saat: başlangıç,Saat: bitiş\n10:00,11:00\n", "saat", "Saat: başlangıç TEXT, Saat: bitiş TEXT",
       "text:10:00|text:11:00\n"},
      {"repeated and empty header names", "a,a,,a.1,a\n1,2,3,4,5\n", "adlar",
       "a INTEGER, a.2 INTEGER, Unnamed: 2 INTEGER, a.1 INTEGER, a.3 INTEGER", "int:1|int:2|int:3|int:4|int:5\n"},
      {"account numbers past 64 bits", "hesap,tutar\n99999999999999999999,10\n12345678901234567890,\n", "hesap",
       "hesap TEXT, tutar REAL", "text:99999999999999999999|real:10.0\ntext:12345678901234567890|null\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string src = write(c.table + ".csv", c.bytes);
    // Read by the platform's reader alone, as the yardstick for columns, separator and skipped
    // lines.
    const auto plain = vx::frame::read_csv(src);
    const CsvSourceRead upload = read_csv_source(src, {}, debug);
    EXPECT_EQ(upload.frame.columns(), plain.frame.columns());
    EXPECT_EQ(upload.delimiter, plain.delimiter);
    EXPECT_EQ(upload.skipped.first_lines, c.skipped_lines);
    EXPECT_EQ(plain.skipped.first_lines, c.skipped_lines);

    // The application log keeps growing over the loop, so each case compares with the count it
    // started from.
    const std::size_t warnings_before = app_log->lines().size();
    const auto built = ensure_file_cache_result(src, nullptr, debug);
    ASSERT_TRUE(built);
    EXPECT_TRUE(built->built);
    EXPECT_EQ(built->skipped.count, c.skipped_lines.size());
    EXPECT_EQ(built->skipped.first_lines, c.skipped_lines);
    EXPECT_EQ(schema(built->path, c.table), c.schema);
    // The table name goes in unquoted, so a new case needs one that is a plain SQL identifier.
    EXPECT_EQ(rows(built->path, "SELECT * FROM " + c.table), c.rows);
    const auto lines = app_log->lines();
    if (c.skipped_lines.empty()) {
      EXPECT_EQ(lines.size(), warnings_before);
    } else {
      ASSERT_EQ(lines.size(), warnings_before + 1);
      // The count, the table and the line numbers are fixed to the stock file; another case with
      // skipped lines would need its own expected text.
      EXPECT_EQ(lines.back(), "WARNING [FileCache] " + src +
                                  ": 6 line(s) with more fields than the header left out of table stok "
                                  "(lines 2, 4, 6, 7, 9, 10)");
    }
    // A current cache is used as it is: nothing read, nothing to report.
    const auto reused = ensure_file_cache_result(src, nullptr, debug);
    ASSERT_TRUE(reused);
    EXPECT_FALSE(reused->built);
    // The count belongs to the build, not to the cache: on reuse it is 0 even for the stock file,
    // whose table lacks six lines.
    EXPECT_EQ(reused->skipped.count, 0u);
  }
}

TEST_F(FileCache, WorkbookTablesAndTypeMapOnlyForOneSheet) {
  XlsxSpec spec;
  // Cells with t="s" hold an index into this list: 0 and 1 are the headers "Code" and "Tarih".
  spec.shared_strings = {"Code", "Tarih", "A1", "x"};
  // 45306.5 is an Excel day number: day 45306 is 2024-01-15 and the half is noon. With the style
  // s="2" the cell is read as a date, not as a number.
  const std::string sheet = R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>)"
                            R"(<row r="2"><c r="A2"><v>7</v></c><c r="B2" s="2"><v>45306.5</v></c></row>)";
  spec.sheets = {{"Q1 Sales", sheet, ""}};
  const std::string one = (dir / "one.xlsx").string();
  write_xlsx(one, spec);
  const Json map = {{"Code", "TEXT"}};
  ASSERT_TRUE(ensure_file_cache(one, map, debug));
  EXPECT_EQ(schema(one + ".cache.db", "Q1_Sales"), "Code TEXT, Tarih TIMESTAMP");
  // The 7 is a number cell, stored as text because the map applies to a workbook with one sheet.
  EXPECT_EQ(rows(one + ".cache.db", "SELECT * FROM Q1_Sales"), "text:7|text:2024-01-15 12:00:00\n");

  // "Q1 Sales" and "Q1-Sales" lead to the same name, so the second gets "_2". SQLite table names
  // ignore case, so "q1_sales" collides too and gets "_3". The empty sheet gives no table, and a
  // leading digit gets "t_" in front.
  spec.sheets = {{"Q1 Sales", sheet, ""}, {"Q1-Sales", sheet, ""}, {"Boş", "", ""}, {"9 Months", sheet, ""},
                 {"Müşteri listesi", sheet, ""}, {"q1_sales", sheet, ""}};
  const std::string many = (dir / "many.xlsx").string();
  write_xlsx(many, spec);
  ASSERT_TRUE(ensure_file_cache(many, map, debug));
  EXPECT_EQ(tables(many + ".cache.db"),
            (std::vector<std::string>{"Q1_Sales", "Q1_Sales_2", "t_9_Months", "Musteri_listesi", "q1_sales_3"}));
  // Code is INTEGER although the map says TEXT: with several sheets the map is not applied.
  EXPECT_EQ(schema(many + ".cache.db", "Q1_Sales_2"), "Code INTEGER, Tarih TIMESTAMP");
  // A query saved against the name earlier versions gave a sheet still reads it (a view, not
  // listed as a table).
  EXPECT_EQ(rows(many + ".cache.db", "SELECT Code FROM M__teri_listesi"), "int:7\n");
}

// A 32-character prefix and its underscore are cut from the file name, while later underscores
// stay, as in "a_b". With 31 characters nothing is cut.
TEST_F(FileCache, TableNames) {
  const std::string prefix32(32, 'a');
  EXPECT_EQ(cache_table_name(csv_table_start("/u/" + prefix32 + "_sales report.csv")), "sales_report");
  EXPECT_EQ(cache_table_name(csv_table_start("/u/" + prefix32 + "_a_b.csv")), "a_b");
  EXPECT_EQ(cache_table_name(csv_table_start("/u/" + std::string(31, 'a') + "_x.csv")), std::string(31, 'a') + "_x");
  // Letters fold to ASCII first (Turkish and other Latin ones); characters without a letter's
  // ASCII form become one "_" each.
  const std::pair<const char*, const char*> names[] = {
      {"1. Çeyrek", "t_1__Ceyrek"},        {"Q1 Sales", "Q1_Sales"},       {"Satışlar", "Satislar"},
      {"İŞ ĞÜÖ ıi", "IS_GUO_ii"},          {"Ñandú Ärger", "Nandu_Arger"}, {"Ünlü € Продажи", "Unlu__________"},
      {"café", "cafe"},
  };
  // Replacement goes by character, not by byte: in "Ünlü € Продажи" the two spaces, the three-byte
  // € and the seven Cyrillic letters give ten underscores. "1. Çeyrek" starts with a digit, so it
  // gets "t_".
  for (const auto& [sheet, table] : names) EXPECT_EQ(cache_table_name(sheet), table) << sheet;
}

TEST_F(FileCache, QueriesOpenTheCacheReadOnly) {
  const std::string src = write("r.csv", "a,b\n1,2\n");
  const auto cache = ensure_file_cache(src, nullptr, debug);
  auto db = open_file_cache(*cache);
  EXPECT_THROW(db.exec("DELETE FROM r"), std::exception);
  // SQLite can create a missing file on opening. This open has to fail instead, or a wrong path
  // would leave an empty database that passes for a cache.
  EXPECT_THROW(open_file_cache((dir / "none.cache.db").string()), std::exception);
  EXPECT_FALSE(fs::exists(dir / "none.cache.db"));
}

TEST_F(FileCache, UploadPathsStayInsideTheUploadFolders) {
  // The folders come first because write() does not create them.
  fs::create_directories(dir / "DataSet" / "uploads");
  fs::create_directories(dir / "uploads");
  const std::string inside = write("DataSet/uploads/a.csv", "x");
  const std::string legacy = write("uploads/b.csv", "x");
  const std::string outside = write("c.csv", "x");
  // The link lies inside an accepted folder but leads out of it, so the path has to be resolved
  // before its location is judged.
  fs::create_symlink(outside, dir / "uploads" / "link.csv");
  // The answer is the resolved path. The expected value is resolved too, since the temporary
  // directory may itself be reached through a link.
  EXPECT_EQ(resolve_upload_path(inside, dir), fs::canonical(inside));
  EXPECT_EQ(resolve_upload_path(legacy, dir), fs::canonical(legacy));
  EXPECT_EQ(resolve_upload_path(outside, dir), std::nullopt);
  EXPECT_EQ(resolve_upload_path((dir / "uploads" / "link.csv").string(), dir), std::nullopt);
  // As plain text this path starts with the upload folder; resolving ".." takes it out.
  EXPECT_EQ(resolve_upload_path((dir / "uploads" / ".." / "c.csv").string(), dir), std::nullopt);
  // An upload folder itself is refused, as it is not a file within one.
  EXPECT_EQ(resolve_upload_path((dir / "uploads").string(), dir), std::nullopt);
}

}  // namespace
}  // namespace vx::query_builder

namespace vx::query_builder {
namespace {

// A Windows-1254 export with decimal commas: the columns typed REAL are stored as numbers; a
// value that is no number fails the build naming column, line and value, and the cache there
// stays as it was.
TEST_F(FileCache, ColumnsTypedRealStoreTurkishNumbersOrFailNamingTheValue) {
  // "Şehir" and "İzmir" in Windows-1254 bytes.
  const std::string sehir = "\xDE" "ehir", izmir = "\xDD" "zmir";
  // The first literal above is split after "\xDE" because the "e" that follows is a hex digit and
  // would join the escape. In the body a dot groups thousands and a comma marks decimals: "1.234"
  // is 1234 and "1.000,5" is 1000.5.
  const std::string body = sehir + ";Tutar;Birim Fiyat;Kod\n" + izmir + ";68.044,86;140,01;007\nAnkara;1.234;2,5;010\n" +
                           izmir + ";-3;1.000,5;011\n";
  const std::string src = write("satislar_cp1254.csv", body);
  const Json types = {{"Tutar", "REAL"}, {"Birim Fiyat", "REAL"}, {"Kod", "TEXT"}};
  const auto cache = ensure_file_cache(src, types, debug);
  ASSERT_TRUE(cache);
  EXPECT_EQ(schema(*cache, "satislar_cp1254"), "Şehir TEXT, Tutar REAL, Birim Fiyat REAL, Kod TEXT");
  EXPECT_EQ(rows(*cache, "SELECT * FROM satislar_cp1254"),
            "text:İzmir|real:68044.86|real:140.01|text:007\n"
            "text:Ankara|real:1234.0|real:2.5|text:010\n"
            "text:İzmir|real:-3.0|real:1000.5|text:011\n");
  // Kept for comparison with the table after the failed build below.
  const std::string built = rows(*cache, "SELECT * FROM satislar_cp1254");

  // Line 6 holds "12,34,5"; the line before it, with more fields than the header, is counted.
  const std::string bad = write("satislar_cp1254.csv", body + "Ankara;5;1;2;fazla\nAnkara;12,34,5;1,5;012\n");
  try {
    ensure_file_cache(bad, types, debug);
    ADD_FAILURE() << "no error";
  } catch (const ColumnValueError& e) {
    EXPECT_EQ(e.column(), "Tutar");
    // The bad value is in the fourth row kept, where row + 2 would give 5; the skipped line has to
    // be counted to reach 6.
    EXPECT_EQ(e.line(), 6u);
    EXPECT_EQ(e.value(), "12,34,5");
    EXPECT_STREQ(e.what(), "Column 'Tutar', line 6: '12,34,5' is not a number");
  }
  // The source has been overwritten, yet the table from its former content still answers: a value
  // that does not fit its type does not cost the existing cache.
  ASSERT_TRUE(fs::exists(*cache));
  EXPECT_EQ(rows(*cache, "SELECT * FROM satislar_cp1254"), built) << "nothing stored";
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_EQ(entry.path().string().find(".tmp-"), std::string::npos) << entry.path();

  // Left untyped, the texts stay texts, as read.
  ensure_file_cache(write("plain.csv", body), nullptr, debug);
  // Kod shows the cost of leaving types out: 007, 010 and 011 are inferred as integers and lose
  // their zeros.
  EXPECT_EQ(schema((dir / "plain.csv.cache.db").string(), "plain"), "Şehir TEXT, Tutar TEXT, Birim Fiyat TEXT, Kod INTEGER");
}

}  // namespace
}  // namespace vx::query_builder

namespace vx::query_builder {
namespace {

// A workbook's amounts typed as text cells ("68.044,86") beside number cells: REAL stores them
// all as numbers; a text that is none names its worksheet row.
TEST_F(FileCache, WorkbookColumnsTypedRealStoreTextNumbers) {
  XlsxSpec spec;
  spec.shared_strings = {"Şehir", "Tutar", "İzmir", "68.044,86", "12,34,5"};
  // The argument is the shared string index for cell B4: "3" picks "68.044,86" and "4" picks
  // "12,34,5". B3 is a true number cell, so the column mixes both kinds.
  auto sheet = [](const char* third) {
    return std::string(R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>)"
                       R"(<row r="2"><c r="A2" t="s"><v>2</v></c><c r="B2" t="s"><v>3</v></c></row>)"
                       R"(<row r="3"><c r="A3" t="s"><v>2</v></c><c r="B3"><v>140.5</v></c></row>)"
                       R"(<row r="4"><c r="A4" t="s"><v>2</v></c><c r="B4" t="s"><v>)") + third + "</v></c></row>";
  };
  spec.sheets = {{"Sales", sheet("3"), ""}};
  const std::string book = (dir / "tutar.xlsx").string();
  write_xlsx(book, spec);
  const Json types = {{"Tutar", "REAL"}};
  ASSERT_TRUE(ensure_file_cache(book, types, debug));
  EXPECT_EQ(rows(book + ".cache.db", "SELECT Tutar FROM Sales"), "real:68044.86\nreal:140.5\nreal:68044.86\n");

  spec.sheets = {{"Sales", sheet("4"), ""}};
  // A new file name, so there is no earlier cache that could stay behind and the failed build must
  // leave none.
  const std::string bad = (dir / "bozuk.xlsx").string();
  write_xlsx(bad, spec);
  try {
    ensure_file_cache(bad, types, debug);
    ADD_FAILURE() << "no error";
  } catch (const ColumnValueError& e) {
    // The bad cell is B4, so the line is the worksheet's own row number, header included.
    EXPECT_EQ(e.line(), 4u);
    EXPECT_EQ(e.value(), "12,34,5");
  }
  EXPECT_FALSE(fs::exists(bad + ".cache.db"));
}

}  // namespace
}  // namespace vx::query_builder

#include "data/query_builder/source_frames.h"
#include "platform/sql/sqlite_client.h"
#include "platform/frame/text_form.h"

namespace vx::query_builder {
namespace {

// A Turkish export's dates ("28.11.2023", "28/11/2023 10:30") typed DATE or TIMESTAMP are
// stored as dates and read back from the source as date-times; a value that is no date stops
// the build, naming its line, and leaves the cache there as it was.
TEST_F(FileCache, ColumnsTypedDateStoreDatesAndReadBackAsDateTimes) {
  // The third data row has neither date nor time, to follow empty cells through storing and
  // reading back.
  const std::string body = "Tarih;Saat;Tutar\n28.11.2023;28/11/2023 10:30;1\n02.01.2024;2024-01-02 08:00:00;2\n;;3\n";
  const std::string src = write("hareket.csv", body);
  const Json types = {{"Tarih", "DATE"}, {"Saat", "TIMESTAMP"}};
  const auto cache = ensure_file_cache(src, types, debug);
  ASSERT_TRUE(cache);
  EXPECT_EQ(schema(*cache, "hareket"), "Tarih DATE, Saat TIMESTAMP, Tutar INTEGER");
  // The DATE column is stored with a midnight time too; its declared type is what marks it as a
  // plain day.
  EXPECT_EQ(rows(*cache, "SELECT Tarih, Saat FROM hareket"),
            "text:2023-11-28 00:00:00|text:2023-11-28 10:30:00\ntext:2024-01-02 00:00:00|text:2024-01-02 08:00:00\n"
            "null|null\n");

  // As the excel source opens its cache.
  auto conn = vx::sql::client::sqlite_connection(open_file_cache(*cache), {.declared_dates = true});
  conn->execute("SELECT * FROM hareket");
  const vx::frame::Frame df = read_frame(*conn, 100);
  // SQLite has no storage class for dates and the values are stored as text. The date-time type
  // comes back through the declared column types, which the connection was asked to honour.
  ASSERT_EQ(df.column("Tarih").type(), vx::frame::Type::datetime);
  ASSERT_EQ(df.column("Saat").type(), vx::frame::Type::datetime);
  const vx::frame::CellText tarih(df.column("Tarih")), saat(df.column("Saat"));
  // Stored with 00:00:00, but shown as the day alone, since midnight is not printed.
  EXPECT_EQ(tarih(1), "2024-01-02");
  EXPECT_EQ(saat(0), "2023-11-28 10:30:00");
  EXPECT_TRUE(df.column("Tarih").is_null(2));
  conn->close();

  const std::string built = rows(*cache, "SELECT * FROM hareket");
  const std::string bad = write("hareket.csv", body + "31.02.2024;;4\n");
  try {
    ensure_file_cache(bad, types, debug);
    ADD_FAILURE() << "no error";
  } catch (const ColumnValueError& e) {
    EXPECT_EQ(e.column(), "Tarih");
    EXPECT_EQ(e.line(), 5u);
    EXPECT_EQ(e.value(), "31.02.2024");
    EXPECT_EQ(e.type(), "DATE");
  }
  EXPECT_EQ(rows(*cache, "SELECT * FROM hareket"), built) << "nothing stored";

  // Numbers are no dates: "20231128" typed DATE fails as well.
  try {
    ensure_file_cache(write("kod.csv", "Kod;Ad\n20231128;a\n"), Json{{"Kod", "DATE"}}, debug);
    ADD_FAILURE() << "no error";
  } catch (const ColumnValueError& e) {
    EXPECT_EQ(e.line(), 2u);
    EXPECT_EQ(e.value(), "20231128");
  }

  // Left untyped, the dates stay texts, as read.
  ensure_file_cache(write("duz.csv", body), nullptr, debug);
  // Without declared types even a column of good dates is stored as TEXT; dates are not inferred
  // from a CSV file.
  EXPECT_EQ(schema((dir / "duz.csv.cache.db").string(), "duz"), "Tarih TEXT, Saat TEXT, Tutar INTEGER");
}

}  // namespace
}  // namespace vx::query_builder
