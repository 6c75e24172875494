// The data preview and dataset columns endpoints through the whole application over a real
// store: parameters, subject lookups by text form, the 50-row table, the legacy period form, and
// subjects and datasets the user may not see read as unknown ones.
#include "data/store/store.h"
#include "data/subjects/preview/data_preview.h"
#include "platform/sql/fail_hook.h"
#include "platform/web/test_client.h"
#include "support/fixture_files.h"
#include "support/foundation_env.h"
#include "support/main_app.h"
#include "support/signed_in_client.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vx::subjects {
namespace {

namespace fs = std::filesystem;
using vx::json::Json;

vx::testing::FoundationEnvironment* const env = vx::testing::foundation_environment();

Json J(const char* text) { return json::loads(text); }

web::App& app() {
  static std::unique_ptr<web::App> made =
      test_support::make_main_app(env->base(), fs::path(VX_SOURCE_DIR) / "resources", "preview-test-secret");
  return *made;
}

std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

class DataPreview : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::vector<std::string> names;
    std::vector<double> amounts;
    for (int i = 0; i < 120; ++i) {
      names.push_back(i == 3 ? "<b>Kalın</b>" : "Müşteri " + std::to_string(i));
      amounts.push_back(i == 5 ? NAN : i * 1.5);
    }
    frame::Frame df = frame::Frame::from_columns({{"customer", frame::Column::strings(names)},
                                                  {"amount", frame::Column::float64(amounts)}});
    for (int c = 0; c < 6; ++c) df.set_column("extra_" + std::to_string(c), frame::Column::int64(std::vector<std::int64_t>(120, c)));
    ASSERT_TRUE(store::create_table_from_dataframe(df, "dp_sales"));
    // A Turkish export's dates as text, beside texts that are no dates.
    frame::Frame moves = frame::Frame::from_columns(
        {{"tarih", frame::Column::strings({"28.11.2023", "02.01.2024", "", "15.03.2024"})},
         {"saat", frame::Column::strings({"2023-11-28 10:30:00", "28/11/2023 10:30", "01/02/2024", "2024-03-15"})},
         {"karisik", frame::Column::strings({"28.11.2023", "Kasım", "02.01.2024", "15.03.2024"})},
         {"yil", frame::Column::strings({"2023", "2024", "2024", "2023"})},
         {"bos", frame::Column::strings({"", "", "", ""})},
         {"gun", frame::Column::datetime({0, 0, 0, 0})},
         {"tutar", frame::Column::float64({1, 2, 3, 4})}});
    ASSERT_TRUE(store::create_table_from_dataframe(moves, "dp_moves"));
  }
  static void TearDownTestSuite() { store::close_thread_connection(); }
  void SetUp() override {
    for (const char* f : {"subjects.json", "users.json"}) fs::remove(env->config_dir() / f);
    test_support::write_json_file(env->config_dir() / "subjects.json", J(R"({"subjects": [
      {"id": 3, "name": "Satış", "etl": [{"id": "etl-sales", "duckdb_table": "dp_sales"},
                                        {"id": "etl-moves", "duckdb_table": "dp_moves"}]},
      {"id": 4, "name": "Finans", "etl": [{"id": "etl-finance", "duckdb_table": "dp_sales"}]}]})"));
    test_support::write_json_file(env->config_dir() / "users.json",
                                  J(R"({"ayse": {"id": 5, "role": "user", "allowed_subjects": ["4"]}})"));
    test_support::sign_in_as(admin, 1, "admin", "admin");
    test_support::sign_in_as(ayse, 5, "ayse", "user");
  }
  Json get(web::TestClient& client, const std::string& url, int status) {
    web::TestResponse r = client.get(url);
    EXPECT_EQ(r.status(), status) << url << " " << r.body();
    return json::loads(r.body());
  }
  web::TestClient admin{app()}, ayse{app()};
};

TEST_F(DataPreview, ParametersAndTheTable) {
  // Dataset ids here are longer than 7 characters: a shorter text with a "-" is a year and a month.
  web::TestClient nobody(app());
  EXPECT_EQ(get(nobody, "/api/get_data_preview", 401), J(R"({"error": "Oturum açık değil ya da oturumunuz sona erdi. Lütfen yeniden giriş yapın."})"));
  EXPECT_EQ(get(nobody, "/api/get_etl_columns?etl_id=etl-sales", 401), J(R"({"error": "Oturum açık değil ya da oturumunuz sona erdi. Lütfen yeniden giriş yapın."})"));

  const std::pair<const char*, int> refusals[] = {
      {"/api/get_data_preview?period=etl-sales", 400},
      {"/api/get_data_preview?subject_id=3", 400},
      {"/api/get_data_preview?subject_id=&subject=&period=etl-sales", 400},
      {"/api/get_data_preview?subject_id=99&period=etl-sales", 404},
      {"/api/get_data_preview?subject_id=3&period=etl-none", 404},
  };
  for (const auto& [url, status] : refusals) {
    SCOPED_TRACE(url);
    Json answer = get(admin, url, status);
    EXPECT_EQ(answer["error"], status == 400 ? "Eksik parametre" : std::string(url).find("99") != std::string::npos
                                                                       ? "Konu bulunamadı"
                                                                       : "Veri bulunamadı");
  }

  Json preview = get(admin, "/api/get_data_preview?subject_id=3&period=etl-sales", 200);
  EXPECT_EQ(preview["total_rows"], 120);
  EXPECT_EQ(preview["columns"].size(), 8u);
  const std::string html = preview["html"];
  EXPECT_NE(html.find("table table-sm table-striped table-hover mb-0"), std::string::npos);
  EXPECT_EQ(count_of(html, "<tr"), 51u);  // the header row and 50 rows
  const std::string style = " style=\"white-space: nowrap; max-width: 200px; overflow: hidden; text-overflow: ellipsis;\"";
  EXPECT_EQ(count_of(html, "<th" + style + ">"), 8u);
  EXPECT_EQ(count_of(html, "<td" + style + ">"), 400u);
  EXPECT_EQ(count_of(html, "<td>"), 0u);
  EXPECT_NE(html.find("&lt;b&gt;Kalın&lt;/b&gt;"), std::string::npos);  // cells escaped
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  EXPECT_NE(html.find("<td" + style + "></td>"), std::string::npos);  // the missing amount is empty
  EXPECT_EQ(html.find("NaN"), std::string::npos);
  // The name given is used as sent; the dataset is read by the id.
  EXPECT_EQ(get(admin, "/api/get_data_preview?subject=Başka&subject_id=3&period=etl-sales", 200)["total_rows"], 120);

  // A legacy period: the subject's name is looked up and its monthly folder read.
  const fs::path folder = env->base() / "DataSet" / "Satış" / "2024" / "05";
  fs::create_directories(folder);
  fs::copy_file(fs::path(VX_FIXTURES_DIR) / "platform/frame/readers/small.xls", folder / "ocak.xls",
                fs::copy_options::overwrite_existing);
  Json legacy = get(admin, "/api/get_data_preview?subject_id=3&period=2024-05", 200);
  EXPECT_EQ(legacy["columns"], J(R"(["bölge", "adet", "tutar", "tarih", "aktif"])"));
  EXPECT_EQ(get(admin, "/api/get_data_preview?subject_id=3&period=2024-5", 404)["error"], "Veri bulunamadı");
  EXPECT_EQ(get(admin, "/api/get_data_preview?subject_id=3&period=1-2-3", 500)["error"],
            "too many values to unpack (expected 2)");
  fs::remove_all(env->base() / "DataSet" / "Satış");
}

// The preview reads its 50 rows and counts the rest: here any read of the table without a LIMIT
// fails, and the answer is the same as before, the first rows in the table's order included.
TEST_F(DataPreview, ReadsOnlyTheRowsItShows) {
  const Json whole = get(admin, "/api/get_data_preview?subject_id=3&period=etl-sales", 200);
  sql::set_fail_hook([](std::string_view sql) {
    return sql.find("dp_sales") != std::string_view::npos && sql.find("SELECT") != std::string_view::npos &&
           sql.find("LIMIT") == std::string_view::npos && sql.find("COUNT(") == std::string_view::npos;
  });
  web::TestResponse r = admin.get("/api/get_data_preview?subject_id=3&period=etl-sales");
  sql::set_fail_hook({});
  ASSERT_EQ(r.status(), 200) << r.body();
  const Json limited = json::loads(r.body());
  EXPECT_EQ(limited["total_rows"], 120);
  EXPECT_EQ(limited, whole);
  EXPECT_NE(limited["html"].get<std::string>().find("Müşteri 49"), std::string::npos);
  EXPECT_EQ(limited["html"].get<std::string>().find("Müşteri 50"), std::string::npos);
}

// Text columns whose every value reads as a date are marked, so the wizard offers a time grain.
TEST_F(DataPreview, TextColumnsOfDatesAreMarked) {
  const Json columns = get(admin, "/api/get_etl_columns?etl_id=etl-moves", 200)["columns_data"];
  std::vector<std::string> marked, types;
  for (const Json& c : columns) {
    if (c.value("date_like", false)) marked.push_back(c["name"]);
    types.push_back(c["type"]);
  }
  EXPECT_EQ(marked, (std::vector<std::string>{"tarih", "saat"}));
  EXPECT_EQ(types, (std::vector<std::string>{"string", "string", "string", "string", "string", "date", "number"}))
      << "the types stay as stored";
}

TEST_F(DataPreview, WhatTheUserMayNotSeeIsUnknown) {
  EXPECT_EQ(get(ayse, "/api/get_data_preview?subject_id=3&period=etl-sales", 404)["error"], "Konu bulunamadı");
  // A subject of the user's with another subject's dataset: the dataset is unknown.
  EXPECT_EQ(get(ayse, "/api/get_data_preview?subject_id=4&period=etl-sales", 404)["error"], "Veri bulunamadı");
  EXPECT_EQ(get(ayse, "/api/get_data_preview?subject_id=4&period=etl-finance", 200)["total_rows"], 120);
  EXPECT_EQ(get(ayse, "/api/get_data_preview?subject=Satış&period=2024-05", 404)["error"], "Veri bulunamadı");

  EXPECT_EQ(get(admin, "/api/get_etl_columns", 400), J(R"({"error": "Veri seti belirtilmedi"})"));
  Json columns = get(admin, "/api/get_etl_columns?etl_id=etl-sales", 200);
  EXPECT_EQ(columns["columns"].size(), 8u);
  EXPECT_EQ(columns["columns_data"][1]["type"], "number");
  EXPECT_EQ(get(ayse, "/api/get_etl_columns?etl_id=etl-finance", 200)["columns"].size(), 8u);
  for (const char* url : {"/api/get_etl_columns?etl_id=etl-sales", "/api/get_etl_columns?etl_id=etl-none"}) {
    SCOPED_TRACE(url);
    Json unknown = get(ayse, url, 200);
    EXPECT_EQ(unknown["columns"], Json::array());
    EXPECT_EQ(unknown["columns_data"], Json::array());
    EXPECT_EQ(unknown["semantic_model"], Json::object());
  }
}

}  // namespace
}  // namespace vx::subjects
