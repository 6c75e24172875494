// Saving connections from the form: the nine record fields, additions and updates, the query
// cache of an uploaded CSV file with the chosen column types, and the older provider-level save.
#include "admin_test_support.h"

#include "platform/os/files.h"
#include "platform/sql/sqlite_database.h"
#include "data/query_builder/source_connection.h"
#include "data/query_builder/source_frames.h"
#include "platform/frame/text_form.h"

#include <gmock/gmock.h>

namespace vx::sources::admin::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The tests post forms as an administrator and then look at three places: the answer, the
// registry, and the cache database beside the uploaded file. The two helpers read the same record
// in different ways, which matters for the password: one shows what is on disk, the other what the
// program gets after loading.
class Saving : public AdminTest {
 protected:
  // Reads the record as the file holds it, with the password in its stored form; i is the position
  // in the provider's list.
  static Json record_on_disk(const std::string& provider, std::size_t i = 0) { return registry_on_disk()[provider]["connections"][i]; }
  // Goes through the loader, which gives the password back as it was typed.
  static Json record_loaded(const std::string& provider, std::size_t i = 0) { return load_db_config()[provider]["connections"][i]; }
};

TEST_F(Saving, ANewConnectionStoresTheNineFieldsAndAnswersItsId) {
  // The three connection boxes get different input: windows_auth is on, trust_certificate holds
  // another text and ssl is not sent, which must give true, false and false.
  auto res = client().post("/datasource/save_connection",
                           form({{"provider", "mssql"}, {"name", "Muhasebe"}, {"server", "sql01"}, {"port", "1433"},
                                 {"database", "Finans"}, {"username", "rapor"}, {"password", "Gizli-Parola"},
                                 {"windows_auth", "on"}, {"trust_certificate", "true"}, {"is_default", "on"}}));
  ASSERT_EQ(res.status(), 200);
  const Json body = res.json();
  EXPECT_EQ(body["success"], true);
  EXPECT_EQ(body["message"], t("db_config.save_success"));
  EXPECT_EQ(body["tables"], Json::array());
  const Json r = record_loaded("mssql");
  EXPECT_EQ(body["connection_id"], r["id"]);
  std::vector<std::string> keys;
  // The keys are gathered in iteration order and compared in order, so a moved field fails too.
  // The 14 are the five the record keeps across updates (id, created_at, last_test, test_status,
  // is_default) and the nine connection fields.
  for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
  EXPECT_THAT(keys, ElementsAre("id", "name", "created_at", "last_test", "test_status", "is_default", "server", "port",
                                "database", "username", "password", "windows_auth", "trust_certificate", "ssl"));
  EXPECT_EQ(r["port"], "1433") << "the port stays text";
  EXPECT_EQ(r["windows_auth"], true);
  EXPECT_EQ(r["trust_certificate"], false) << "only \"on\" ticks a box";
  EXPECT_EQ(r["ssl"], false);
  EXPECT_EQ(r["password"], "Gizli-Parola");
  // The typed password may not appear anywhere in the file. The next check shows that the field
  // was not simply left out: it holds a value in another form.
  EXPECT_THAT(registry_text(), ::testing::Not(HasSubstr("Gizli-Parola")));
  EXPECT_EQ(record_on_disk("mssql")["password"].get<std::string>().rfind("gAAAAA", 0), 0u);

  // A file source's form has only a name and a path: the rest is stored null and false.
  const std::string path = upload("0123456789abcdef0123456789abcdef_stok.db", "x");
  auto sqlite = client().post("/datasource/save_connection", form({{"provider", "sqlite"}, {"name", "Stok"}, {"database", path}}));
  EXPECT_EQ(sqlite.json()["tables"], Json::array());
  const Json s = record_loaded("sqlite");
  EXPECT_EQ(s["database"], path);
  for (const char* key : {"server", "port", "username", "password"}) EXPECT_TRUE(s[key].is_null()) << key;
}

TEST_F(Saving, UpdatesKeepTheRecordsOwnFieldsAndItsPassword) {
  const std::string id = stored("postgresql", {{"name", "Ana"}, {"server", "db01"}, {"password", "Eski-Parola"}});
  stored("postgresql", {{"name", "Ana"}, {"server", "db09"}});
  // A recorded test changes last_test and test_status from what a new record has; otherwise the
  // comparison below could pass on fields merely reset by the update.
  ASSERT_TRUE(record_successful_test("postgresql", id).success);
  const Json before = record_loaded("postgresql");
  auto res = client().post("/datasource/save_connection",
                           form({{"provider", "postgresql"}, {"connection_id", id}, {"name", "Ana Sunucu"}, {"server", "db02"},
                                 {"port", "5433"}, {"password", ""}}));
  EXPECT_EQ(res.json()["connection_id"], id);
  const Json after = record_loaded("postgresql");
  EXPECT_EQ(after["password"], "Eski-Parola") << "an empty password keeps the stored one";
  EXPECT_EQ(after["server"], "db02");
  EXPECT_EQ(after["name"], "Ana Sunucu");
  for (const char* key : {"id", "created_at", "last_test", "test_status", "is_default"}) EXPECT_EQ(after[key], before[key]) << key;
  // Still two: the update changed the record with this id and added none.
  EXPECT_EQ(load_db_config()["postgresql"]["connections"].size(), 2u);

  // A new connection named like an older one answers its own id.
  auto again = client().post("/datasource/save_connection", form({{"provider", "postgresql"}, {"name", "Ana"}}));
  // Index 2 is the record just added after the two from the start. Looking the id up by name would
  // have found the other Ana, at index 1.
  EXPECT_EQ(again.json()["connection_id"], load_db_config()["postgresql"]["connections"][2]["id"]);

  // An unknown id changes nothing and says so.
  const std::string written = registry_text();
  auto unknown = client("admin", "en").post("/datasource/save_connection",
                                            form({{"provider", "postgresql"}, {"connection_id", "no-such-id"}, {"name", "X"}}));
  EXPECT_EQ(unknown.status(), 200);
  EXPECT_EQ(plain(unknown.json()), plain({{"success", false}, {"message", t("db_config.connection_not_found", "en")}}));
  EXPECT_EQ(registry_text(), written);
}

TEST_F(Saving, AnUploadedCsvGetsItsCacheWithTheChosenTypes) {
  // The stored name is 32 characters, an underscore and the person's own file name. Prefix and
  // extension drop out of the table name, so this file becomes the table satis.
  const std::string path = upload("0123456789abcdef0123456789abcdef_satis.csv", "tutar;sehir;adet\n10;Izmir;3\n12;Bursa;4\n");
  // The mapping asks for TEXT for adet, but adet is also an index column and that takes
  // precedence: its values 3 and 4 give INTEGER. The index name yok matches no column and is
  // passed over without failing the save.
  auto res = client().post("/datasource/save_connection",
                           form({{"provider", "excel"}, {"name", "Satış"}, {"database", path},
                                 {"column_mapping", R"({"tutar": "REAL", "sehir": "TEXT", "adet": "TEXT"})"},
                                 {"index_columns", R"(["adet", "yok"])"}}));
  EXPECT_EQ(res.json()["tables"], Json::array({"satis"}));
  sql::sqlite::Database cache(path + ".cache.db");
  auto stmt = cache.prepare("SELECT name, type FROM pragma_table_info('satis') ORDER BY cid");
  std::vector<std::string> columns;
  while (stmt.step()) columns.push_back(std::string(stmt.column_text(0)) + " " + std::string(stmt.column_text(1)));
  // The index column keeps the type the cache derives itself.
  EXPECT_THAT(columns, ElementsAre("tutar REAL", "sehir TEXT", "adet INTEGER"));
  EXPECT_THAT(env()->take_lines(), ::testing::Contains("DEBUG: Found 1 tables in " + path + ".cache.db"));

  // Text that is not JSON is ignored; a file outside the upload folders, or none at all, is a
  // file that is not there: nothing is stored and nothing is written beside it.
  auto broken = client().post("/datasource/save_connection",
                              form({{"provider", "excel"}, {"name", "B"}, {"database", path}, {"column_mapping", "{nope"}}));
  EXPECT_EQ(broken.json()["tables"], Json::array({"satis"}));
  // Hides the fixture's function of the same name for the rest of this test and gives empty text
  // when the file is not there, so the comparisons below work either way.
  const auto registry_text = [] {
    const fs::path p = env()->config_dir() / "db_config.json";
    return fs::exists(p) ? vx::os::read_file(p) : std::string();
  };
  const std::string outside = (env()->base() / "disarida.csv").string();
  vx::test_support::write_file(outside, "a,b\n1,2\n");
  // One path exists but lies outside the upload folders; the other lies inside but does not exist.
  // Both must give the same message, so the answer does not reveal whether an outside file is
  // there.
  for (const std::string& elsewhere : {outside, (uploads() / "yok.csv").string()}) {
    // Drops the lines logged by the earlier saves, which include the very text searched for below.
    env()->take_lines();
    const std::string registry_before = registry_text();
    auto r = client().post("/datasource/save_connection", form({{"provider", "excel"}, {"name", "D"}, {"database", elsewhere}}));
    EXPECT_EQ(r.status(), 400);
    EXPECT_EQ(r.json()["success"], false);
    EXPECT_EQ(r.json()["message"], "Dosya sunucuda bulunamadı (yükleme hatası olabilir).");
    EXPECT_FALSE(fs::exists(elsewhere + ".cache.db"));
    EXPECT_EQ(registry_text(), registry_before);
    for (const std::string& line : env()->take_lines()) EXPECT_THAT(line, ::testing::Not(HasSubstr("DEBUG: Found")));
  }
  // An SQLite source lists no tables, whatever its file holds.
  auto sqlite = client().post("/datasource/save_connection", form({{"provider", "sqlite"}, {"name", "S"}, {"database", path}}));
  EXPECT_EQ(sqlite.json()["tables"], Json::array());
}

TEST_F(Saving, LinesLeftOutOfTheCsvTableAreReportedToThePersonSaving) {
  // A stock export whose rows 2 and 4 (file lines 2 and 4) carry an extra trailing field.
  const std::string path = upload("0123456789abcdef0123456789abcdef_stok.csv",
                                  "kod\tad\tadet\nA1\tÇay\t3\t\nB2\tŞeker\t5\nC3\tUn\t7\t\nD4\tTuz\t1\n");
  auto res = client().post("/datasource/save_connection", form({{"provider", "excel"}, {"name", "Stok"}, {"database", path}}));
  EXPECT_EQ(res.json()["success"], true);
  EXPECT_EQ(res.json()["tables"], Json::array({"stok"}));
  EXPECT_EQ(res.json()["skipped_lines"], 2);
  EXPECT_EQ(res.json()["skipped_line_numbers"], Json::array({2, 4}));

  // A file without such lines says nothing of them.
  const std::string clean = upload("fedcba9876543210fedcba9876543210_temiz.csv", "a,b\n1,2\n");
  auto plain = client().post("/datasource/save_connection", form({{"provider", "excel"}, {"name", "T"}, {"database", clean}}));
  // The key is absent, not 0, so whoever reads the answer must test for its presence.
  EXPECT_FALSE(plain.json().contains("skipped_lines"));
}

// One file, one answer: the column preview, the connection test and the save read a file alike.
// The tab-separated stock list of tests/fixtures/sources, named .csv, whose lines 5 and 8 hold
// a field more than the header and lines 4 and 10 fewer, is read by all three with the lines
// left out counted; the damaged workbook there (its reading process ends) fails all three,
// naming the file, and nothing is saved.
TEST_F(Saving, PreviewTestAndSaveGiveOneAnswerPerFile) {
  const fs::path fixtures = fs::path(VX_FIXTURES_DIR) / "sources";
  const std::string ragged = upload("0123456789abcdef0123456789abcdef_stok_listesi.csv",
                                    os::read_file(fixtures / "stok_listesi_sekmeli.csv"));
  auto preview = client().post("/datasource/get_file_schema", json_body({{"path", ragged}}));
  ASSERT_EQ(preview.status(), 200) << preview.body();
  const Json schema = preview.json()["schema"];
  std::vector<std::string> names;
  for (const Json& c : schema) names.push_back(c["name"]);
  EXPECT_THAT(names, ElementsAre("Stok Kodu", "Ürün", "Depo", "Adet", "Birim Fiyat")) << preview.body();
  EXPECT_EQ(preview.json()["delimiter"], "\t");
  EXPECT_EQ(preview.json()["skipped_line_numbers"], Json::array({5})) << "among the first rows shown";
  auto tested = client().post("/datasource/test_connection", form({{"provider", "excel"}, {"database", ragged}}));
  EXPECT_EQ(tested.json()["success"], true) << tested.body();
  EXPECT_EQ(tested.json()["details"]["columns"], "Stok Kodu, Ürün, Depo, Adet, Birim Fiyat");
  EXPECT_EQ(tested.json()["details"]["skipped_lines"], 2);
  auto saved = client().post("/datasource/save_connection", form({{"provider", "excel"}, {"name", "Stok"}, {"database", ragged}}));
  EXPECT_EQ(saved.json()["success"], true) << saved.body();
  EXPECT_EQ(saved.json()["skipped_line_numbers"], Json::array({5, 8}));
  sql::sqlite::Database cache(ragged + ".cache.db");
  auto count = cache.prepare("SELECT count(*) FROM stok_listesi");
  ASSERT_TRUE(count.step());
  EXPECT_EQ(count.column_int64(0), 10);

  const std::string damaged = upload("fedcba9876543210fedcba9876543210_satislar_bozuk.xls",
                                     os::read_file(fixtures / "satislar_bozuk.xls"));
  // The message gives the name the file was uploaded with, without the prefix of the stored name.
  // Preview and test must give it word for word; the save adds a sentence that nothing was stored.
  const std::string named_tr = "\"satislar_bozuk.xls\" dosyası okunamadı: dosya bozuk ya da başka bir biçimde.";
  auto refused_preview = client().post("/datasource/get_file_schema", json_body({{"path", damaged}}));
  EXPECT_EQ(refused_preview.status(), 400);
  EXPECT_EQ(refused_preview.json()["error"], named_tr);
  auto refused_test = client().post("/datasource/test_connection", form({{"provider", "excel"}, {"database", damaged}}));
  EXPECT_EQ(refused_test.json()["success"], false);
  EXPECT_EQ(refused_test.json()["message"], named_tr);
  const std::string before = registry_text();
  for (const char* lang : {"tr", "en"}) {
    auto refused = client("admin", lang).post("/datasource/save_connection",
                                              form({{"provider", "excel"}, {"name", "Bozuk"}, {"database", damaged}}));
    EXPECT_EQ(refused.status(), 400) << lang;
    EXPECT_EQ(refused.json()["success"], false) << lang;
    EXPECT_EQ(refused.json()["message"], std::string(lang) == "tr"
        ? named_tr + " Bağlantı kaydedilmedi."
        : "The file \"satislar_bozuk.xls\" could not be read: it is damaged or of another format. The connection was not saved.");
  }
  EXPECT_EQ(registry_text(), before) << "nothing saved";
}

// Numbers written the Turkish way are stored as numbers when typed REAL; a value that is none
// fails the save in the session's language, naming column, line and value, and nothing is saved.
TEST_F(Saving, ColumnsTypedRealTakeTurkishNumbersOrFailTheWholeSave) {
  // The dot groups thousands and the comma marks decimals, so 68.044,86 must be stored as
  // 68044.86. The semicolon separates the fields, which leaves the commas inside the values.
  const std::string path = upload("0123456789abcdef0123456789abcdef_tutar.csv",
                                  "Sehir;Tutar\nIzmir;68.044,86\nBursa;140,01\n");
  const std::string mapping = R"({"Tutar": "REAL"})";
  auto res = client().post("/datasource/save_connection",
                           form({{"provider", "excel"}, {"name", "Tutar"}, {"database", path}, {"column_mapping", mapping}}));
  ASSERT_EQ(res.json()["success"], true) << res.json().dump();
  {
    // The enclosing block closes this database before the saves that follow.
    sql::sqlite::Database cache(path + ".cache.db");
    // typeof is asked for each value because a column declared REAL in SQLite can still hold text
    // when that text does not read as a number.
    auto stmt = cache.prepare("SELECT typeof(\"Tutar\"), \"Tutar\" FROM tutar");
    std::vector<std::string> values;
    while (stmt.step()) values.push_back(std::string(stmt.column_text(0)) + " " + std::string(stmt.column_text(1)));
    EXPECT_THAT(values, ElementsAre("real 68044.86", "real 140.01"));
  }
  const Json registry_before = registry_on_disk();

  const std::string bad = upload("fedcba9876543210fedcba9876543210_tutar.csv",
                                 "Sehir;Tutar\nIzmir;68.044,86\nBursa;12,34,5\n");
  for (const char* lang : {"tr", "en"}) {
    SCOPED_TRACE(lang);
    auto failed = client("admin", lang).post("/datasource/save_connection",
                                form({{"provider", "excel"}, {"name", "Bozuk"}, {"database", bad}, {"column_mapping", mapping}}));
    EXPECT_EQ(failed.status(), 400);
    const Json answer = failed.json();
    EXPECT_EQ(answer["success"], false);
    EXPECT_EQ(answer["column"], "Tutar");
    EXPECT_EQ(answer["line"], 3);
    EXPECT_EQ(answer["value"], "12,34,5");
    std::string expected = t("datasource.column_type_failed", lang);
    // Builds the expected text from the template of the same language. Each placeholder must occur
    // in it: when find returns npos, replace throws out_of_range, so a template that lacks one
    // ends the test with an exception.
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{column}", "Tutar"}, {"{line}", "3"},
                                     {"{type}", "REAL"}, {"{value}", "12,34,5"}})
      expected.replace(expected.find(key), key.size(), value);
    EXPECT_EQ(answer["message"], expected);
  }
  EXPECT_EQ(registry_on_disk(), registry_before) << "no connection saved";
  // A half-filled cache must not stay behind either, beside a file that has no connection.
  EXPECT_FALSE(fs::exists(bad + ".cache.db"));
}

// Dates of a Turkish export typed DATE reach the source's readers as dates; a value that is no
// date fails the save in the session's language, naming column, line and value.
TEST_F(Saving, ColumnsTypedDateStoreDatesOrFailTheWholeSave) {
  const std::string path = upload("0123456789abcdef0123456789abcdef_tarih.csv",
                                  "Tarih;Tutar\n28.11.2023;68.044,86\n02.01.2024;140,01\n");
  const std::string mapping = R"({"Tarih": "DATE", "Tutar": "REAL"})";
  auto res = client().post("/datasource/save_connection",
                           form({{"provider", "excel"}, {"name", "Tarih"}, {"database", path}, {"column_mapping", mapping}}));
  ASSERT_EQ(res.json()["success"], true) << res.json().dump();
  // Reads back through the query builder's connection for excel sources, not through SQLite
  // directly, because what counts here is the type its readers see.
  auto conn = query_builder::get_db_connection("excel", Json{{"database", path}});
  ASSERT_TRUE(conn);
  conn->execute("SELECT * FROM tarih");
  const frame::Frame df = query_builder::read_frame(*conn, 10);
  ASSERT_EQ(df.column("Tarih").type(), frame::Type::datetime);
  // 28.11.2023 is day, month, year and comes out as 2023-11-28, with no time part.
  EXPECT_EQ(frame::CellText(df.column("Tarih"))(0), "2023-11-28");
  EXPECT_EQ(df.column("Tutar").type(), frame::Type::float64);
  conn->close();

  const Json registry_before = registry_on_disk();
  // 30.02.2024 has the right shape, but February has no day 30, so the check must go by the
  // calendar and not by the pattern alone. The Tutar values are valid, which leaves the date as
  // the only cause of the failure.
  const std::string bad = upload("fedcba9876543210fedcba9876543210_tarih.csv",
                                 "Tarih;Tutar\n28.11.2023;1\n30.02.2024;2\n");
  for (const char* lang : {"tr", "en"}) {
    SCOPED_TRACE(lang);
    auto failed = client("admin", lang).post("/datasource/save_connection",
                                form({{"provider", "excel"}, {"name", "Bozuk"}, {"database", bad}, {"column_mapping", mapping}}));
    EXPECT_EQ(failed.status(), 400);
    const Json answer = failed.json();
    EXPECT_EQ(answer["column"], "Tarih");
    EXPECT_EQ(answer["line"], 3);
    EXPECT_EQ(answer["value"], "30.02.2024");
    std::string expected = t("datasource.column_date_failed", lang);
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{column}", "Tarih"}, {"{line}", "3"},
                                     {"{type}", "DATE"}, {"{value}", "30.02.2024"}})
      expected.replace(expected.find(key), key.size(), value);
    EXPECT_EQ(answer["message"], expected);
  }
  EXPECT_EQ(registry_on_disk(), registry_before) << "no connection saved";
}

TEST_F(Saving, TheProviderLevelSaveKeepsConnectionsItWouldDrop) {
  // Answered in the session's language.
  for (const auto& [lang, saved] : {std::pair{"tr", "Ayarlar başarıyla kaydedildi"}, {"en", "Settings saved successfully"}}) {
    // The second pass saves over the entry of the first, so one provider-level entry may be
    // replaced by another.
    auto res = client("admin", lang).post("/datasource/save_config",
                                          form({{"provider", "mysql"}, {"server", "my01"}, {"password", "Gizli"}, {"port", "3306"}}));
    EXPECT_EQ(plain(res.json()), plain({{"success", true}, {"message", saved}})) << lang;
  }
  const Json entry = registry_on_disk()["mysql"];
  EXPECT_EQ(entry["server"], "my01");
  EXPECT_EQ(entry["configured"], true);
  EXPECT_EQ(entry["test_status"], "pending");
  // The file must not hold the typed password, while the loader gives it back.
  EXPECT_NE(entry["password"], "Gizli");
  EXPECT_EQ(load_db_config()["mysql"]["password"], "Gizli");

  stored("postgresql", {{"server", "db01"}});
  const std::string written = registry_text();
  // The postgresql entry now has a connections list, which a provider-level save would drop. The
  // request is refused, and the comparison below shows the file unchanged.
  auto refused = client().post("/datasource/save_config", form({{"provider", "postgresql"}, {"server", "x"}}));
  EXPECT_EQ(plain(refused.json()), plain({{"success", false}, {"message", t("datasource.save_config_has_connections")}}));
  EXPECT_EQ(registry_text(), written);

  // A connection posted to a provider-level entry cannot be added to it.
  auto clash = client().post("/datasource/save_connection", form({{"provider", "mysql"}, {"name", "Y"}}));
  // The mysql entry saved at the start of this test is flat, with no connections list to add to,
  // so the save fails with 500.
  EXPECT_EQ(clash.status(), 500);
}

}  // namespace
}  // namespace vx::sources::admin::testing

namespace vx::sources::admin::testing {
namespace {

TEST_F(Saving, AWriteThatFailsIsNeverAnsweredAsSuccess) {
  // A damaged registry file is kept as it is: every save is refused.
  vx::test_support::write_file(registry_path(), "{ damaged");
  // The page is opened first and its answer ignored: reading a damaged registry must not replace
  // it with an empty one. The comparison at the end covers this request along with both saves.
  client().get("/datasource/");
  for (const auto& [path, fields] :
       std::vector<std::pair<std::string, web::TestRequestOptions>>{
           {"/datasource/save_connection", form({{"provider", "postgresql"}, {"name", "A"}})},
           {"/datasource/save_config", form({{"provider", "mysql"}, {"server", "x"}})}}) {
    auto res = client().post(path, fields);
    EXPECT_EQ(res.status(), 500) << path;
    EXPECT_EQ(plain(res.json()), plain({{"success", false}, {"message", t("common.save_failed")}})) << path;
  }
  EXPECT_EQ(registry_text(), "{ damaged");
}

}  // namespace
}  // namespace vx::sources::admin::testing
