// Uploaded data as the designer and the assistants read it, through the built server in
// production, over real sockets: a CSV upload whose ISO dates are stored as text is proposed by
// their year, month and day; the playground's prompt for a file with Turkish headers names each
// column once, by the name its SQL takes, and a model answer using those names runs; the page
// summary without a provider says so as data, in the reader's language.
#include "server_child.h"
#include "server_test_support.h"

#include "platform/json/json.h"
#include "support/fake_model_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vx::server::testing {
namespace {

using ::testing::HasSubstr;

constexpr const char* kAdminPassword = "admin-pass-1";

// A multipart body with one file field "file".
std::string multipart_file(const std::string& file_name, const std::string& content) {
  return "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + file_name +
         "\"\r\nContent-Type: text/csv\r\n\r\n" + content + "\r\n--b--\r\n";
}

// 40 days of orders in three cities, ISO dates as the file writes them.
std::string orders_csv() {
  std::string csv = "tarih,sehir,tutar\n";
  const char* cities[] = {"İstanbul", "Ankara", "İzmir"};
  for (int d = 1; d <= 40; ++d) {
    const int month = d <= 31 ? 1 : 2, day = d <= 31 ? d : d - 31;
    char date[16];
    std::snprintf(date, sizeof date, "2024-%02d-%02d", month, day);
    csv += std::string(date) + "," + cities[d % 3] + "," + std::to_string(d) + ".5\n";
  }
  return csv;
}

class UploadsAndAssistant : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base_ = new TempDir;
    model_ = new test_support::FakeModelServer;
    put_file(base_->path / "config" / "company_profile.json",
             R"({"name": "Acme", "email": "a@example.com", "password_policy": {"min_length": 6, "change_period_days": 90}})");
    put_file(base_->path / "config" / "subjects.json", R"({"subjects": [{"id": 1, "name": "Satış", "enabled": true}]})");
    no_provider();
  }
  static void TearDownTestSuite() {
    child_.reset();
    delete model_;
    delete base_;
  }

  void SetUp() override {
    ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first: " << server_binary();
    if (!child_ || !child_->running()) {
      child_ = std::make_unique<Child>(
          base_->path, std::vector<std::string>{},
          std::vector<std::string>{"VEXORANT_BASE_DIR=" + base_->path.string(), "VEXORANT_ENV=production",
                                   std::string("VEXORANT_INITIAL_ADMIN_PASSWORD=") + kAdminPassword, "PORT=0"});
      port_ = child_->wait_for_port();
      ASSERT_NE(port_, 0) << child_->console();
      admin_ = sign_in(port_, "admin", kAdminPassword);
      ASSERT_FALSE(admin_.empty()) << child_->console();
    }
    model_->reset();
    no_provider();
  }

  static void no_provider() { put_file(base_->path / "config" / "ai_settings.json", R"({"default_provider": ""})"); }
  static void fake_provider() {
    put_file(base_->path / "config" / "ai_settings.json",
             json::Json{{"default_provider", "ollama"},
                        {"local_providers", {{"ollama", {{"host", "127.0.0.1"}, {"port", std::to_string(model_->port())},
                                                         {"model", "m1"}, {"enabled", true}}}}}}
                 .dump());
  }

  // One exchange of the administrator's browser: its session cookie follows what the server sets.
  static Reply send(const std::string& method, const std::string& path, const std::string& type = {},
                    const std::string& body = {}) {
    const Reply r = exchange(port_, method, path, admin_, type, body, 120);
    if (const std::size_t at = r.head.find("session="); at != std::string::npos)
      admin_ = r.head.substr(at + 8, r.head.find_first_of(";\r", at) - at - 8);
    return r;
  }
  static Reply post_json(const std::string& path, const json::Json& body) {
    return send("POST", path, "application/json", body.dump());
  }
  static Reply upload(const std::string& path, const std::string& name, const std::string& content) {
    return send("POST", path, "multipart/form-data; boundary=b", multipart_file(name, content));
  }
  static Reply get(const std::string& path) { return send("GET", path); }

  // The task's last record once it has ended (completed or failed); null when it never did.
  json::Json finished(const std::string& path) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < give_up) {
      const json::Json task = get(path).json();
      const std::string status = task.is_object() ? task.value("status", std::string()) : std::string();
      if (status == "completed" || status == "failed") return task;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return nullptr;
  }

  // The orders file uploaded on the data source page and made a dataset of subject 1, as the
  // page's automatic datasets make it (no column typed by hand): its dataset id.
  std::string uploaded_dataset() {
    static std::string etl_id;
    if (!etl_id.empty()) return etl_id;
    const Reply uploaded = upload("/datasource/upload_db_file", "siparisler.csv", orders_csv());
    EXPECT_EQ(uploaded.status, 200) << uploaded.body;
    const Reply saved = send("POST", "/datasource/save_connection", "application/x-www-form-urlencoded",
                             form_text({{"provider", "excel"}, {"name", "Siparişler"},
                                        {"database", uploaded.json().value("path", std::string())}}));
    EXPECT_EQ(saved.json().value("success", false), true) << saved.body;
    const Reply started = post_json("/datasource/auto_generate_etl", {{"connection_id", saved.json()["connection_id"]},
                                                                      {"subject_id", 1},
                                                                      {"tables", saved.json()["tables"]}});
    EXPECT_EQ(started.status, 200) << started.body;
    const json::Json task = finished("/api/task_status/" + started.json().value("task_id", std::string()));
    EXPECT_EQ(task.value("status", std::string()), "completed") << task.dump();
    const json::Json subjects = json::loads(os::read_file(base_->path / "config" / "subjects.json"));
    for (const json::Json& subject : subjects["subjects"])
      for (const json::Json& etl : subject.value("etl", json::Json::array())) etl_id = etl.value("id", std::string());
    EXPECT_FALSE(etl_id.empty()) << subjects.dump();
    return etl_id;
  }

  static TempDir* base_;
  static test_support::FakeModelServer* model_;
  static std::unique_ptr<Child> child_;
  static int port_;
  static std::string admin_;
};

TempDir* UploadsAndAssistant::base_ = nullptr;
test_support::FakeModelServer* UploadsAndAssistant::model_ = nullptr;
std::unique_ptr<Child> UploadsAndAssistant::child_;
int UploadsAndAssistant::port_ = 0;
std::string UploadsAndAssistant::admin_;

TEST_F(UploadsAndAssistant, TheIsoDatesOfAnUploadStoredAsTextAreProposedByYearMonthAndDay) {
  const std::string etl = uploaded_dataset();
  ASSERT_FALSE(etl.empty());
  // The store keeps the dates as text, and says they are dates.
  const json::Json columns = get("/api/get_etl_columns?etl_id=" + etl).json();
  json::Json tarih;
  for (const json::Json& c : columns["columns_data"])
    if (c["name"] == "tarih") tarih = c;
  ASSERT_EQ(tarih.value("raw_type", std::string()), "VARCHAR") << columns.dump();
  ASSERT_EQ(tarih.value("date_like", false), true) << tarih.dump();

  const Reply proposed = get("/api/hierarchy/infer?etl_id=" + etl);
  ASSERT_EQ(proposed.status, 200) << proposed.body;
  std::vector<std::pair<std::string, std::string>> levels;
  const json::Json answer = proposed.json();
  for (const json::Json& l : answer["levels"]) levels.emplace_back(l["column"], l["operation"]);
  EXPECT_EQ(levels, (std::vector<std::pair<std::string, std::string>>{{"tarih", "year"}, {"tarih", "month"}, {"tarih", "date"}}))
      << proposed.body;
  // The levels proposed are taken by the check, a text operation of the column as well.
  const Reply checked = post_json("/api/hierarchy/validate",
                                  {{"etl_id", etl}, {"levels", json::Json::parse(R"([{"column": "tarih", "operation": "year"},
                                      {"column": "tarih", "operation": "month"}, {"column": "tarih", "operation": "date"},
                                      {"column": "sehir", "operation": "full"}])")}});
  EXPECT_EQ(checked.status, 200) << checked.body;
  EXPECT_EQ(checked.json().value("valid", false), true) << checked.body;
}

TEST_F(UploadsAndAssistant, APlaygroundPromptNamesEachColumnOnceAndTheModelsSqlOnThoseNamesRuns) {
  fake_provider();
  const std::string csv = "Şehir,Tutar,Birim Fiyat,Sipariş No\n"
                          "İstanbul,10.5,2.5,S-001\nAnkara,4,1,S-002\nİstanbul,1.25,0.5,S-003\nİzmir,7,3.5,S-004\n";
  ASSERT_EQ(post_json("/playground/api/session", json::Json::object()).status, 200);
  const Reply uploaded = upload("/playground/api/upload", "siparisler.csv", csv);
  ASSERT_EQ(uploaded.status, 200) << uploaded.body;
  const Reply started = post_json("/playground/api/start_etl", json::Json::object());
  ASSERT_EQ(started.status, 200) << started.body;
  const json::Json task = finished("/playground/api/etl_status/" + started.json().value("task_id", std::string()));
  ASSERT_EQ(task.value("status", std::string()), "completed") << task.dump();

  std::string table = task["result"].value("duckdb_table", std::string());
  for (char& c : table) c = c == '-' ? '_' : c;
  model_->set_default(test_support::FakeModelReply::text(
      {json::Json{{"sql", "SELECT şehir, SUM(tutar) AS toplam, SUM(birim_fiyat) AS fiyat FROM " + table + " GROUP BY şehir ORDER BY şehir"},
                  {"answer", "-"}}.dump()}));
  const Reply answered = post_json("/playground/api/chat_text", {{"message", "Her ilin toplamı?"}});
  ASSERT_EQ(answered.status, 200) << answered.body;
  // The model's SQL on the names it was given ran: İstanbul's two rows summed.
  EXPECT_THAT(answered.body, HasSubstr("İstanbul | 11,75 | 3"));
  ASSERT_FALSE(model_->requests().empty());
  const std::string prompt = model_->requests().back().body_json()["messages"].back()["content"];
  // Every column listed by the name SQL takes; the profile names them so too.
  for (const char* line : {"- şehir (", "- tutar (", "- birim_fiyat (", "- sipariş_no ("})
    EXPECT_THAT(prompt, HasSubstr(line)) << prompt;
  EXPECT_THAT(prompt, HasSubstr("VERI SETI PROFILI:")) << prompt;
  // A file header other than that name comes once, as the label beside its column.
  for (const std::string header : {"Şehir", "Tutar", "Birim Fiyat", "Sipariş No"}) {
    SCOPED_TRACE(header);
    std::size_t count = 0;
    for (std::size_t at = prompt.find(header); at != std::string::npos; at = prompt.find(header, at + 1)) ++count;
    EXPECT_EQ(count, 1u) << prompt;
    EXPECT_THAT(prompt, HasSubstr("dosyadaki başlığı \"" + header + "\"")) << prompt;
  }
}

TEST_F(UploadsAndAssistant, ThePageSummaryWithoutAProviderSaysSoAsDataInTheReadersLanguage) {
  const std::string etl = uploaded_dataset();
  ASSERT_FALSE(etl.empty());
  put_file(base_->path / "config" / "charts_config.json",
           json::Json{{"charts", {{{"id", 1}, {"title", "Günlük ciro"}, {"subject_id", 1}, {"etl_id", etl}, {"chart_type", "line"},
                                   {"enabled", true},
                                   {"metric_spec", {{"chart_family", "line"}, {"x_dimension", "tarih"}, {"time_grain", "day"},
                                                    {"measures", {{{"column", "tutar"}, {"aggregation", "sum"}}}}}}}}}}
               .dump());
  const struct {
    const char* lang;
    const char* text;
  } cases[] = {{"tr", "Yapılandırılmış bir AI sağlayıcısı yok"}, {"en", "No AI provider is configured"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    get(std::string("/set_language/") + c.lang);
    // Asked as the page asks it.
    const int fd = connect_loopback(port_);
    ASSERT_GE(fd, 0);
    const std::string request = "GET /api/get_page_insight?chart_ids=system_1 HTTP/1.0\r\nHost: localhost\r\nCookie: session=" +
                                admin_ + "\r\nSec-Fetch-Dest: empty\r\nSec-Fetch-Site: same-origin\r\nSec-Fetch-Mode: cors\r\n\r\n";
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    const Reply r = read_reply(fd);
    EXPECT_EQ(r.status, 200) << r.body;
    const json::Json answer = r.json();
    EXPECT_EQ(answer.value("no_provider", false), true) << r.body;
    EXPECT_THAT(answer.value("message", std::string()), HasSubstr(c.text)) << r.body;
    EXPECT_THAT(r.body, ::testing::Not(HasSubstr("AI Error")));
    EXPECT_FALSE(answer.contains("insight")) << r.body;
  }
  EXPECT_TRUE(model_->requests().empty());
}

}  // namespace
}  // namespace vx::server::testing
