// Uploading data files and previewing their columns: the stored names, the refusals, the types
// suggested from the first rows, the encodings tried, and paths outside the upload folders.
#include "admin_test_support.h"

#include <gmock/gmock.h>

#include <xlsxwriter.h>

namespace vx::sources::admin::testing {
namespace {

using ::testing::MatchesRegex;

// The tests drive two routes through a test client: one stores an uploaded data file, the other
// reads a stored path and answers with its columns, their suggested types and a sample of each.
// Most tests put a file in the upload folder, by request or by writing it there directly, then
// hand its path to the preview and compare the JSON with expected column objects built by a small
// helper. Requests whose status matters are posted in full, because the preview helper keeps only
// the body.
class Uploads : public AdminTest {
 protected:
  // The form field name is a parameter so that a test can send the file under a wrong one. The
  // part is labelled text/csv whatever the file name, so the .xlsx and .db uploads accepted below
  // also show that this label need not match the extension.
  static web::TestResponse send(const std::string& field, const std::string& filename, const std::string& content) {
    web::TestRequestOptions o = test_support::form({});
    o.files.push_back({field, filename, content, "text/csv"});
    return client().post("/datasource/upload_db_file", std::move(o));
  }
  static Json schema(const std::string& path) { return client().post("/datasource/get_file_schema", json_body({{"path", path}})).json(); }
  // Builds a column without proposed_type. A test that expects a proposal adds that key itself, so
  // an entry used as built stands for a column with none.
  static Json entry(const char* name, const char* type, const char* sample) {
    return {{"name", name}, {"suggested_type", type}, {"sample", sample}};
  }
};

TEST_F(Uploads, FilesAreStoredUnderARandomPrefixAndTheirSafeName) {
  // The content is not a real workbook, yet the upload succeeds: contents are first read at
  // preview time.
  auto res = send("file", "Satış Raporu.xlsx", "bytes");
  ASSERT_EQ(res.status(), 200);
  const Json body = res.json();
  EXPECT_EQ(body["success"], true);
  EXPECT_EQ(body["filename"], "Satis_Raporu.xlsx");  // its letters folded, the dotless "ı" as "i"
  const std::string path = body["path"];
  // MatchesRegex must match the whole path, so nothing may stand between the upload folder and the
  // 32 hex digits, or after the extension.
  EXPECT_THAT(path, MatchesRegex(uploads().string() + "/[0-9a-f]{32}_Satis_Raporu\\.xlsx"));
  EXPECT_EQ(os::read_file(path), "bytes");
  const std::string again = send("file", "Satış Raporu.xlsx", "bytes").json()["path"];
  EXPECT_NE(again, path) << "the same file twice gives two files";
  // The extension is accepted in capitals and keeps its case in the stored name.
  EXPECT_THAT(send("file", "Rapor.CSV", "a").json()["filename"].get<std::string>(), "Rapor.CSV");
  // The leading dots and slashes are dropped and the inner slash becomes an underscore, so no
  // directory part of the sent name survives.
  EXPECT_EQ(send("file", "../../etc/x.db", "a").json()["filename"], "etc_x.db");
}

TEST_F(Uploads, DataFilesLargerThanTheDefaultBodyLimitAreTaken) {
  // 24 MiB: over the 16 MiB that routes without a limit of their own accept.
  std::string csv = "a,b\n";
  while (csv.size() < 24u * 1024 * 1024) csv += "1234567890,abcdefghij\n";
  // Each row is 22 bytes, so the loop stops less than one row past 25,165,824 bytes.
  auto res = send("file", "buyuk.csv", csv);
  ASSERT_EQ(res.status(), 200) << res.body();
  // Comparing sizes shows that the body was stored to its end, without reading 24 MiB back.
  EXPECT_EQ(fs::file_size(res.json()["path"].get<std::string>()), csv.size());
}

TEST_F(Uploads, RefusalsStoreNothing) {
  // The cases separate a missing field, an empty name, a name that is nothing but an extension, an
  // extension outside the list, and a name with no extension at all. The last three share one
  // message.
  struct Case {
    std::string field, filename, error;
  } cases[] = {
      {"other", "a.csv", "Dosya bulunamadı"},
      {"file", "", "Dosya seçilmedi"},
      {"file", ".csv", "Desteklenmeyen dosya formatı. Kabul edilen türler: .xlsx, .xls, .csv, .db, .sqlite, .sqlite3"},
      {"file", "notlar.txt", "Desteklenmeyen dosya formatı. Kabul edilen türler: .xlsx, .xls, .csv, .db, .sqlite, .sqlite3"},
      {"file", "ışık", "Desteklenmeyen dosya formatı. Kabul edilen türler: .xlsx, .xls, .csv, .db, .sqlite, .sqlite3"},
  };
  for (const Case& c : cases) {
    auto res = send(c.field, c.filename, "x");
    EXPECT_EQ(res.status(), 400) << c.filename;
    EXPECT_EQ(plain(res.json()), plain({{"error", c.error}})) << c.filename;
  }
  // An English session reads the refusals in English.
  auto english = client();
  // The language is read from the session, so it has to be set before the posts below.
  english.session_transaction([](web::Session& s) { s.set("lang", "en"); });
  const std::pair<std::string, const char*> in_english[] = {
      {"", "No file chosen"}, {"notlar.txt", "Unsupported file format. Accepted types: .xlsx, .xls, .csv, .db, .sqlite, .sqlite3"}};
  for (const auto& [filename, error] : in_english) {
    // The form is built here because send posts through client(), not through the English session.
    web::TestRequestOptions o = test_support::form({});
    o.files.push_back({"file", filename, "x", "text/csv"});
    EXPECT_EQ(plain(english.post("/datasource/upload_db_file", std::move(o)).json()), plain({{"error", error}})) << filename;
  }
  // Checked last so that it covers every refused request above, in both languages.
  EXPECT_FALSE(fs::exists(env()->base() / "DataSet")) << "no folder made for a refused upload";
}

TEST_F(Uploads, CsvColumnsWithSuggestedTypesAndSamples) {
  // The sixth row, starting with "metin", would turn each numeric column into text if it counted.
  // The blank "adet" in row 2 makes that column REAL, which is why its first value 3 is shown as
  // "3.0". True and False stay TEXT.
  const std::string path = upload("aaaa_satis.csv",
                                  "no;tutar;adet;tarih;aktif\n1;10.5;3;2024-01-05;True\n2;7.25;;2024-01-06;False\n"
                                  "3;1.0;1;2024-01-07;True\n4;2;2;2024-01-08;True\n5;3;3;2024-01-09;True\nmetin;x;y;z;w\n");
  Json tarih = entry("tarih", "TEXT", "2024-01-05");
  tarih["proposed_type"] = "DATE";
  EXPECT_EQ(plain(schema(path)),
            plain({{"success", true},
                   {"schema", Json::array({entry("no", "INTEGER", "1"), entry("tutar", "REAL", "10.5"), entry("adet", "REAL", "3.0"),
                                           tarih, entry("aktif", "TEXT", "True")})},
                   {"delimiter", ";"}}))
      << "only the first five rows count";
  // A header alone is enough for a preview: with no values to judge, each column is TEXT with an
  // empty sample.
  const std::string header_only = upload("bbbb_bos.csv", "a,b\n");
  EXPECT_EQ(plain(schema(header_only)["schema"]), plain(Json::array({entry("a", "TEXT", ""), entry("b", "TEXT", "")})));
  // Windows-1254 text: read through the second encoding.
  const std::string turkish = upload("cccc_eski.csv", "\xDE" "ehir,Adet\n\xDD" "zmir,4\n");
  // Bytes DE and DD come back as "Ş" and "İ", in a column name as well as in a sample.
  EXPECT_EQ(plain(schema(turkish)["schema"]), plain(Json::array({entry("Şehir", "TEXT", "İzmir"), entry("Adet", "INTEGER", "4")})));
  // Unlike the header-only file, this one has no columns to report, so the preview is refused.
  const std::string empty = upload("dddd_hic.csv", "");
  auto unreadable = client().post("/datasource/get_file_schema", json_body({{"path", empty}}));
  EXPECT_EQ(unreadable.status(), 400);
  // The message gives the file's name without its folder.
  EXPECT_EQ(plain(unreadable.json()), plain({{"error", "\"dddd_hic.csv\" dosyası okunamadı: dosya bozuk ya da başka bir biçimde."}}));
}

// A line with more fields than the header among the rows shown is left out and counted, as the
// save leaves it out; numbers written as text get REAL proposed beside the reader's own suggestion.
TEST_F(Uploads, CsvPreviewCountsAMalformedLineAndProposesRealForTextNumbers) {
  const std::string header = "Sehir;Tutar;Birim Fiyat;Not\n";
  const std::string rows = "Izmir;68.044,86;140,01;a\nBursa;1.234,5;2,5;b\nAnkara;-3;1,5;c\n";
  // The header has four fields. The first line has five; the second ends in two empty fields,
  // making six, and is counted just the same although its surplus is blank.
  for (const std::string& malformed : {std::string("Bursa;1;2;3;fazla\n"), std::string("Bursa;1;2;3;;\n")}) {
    const std::string path = upload("eeee_bozuk.csv", header + "Izmir;68.044,86;140,01;a\n" + malformed + rows);
    auto res = client().post("/datasource/get_file_schema", json_body({{"path", path}}));
    EXPECT_EQ(res.status(), 200) << malformed;
    EXPECT_EQ(res.json()["delimiter"], ";") << malformed;
    EXPECT_EQ(res.json()["skipped_lines"], 1) << malformed;
    EXPECT_EQ(res.json()["skipped_line_numbers"], Json::array({3})) << malformed;
    EXPECT_EQ(res.json()["schema"].size(), 4u) << malformed;
  }
  // Beyond the rows shown, such a line does not stop the preview.
  const std::string later = upload("ffff_sonra.csv", header + rows + rows + "Bursa;1;2;3;fazla\n");
  // The two copies of the rows make six good lines, so the malformed one is the seventh data row,
  // past the five that are shown.
  EXPECT_EQ(client().post("/datasource/get_file_schema", json_body({{"path", later}})).status(), 200);

  // In these values the dot groups thousands and the comma marks decimals, so "68.044,86" is
  // 68044.86. The sample keeps the text as written, and the suggested type stays TEXT beside the
  // proposal.
  Json proposed = schema(upload("gggg_tutar.csv", header + rows));
  Json tutar = entry("Tutar", "TEXT", "68.044,86"), fiyat = entry("Birim Fiyat", "TEXT", "140,01");
  tutar["proposed_type"] = "REAL";
  fiyat["proposed_type"] = "REAL";
  EXPECT_EQ(plain(proposed["schema"]), plain(Json::array({entry("Sehir", "TEXT", "Izmir"), tutar, fiyat, entry("Not", "TEXT", "a")})));
  EXPECT_EQ(proposed["delimiter"], ";");
  // "12,34,5" reads in no form: nothing is proposed.
  Json none = schema(upload("hhhh_bozuk.csv", "a,b\n\"12,34,5\",x\n\"1,5\",y\n"));
  // The second value, "1,5", would read as a number, but one unreadable value among the rows is
  // enough to withhold the proposal.
  EXPECT_FALSE(none["schema"][0].contains("proposed_type")) << none.dump();
  // The commas inside the quoted values do not disturb the choice of delimiter.
  EXPECT_EQ(none["delimiter"], ",");
}

// Dates written as text by Turkish exports, and a workbook's date cells: DATE or TIMESTAMP is
// proposed (TIMESTAMP when a time of day shows), beside the reader's own suggestion.
TEST_F(Uploads, DatesAreProposedAsDatesOrTimestamps) {
  // "Saat" mixes two ways of writing a date and still gets a proposal, since both rows read as a
  // date with a time. "Karışık" holds one date and one word, so it gets none.
  const std::string csv = upload("iiii_hareket.csv",
                                 "Tarih;Saat;Karışık;Tutar\n28.11.2023;28/11/2023 10:30;28.11.2023;68.044,86\n"
                                 "02.01.2024;2024-01-02 08:00:00;Kasım;140,01\n");
  Json tarih = entry("Tarih", "TEXT", "28.11.2023"), saat = entry("Saat", "TEXT", "28/11/2023 10:30"),
       tutar = entry("Tutar", "TEXT", "68.044,86");
  tarih["proposed_type"] = "DATE";
  saat["proposed_type"] = "TIMESTAMP";
  tutar["proposed_type"] = "REAL";
  EXPECT_EQ(plain(schema(csv)["schema"]), plain(Json::array({tarih, saat, entry("Karışık", "TEXT", "28.11.2023"), tutar})));

  const std::string path = (uploads() / "jjjj_tarihler.xlsx").string();
  lxw_workbook* wb = workbook_new(path.c_str());
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Satış");
  // A workbook stores a date as a number; the cell's number format is what marks it as a date, so
  // both columns need one.
  lxw_format* day = workbook_add_format(wb);
  format_set_num_format(day, "dd.mm.yyyy");
  lxw_format* moment = workbook_add_format(wb);
  format_set_num_format(moment, "dd.mm.yyyy hh:mm");
  worksheet_write_string(ws, 0, 0, "Tarih", nullptr);
  worksheet_write_string(ws, 0, 1, "Zaman", nullptr);
  for (int r = 1; r <= 3; ++r) {
    // Rows 1 to 3 give 28, 29 and 30 November, all at midnight.
    lxw_datetime d = {2023, 11, 27 + r, 0, 0, 0};
    worksheet_write_datetime(ws, r, 0, &d, day);
    lxw_datetime t = {2023, 11, 27 + r, 10, 30, 0};
    worksheet_write_datetime(ws, r, 1, &t, moment);
  }
  // libxlsxwriter writes the file when the workbook is closed, so this must come before the
  // preview. Closing also frees the workbook, its sheet and its formats.
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
  const Json cells = schema(path)["schema"];
  // An assertion rather than an expectation, because the lines below index both columns.
  ASSERT_EQ(cells.size(), 2u) << cells.dump();
  // The reader suggests TIMESTAMP for both columns; the proposal tells them apart, giving DATE
  // where every time is midnight and TIMESTAMP where 10:30 shows.
  EXPECT_EQ(cells[0]["suggested_type"], "TIMESTAMP");
  EXPECT_EQ(cells[0]["proposed_type"], "DATE");
  EXPECT_EQ(cells[1]["suggested_type"], "TIMESTAMP");
  EXPECT_EQ(cells[1]["proposed_type"], "TIMESTAMP");
}

TEST_F(Uploads, WorkbookColumnsFromTheFirstSheetsFirstRows) {
  const std::string path = (uploads() / "eeee_rapor.xlsx").string();
  // Nothing is uploaded in this test, so the folder has to be made before the workbook is written
  // into it.
  fs::create_directories(uploads());
  lxw_workbook* wb = workbook_new(path.c_str());
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Satış");
  worksheet_write_string(ws, 0, 0, "kod", nullptr);
  worksheet_write_string(ws, 0, 1, "oran", nullptr);
  // Five rows, as many as the preview looks at: 10 to 50 in the first column and 0.25 to 1.25 in
  // the second.
  for (int r = 1; r <= 5; ++r) {
    worksheet_write_number(ws, r, 0, r * 10, nullptr);
    worksheet_write_number(ws, r, 1, r / 4.0, nullptr);
  }
  // Past the rows shown, the code column turns to text: the suggestion follows the rows shown.
  worksheet_write_string(ws, 6, 0, "X-1", nullptr);
  // The second sheet stays empty, so the columns found can come from the first one alone.
  workbook_add_worksheet(wb, "İkinci");
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
  EXPECT_EQ(plain(schema(path)["schema"]), plain(Json::array({entry("kod", "INTEGER", "10"), entry("oran", "REAL", "0.25")})));
}

TEST_F(Uploads, OnlyUploadedFilesArePreviewed) {
  const std::string outside = (env()->base() / "gizli.csv").string();
  // The file is a valid CSV, so its refusal has to come from where it lies, not from what it
  // holds.
  vx::test_support::write_file(outside, "a,b\n1,2\n");
  fs::create_directories(uploads());
  fs::create_symlink(outside, uploads() / "ffff_link.csv");
  // The paths try the outside file directly, through a link inside the folder and through "..",
  // then a missing file and an empty path. One answer serves them all, so it does not tell whether
  // a file exists outside.
  for (const std::string& path : {outside, (uploads() / "ffff_link.csv").string(), uploads().string() + "/../../gizli.csv",
                                   (uploads() / "yok.csv").string(), std::string()}) {
    auto res = client().post("/datasource/get_file_schema", json_body({{"path", path}}));
    EXPECT_EQ(res.status(), 404) << path;
    EXPECT_EQ(plain(res.json()), plain({{"error", "Dosya bulunamadı"}})) << path;
  }
  // A null or absent path counts as a file not found, not as a malformed request.
  EXPECT_EQ(client().post("/datasource/get_file_schema", json_body({{"path", nullptr}})).status(), 404);
  EXPECT_EQ(client().post("/datasource/get_file_schema", json_body(Json::object())).status(), 404);
  // Uploads accept .db files, but the preview reads columns from a shorter list of types.
  const std::string db = upload("gggg_stok.db", "x");
  auto unsupported = client().post("/datasource/get_file_schema", json_body({{"path", db}}));
  EXPECT_EQ(unsupported.status(), 400);
  EXPECT_EQ(plain(unsupported.json()), plain({{"error", "Desteklenmeyen format. Sütunları okunan türler: .xlsx, .xls, .csv"}}));
  // The body must be a JSON object.
  web::TestRequestOptions text;
  text.body = "path=x";
  text.content_type = "text/plain";
  EXPECT_EQ(client().post("/datasource/get_file_schema", std::move(text)).status(), 415);
  // Valid JSON of the wrong shape gives 400, while a body that is not sent as JSON gives 415.
  EXPECT_EQ(client().post("/datasource/get_file_schema", json_body(Json::array({1}))).status(), 400);
}

}  // namespace
}  // namespace vx::sources::admin::testing
