// The file providers' tests: what an SQLite file, a workbook or a CSV file answers, the
// encodings a CSV file is tried with, and paths outside the upload folders, which are not there.
#include "data/sources/providers/file_providers.h"

#include "app/foundation/languages.h"
#include "platform/os/files.h"
#include "platform/sql/sqlite_database.h"
#include "support/fixture_files.h"
#include "support/foundation_env.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <xlsxwriter.h>

#include <filesystem>

namespace vx::sources::providers {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs the SQLite and the workbook/CSV connection tests on real files written into the upload
// folder of the test environment. Each fixture test starts with that folder empty, creates its
// files through the helpers, passes the returned path as "database" and compares the JSON answer.
// Files placed in the environment's base folder, above the uploads, serve to show that existing
// files elsewhere are answered as missing. The closing test covers the extension rule by itself,
// without any file.
vx::testing::FoundationEnvironment* const g_env = vx::testing::foundation_environment();

std::string tr_text(const char* key) { return foundation::get_translator(std::string("tr"))(key).get<std::string>(); }

// Each test gets an empty upload folder, so a file left by an earlier test cannot make a "missing"
// case pass or fail by accident.
class FileProviders : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    // The error_code overload reports a failure in ec instead of throwing. create_directories has
    // no such argument, so it throws if the folder cannot be made, and the test fails here.
    fs::remove_all(uploads(), ec);
    fs::create_directories(uploads());
  }
  static fs::path uploads() { return g_env->base() / "DataSet" / "uploads"; }
  // Writes the bytes as given and returns the full path, ready to be used as the "database"
  // parameter.
  static std::string upload(const std::string& name, const std::string& bytes) {
    const fs::path p = uploads() / name;
    vx::test_support::write_file(p, bytes);
    return p.string();
  }
  // Creates one sheet per name, in the given order, each with "a" in its first cell. The file is
  // complete only after workbook_close, which also frees wb, so nothing may use wb after it.
  static std::string workbook(const std::string& name, const std::vector<std::string>& sheets) {
    const std::string path = (uploads() / name).string();
    lxw_workbook* wb = workbook_new(path.c_str());
    for (const std::string& s : sheets) worksheet_write_string(workbook_add_worksheet(wb, s.c_str()), 0, 0, "a", nullptr);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a string.
    EXPECT_EQ(workbook_close(wb), LXW_NO_ERROR);
    return path;
  }
};

TEST_F(FileProviders, SqliteOpensTheUploadReadOnlyAndReportsItsVersion) {
  const std::string path = (uploads() / "0123456789abcdef0123456789abcdef_stok.db").string();
  {
    // The inner scope closes the database before its bytes are read below; the comparison needs a
    // file that this connection no longer touches.
    sql::sqlite::Database db(path);
    db.exec("CREATE TABLE t (x); INSERT INTO t VALUES (1);");
  }
  const std::string before = os::read_file(path);
  const Json r = sqlite_test_connection({{"database", path}});
  ASSERT_TRUE(r["success"]) << r.dump();
  EXPECT_EQ(r["message"], "SQLite bağlantısı başarılı!");
  // The file name is reported without its folder but with its long prefix kept.
  EXPECT_EQ(r["details"]["database"], "0123456789abcdef0123456789abcdef_stok.db");
  EXPECT_THAT(r["details"]["sqlite_version"].get<std::string>(), StartsWith("3."));
  // Equal bytes, and no journal or WAL file beside them, show that the connection test wrote
  // nothing.
  EXPECT_EQ(os::read_file(path), before);
  EXPECT_FALSE(fs::exists(path + "-journal") || fs::exists(path + "-wal"));
  // A file that is not a database fails with the error text and the engine's reason.
  for (const char* name : {"notes.txt", "notes.db"}) {
    // The same text under .txt and .db gives the same kind of answer: the engine's reading of the
    // content decides, not the extension.
    const Json text_file = sqlite_test_connection({{"database", upload(name, "not a database, just some words\n")}}, "en");
    EXPECT_EQ(text_file["success"], false) << name;
    EXPECT_THAT(text_file["message"].get<std::string>(), StartsWith("SQLite connection error: ")) << name;
    EXPECT_THAT(text_file["message"].get<std::string>(), HasSubstr("not a database")) << name;
  }

  struct Case {
    Json params;
    const char* tr;
    const char* en;
  } cases[] = {
      {Json::object(), "Veritabanı dosyası belirtilmedi.", "Database file not specified."},
      {{{"database", ""}}, "Veritabanı dosyası belirtilmedi.", "Database file not specified."},
      {{{"database", (uploads() / "missing.db").string()}}, "Dosya sunucuda bulunamadı (Yükleme hatası olabilir).",
       "File not found on server (Possible upload error)."},
      // A file that exists outside the upload folders is answered as one that is not there.
      {{{"database", (g_env->base() / "outside.db").string()}}, "Dosya sunucuda bulunamadı (Yükleme hatası olabilir).",
       "File not found on server (Possible upload error)."},
      {{{"database", uploads().string() + "/../outside.db"}}, "Dosya sunucuda bulunamadı (Yükleme hatası olabilir).",
       "File not found on server (Possible upload error)."},
  };
  // Must exist before the loop: the fourth case names this path, and if the file were absent, a
  // not-found answer would say nothing about files outside the upload folder.
  vx::test_support::write_file(g_env->base() / "outside.db", "x");
  for (const Case& c : cases) {
    // Without a language argument the answer is Turkish, and it is compared whole, so an added
    // member would fail too.
    EXPECT_EQ(sqlite_test_connection(c.params), (Json{{"success", false}, {"message", c.tr}})) << c.params.dump();
    EXPECT_EQ(sqlite_test_connection(c.params, "en")["message"], c.en);
  }
}

TEST_F(FileProviders, WorkbooksListTheirFirstThreeSheets) {
  // Three is the limit of the list: all the names appear and no dots follow.
  const Json three = excel_test_connection({{"database", workbook("three.xlsx", {"Satış", "Stok", "İade"})}});
  EXPECT_EQ(three, (Json{{"success", true},
                         {"message", tr_text("db_config.excel_connection_success")},
                         {"details", {{"sheets", "Satış, Stok, İade"}, {"count", 3}}}}));
  // With four sheets the dots follow the third name directly, giving "A, B, C...", while count
  // still tells the full 4. The upper-case .XLSX shows that the extension's case does not matter.
  const Json four = excel_test_connection({{"database", workbook("four.XLSX", {"A", "B", "C", "D"})}});
  EXPECT_EQ(four["details"], (Json{{"sheets", "A, B, C..."}, {"count", 4}}));

  // The content starts with "PK" as a zip archive does, but the rest is no archive. The answer
  // names the file without its folder.
  const Json damaged = excel_test_connection({{"database", upload("damaged.xlsx", "PK not really a zip")}});
  EXPECT_FALSE(damaged["success"]);
  EXPECT_EQ(damaged["message"], "\"damaged.xlsx\" dosyası okunamadı: dosya bozuk ya da başka bir biçimde.")
      << "the file named, the reader's own words left to the log";
}

TEST_F(FileProviders, CsvFilesAreTriedInTheirEncodings) {
  // The order matters, because the first encoding that reads the file wins. Byte 0xDE is Ş in
  // ISO-8859-9 but Þ in Latin-1, so with latin1 tried earlier the header below would come out as
  // "Þehir".
  EXPECT_EQ(csv_test_encodings(), (std::vector<std::string>{"utf-8", "iso-8859-9", "latin1", "cp1254", "cp1252", "ISO-8859-1"}));
  // The value "10,5" holds a comma inside a semicolon-separated file. The three columns expected
  // below show that the semicolon was found as the separator.
  const Json utf8 = excel_test_connection({{"database", upload("satis.csv", "Şehir;Tutar;Adet\nİzmir;10,5;3\nBursa;7;1\n")}});
  EXPECT_EQ(utf8, (Json{{"success", true},
                        {"message", tr_text("db_config.csv_connection_success")},
                        {"details", {{"columns", "Şehir, Tutar, Adet"}, {"delimiter", "Otomatik"}}}}));
  // Windows-1254 bytes are not UTF-8; ISO-8859-9 (the second name) reads them, Ş included.
  const Json turkish = excel_test_connection({{"database", upload("eski.csv", "\xDE" "ehir,Tutar\n\xDD" "zmir,5\n")}});
  // The literal above is split after \xDE because a hex escape takes every hex digit that follows,
  // and the "e" of "ehir" is one.
  EXPECT_EQ(turkish["details"]["columns"], "Şehir, Tutar");
  // A file that no encoding reads gives the fixed message without a reason.
  EXPECT_EQ(excel_test_connection({{"database", upload("bos.csv", "")}}),
            (Json{{"success", false}, {"message", tr_text("db_config.csv_read_error")}}));

  const auto saved = foundation::session_lang_provider;
  // The call below passes no language, so the message has to follow the session's.
  foundation::session_lang_provider = [] { return std::optional<std::string>("en"); };
  const Json en = excel_test_connection({{"database", upload("en.csv", "a,b\n1,2\n")}});
  foundation::session_lang_provider = saved;
  EXPECT_EQ(en["message"], foundation::get_translator(std::string("en"))("db_config.csv_connection_success"));
  EXPECT_EQ(en["details"]["delimiter"], "Otomatik") << "the same word in every language";

  // A tab-separated file with ragged lines, named .csv: read as the save reads it, the lines
  // with more fields than the header left out and counted.
  const Json ragged = excel_test_connection(
      {{"database", upload("stok.csv", "Kod\tÜrün\tAdet\nA1\tÇay\t3\nA2\tKahve\nA3\tUn\t5\tfazla\nA4\tŞeker\t7\n")}});
  // The header has three fields. Line A2 has two and is kept, A3 has four and is left out, so
  // skipped_lines is 1. The answers above, for files with no such line, have no skipped_lines
  // member at all.
  EXPECT_EQ(ragged, (Json{{"success", true},
                          {"message", tr_text("db_config.csv_connection_success")},
                          {"details", {{"columns", "Kod, Ürün, Adet"}, {"delimiter", "Otomatik"}, {"skipped_lines", 1}}}}));
}

TEST_F(FileProviders, MissingAndUnsupportedFiles) {
  // A well-formed CSV file, so its not-found answer below can come only from where it lies.
  vx::test_support::write_file(g_env->base() / "rapor.csv", "a,b\n1,2\n");
  // yok.txt has an unsupported extension and does not exist, and the answer is "not found":
  // existence is checked before the type. The last three files do exist and fail on their type,
  // ".gizli" because a name with nothing before its dot has no extension.
  struct Case {
    Json params;
    std::string message;
  } cases[] = {
      {Json::object(), tr_text("db_config.file_not_specified")},
      {{{"database", ""}}, tr_text("db_config.file_not_specified")},
      {{{"database", (uploads() / "yok.txt").string()}}, tr_text("db_config.file_not_found")},
      {{{"database", (g_env->base() / "rapor.csv").string()}}, tr_text("db_config.file_not_found")},
      {{{"database", upload("notlar.txt", "x")}}, "Desteklenmeyen dosya formatı. Kabul edilen türler: .xlsx, .xls, .csv"},
      {{{"database", upload("uzantisiz", "x")}}, "Desteklenmeyen dosya formatı. Kabul edilen türler: .xlsx, .xls, .csv"},
      {{{"database", upload(".gizli", "x")}}, "Desteklenmeyen dosya formatı. Kabul edilen türler: .xlsx, .xls, .csv"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(excel_test_connection(c.params), (Json{{"success", false}, {"message", c.message}})) << c.params.dump();
}

TEST(FileExtensions, FromTheLastDotOfTheName) {
  // Leading dots do not start an extension, so ".csv" and "..x" give an empty text, and a dot in a
  // folder name does not count either. Of several dots the last decides, "a.tar.GZ" giving ".gz",
  // and a closing dot gives ".".
  const std::pair<const char*, const char*> cases[] = {
      {"Rapor.CSV", ".csv"}, {"a.tar.GZ", ".gz"}, {".csv", ""}, {"..x", ""}, {"dir.v2/name", ""},
      {"/up/abc_Satis.xlsx", ".xlsx"}, {"name.", "."}, {"", ""}};
  for (const auto& [name, ext] : cases) EXPECT_EQ(lower_extension(name), ext) << name;
}

}  // namespace
}  // namespace vx::sources::providers
