// The wizard request and the task endpoints through the area's routes: who may call them, the
// checks of the request (datasets, consent for a hosted provider), the task it registers and
// how a run without datasets or provider ends, and the task status answers.
#include "ai/wizard/routes.h"
#include "app/foundation/directories.h"
#include "app/foundation/languages.h"
#include "app/users/current_user.h"
#include "data/store/internal/connections.h"
#include "data/store/rebuild.h"
#include "data/store/store.h"
#include "data/tasks/background.h"
#include "data/tasks/task_registry.h"
#include "support/fixture_files.h"
#include "support/printed_lines.h"
#include "support/request_options.h"
#include "support/signed_in_client.h"
#include "support/temp_dir.h"
#include "support/test_foundation.h"

#include <gtest/gtest.h>

#include <map>

namespace vx::ai {
namespace {

using vx::json::Json;
namespace fs = std::filesystem;

// Prepares the process once, before the first test: language files are linked into a temporary
// resource folder, the foundation starts on the two folders, and messages follow the session's
// language. Per-test state belongs in the fixture below.
class ProcessEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The language files must be in place before the foundation is initialised on the same folder,
    // as the tests compare translated messages.
    test_support::link_repository_resources(resources.path, test_support::ResourceParts::languages);
    test_support::init_development_foundation(base.path, resources.path, printed.sink());
    foundation::session_lang_provider = users::session_language;
  }
  // Collects what the code prints. It is declared first and so destroyed last, after the folders;
  // DatasetPreviews reads it through g_env.
  test_support::PrintedLines printed;
  test_support::TempDir base{"vx-wizard"};
  test_support::TempDir resources{"vx-wizard-res"};
};
// GoogleTest takes ownership of the environment and deletes it, so this pointer must not be freed.
// It is kept for access to the printed lines.
ProcessEnvironment* const g_env =
    static_cast<ProcessEnvironment*>(::testing::AddGlobalTestEnvironment(new ProcessEnvironment));

// Gives each test a new app with the wizard's routes, an emptied configuration folder and a client
// signed in as an administrator.
class WizardRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    // Settings, subjects and users written by an earlier test must not reach the next one. The
    // error_code overload keeps a folder that does not exist yet from throwing.
    fs::remove_all(foundation::directories().CONFIG_DIR, ec);
    app_ = std::make_unique<web::App>(web::AppConfig{.secret_key = "wizard-test"});
    app_->set_exception_logger([](const web::Request&, std::exception_ptr) {});
    std::map<std::string, web::Handler> handlers;
    // The area hands over its endpoints through a callback instead of binding URLs. Wrapping each
    // handler in users::guarded here puts the access rule in front of it; without that,
    // OnlyAdministrators would test nothing.
    register_wizard_routes([&](std::string_view endpoint, users::Access access, web::Handler handler) {
      handlers.emplace(std::string(endpoint), users::guarded(std::move(access), std::move(handler)));
    });
    // The URLs are bound by hand. handlers.at throws when an endpoint was not registered, so a
    // renamed endpoint fails in SetUp and not later as a puzzling 404.
    app_->route("/api/dashboard/wizard_generate", {"POST"}, "wizard_generate", handlers.at("wizard_generate"));
    app_->route("/api/task_status/<task_id>", {"GET"}, "get_task_status_api", handlers.at("get_task_status_api"));
    app_->route("/api/tasks", {"GET"}, "list_active_tasks", handlers.at("list_active_tasks"));
    app_->route("/api/dashboard/wizard_ai_preview", {"POST"}, "wizard_ai_preview", handlers.at("wizard_ai_preview"));
    admin_ = std::make_unique<web::TestClient>(*app_);
    test_support::sign_in_as(*admin_, 1, "admin", "admin");
  }
  // Accepted requests start real runs: none may outlive the test's folders and the process.
  void TearDown() override { EXPECT_TRUE(tasks::wait_for_background_workers(std::chrono::seconds(30))); }
  // Makes a hosted provider the default. The file may be rewritten between requests: RequestChecks
  // relies on the next request seeing the new settings.
  void online_provider() {
    test_support::write_json_file(foundation::directories().CONFIG_DIR + "/ai_settings.json",
                                  {{"default_provider", "openai"}, {"providers", {{"openai", {{"model", "x"}, {"enabled", true}}}}}});
  }
  // Posts as the administrator and returns the status with the parsed answer, so that both are
  // compared in one expectation.
  std::pair<int, Json> generate(const Json& body) {
    web::TestResponse r = admin_->post("/api/dashboard/wizard_generate", test_support::json_body(body));
    return {r.status(), json::loads(r.body())};
  }
  // The client is built on the app, so the app is declared first: members are destroyed in reverse
  // order and the client goes before it.
  std::unique_ptr<web::App> app_;
  std::unique_ptr<web::TestClient> admin_;
};

TEST_F(WizardRoutes, OnlyAdministrators) {
  web::TestClient nobody(*app_);
  web::TestClient user(*app_);
  test_support::sign_in_as(user, 2, "ayse", "user");
  for (web::TestClient* client : {&nobody, &user}) {
    web::TestRequestOptions o;
    // The body names a dataset, so a refusal comes from the access rule and not from the check for
    // missing ids.
    o.json = Json{{"etl_ids", {"e1"}}};
    std::vector<web::TestResponse> answers;
    answers.push_back(client->post("/api/dashboard/wizard_generate", o));
    answers.push_back(client->get("/api/task_status/x"));
    answers.push_back(client->get("/api/tasks"));
    for (web::TestResponse& r : answers) {
      // Both callers get 401, and only the message tells a missing session from a missing right.
      EXPECT_EQ(r.status(), 401);
      EXPECT_EQ(json::loads(r.body()), (Json{{"error", client == &nobody ? "Oturum açık değil ya da oturumunuz sona erdi. Lütfen yeniden giriş yapın." : "Bu işlemi yalnızca bir yönetici yapabilir."}}));
    }
  }
  // The refused requests must not have left a task behind.
  EXPECT_EQ(tasks::list_active_tasks(), Json::array());
}

TEST_F(WizardRoutes, RequestChecks) {
  // A null body is answered like an object without ids, with the message about missing datasets.
  // Other bodies that are no object get a different message below.
  for (const Json& body : {Json(nullptr), Json::object(), Json{{"etl_ids", Json::array()}}, Json{{"etl_ids", ""}}})
    EXPECT_EQ(generate(body), (std::pair<int, Json>{400, {{"error", "Hiçbir veri seti seçilmedi"}}})) << body.dump();
  // Not JSON at all, or JSON that is no object: 400 saying so in the session's language.
  const std::pair<int, Json> not_object{400, {{"error", "İstek gövdesi bir JSON nesnesi olmalıdır."}}};
  // The last text is a number too large for a double; it must end in the same 400 and not in a
  // server error.
  for (const auto& [type, text] : {std::pair{"text/plain", "etl_ids=1"}, {"application/x-www-form-urlencoded", "etl_ids=1"},
                                   {"application/json", "{"}, {"application/json", "\"x\""}, {"application/json", "1e999999"}}) {
    web::TestRequestOptions o;
    o.body = text;
    o.content_type = type;
    web::TestResponse r = admin_->post("/api/dashboard/wizard_generate", o);
    EXPECT_EQ((std::pair<int, Json>{r.status(), json::loads(r.body())}), not_object) << type << " " << text;
  }
  EXPECT_EQ(generate(Json::array({1})), not_object);

  online_provider();
  // Two separate refusals: this one when no approval was given, the next when approval was given
  // but does not cover every selected dataset.
  const std::string required = "Veri satırlarının yapay zekâ sağlayıcısına gönderilmesi için önce veri seti önizlemelerini inceleyip onay vermelisiniz.";
  const std::string invalid = "Onay, seçilen veri setlerinin tamamını kapsamıyor. Önizlemeleri yeniden inceleyip onaylayın.";
  // The number 7 and the text "7" are the same id, but "7 " is not. In that case the flag " on "
  // is accepted with its spaces, so the request gets past the first check and fails on coverage,
  // with the second message. A blank selected id leaves nothing to cover, so the flag is enough.
  // Only the exact method "generate" asks for consent, which is why "Generate" passes without it.
  struct Case {
    const char* name;
    Json body;
    int status;
    std::string error;  // empty: accepted
  } cases[] = {
      {"online, generate, no approval", {{"etl_ids", {7}}, {"method", "generate"}}, 400, required},
      {"approved, ids compare as texts", {{"etl_ids", {"7"}}, {"method", "generate"}, {"ai_dataset_approved", "true"}, {"approved_etl_ids", {7}}}, 200, ""},
      {"approval texts are not trimmed", {{"etl_ids", {"7"}}, {"method", "generate"}, {"ai_dataset_approved", " on "}, {"approved_etl_ids", {"7 "}}}, 400, invalid},
      {"approval covers only some", {{"etl_ids", {"7", "8"}}, {"method", "generate"}, {"ai_dataset_approved", true}, {"approved_etl_ids", {"7"}}}, 400, invalid},
      {"blank selected ids leave only the flag", {{"etl_ids", {" "}}, {"method", "generate"}, {"ai_dataset_approved", 1}}, 200, ""},
      {"Generate is not generate", {{"etl_ids", {7}}, {"method", "Generate"}}, 200, ""},
      {"existing charts need no consent", {{"etl_ids", {7}}}, 200, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [status, answer] = generate(c.body);
    EXPECT_EQ(status, c.status);
    // An accepted request starts a real background run, whose end is awaited in TearDown.
    if (c.error.empty()) {
      EXPECT_EQ(answer["success"], true);
      EXPECT_EQ(answer["message"], "Sihirbaz başlatıldı...");
    } else {
      EXPECT_EQ(answer, (Json{{"error", c.error}}));
    }
  }
  // A local provider: "generate" is accepted without approval unless the page asks for it.
  test_support::write_json_file(foundation::directories().CONFIG_DIR + "/ai_settings.json",
                                {{"default_provider", "ollama"}, {"local_providers", {{"ollama", {{"enabled", true}}}}}});
  EXPECT_EQ(generate({{"etl_ids", {7}}, {"method", "generate"}}).first, 200);
  // The page can ask for approval even with a local provider; "yes" counts as true under the flag
  // rule tested below.
  EXPECT_EQ(generate({{"etl_ids", {7}}, {"method", "generate"}, {"require_dataset_approval", "yes"}}).first, 400);
  // No provider that could write the charts (none named, or the named one switched off): refused
  // before any dataset is read, in the session's language; the existing charts need none here.
  const Json missing{{"error", "Yapılandırılmış bir AI sağlayıcısı yok; yapay zekâ yeni grafik yazamaz. Mevcut grafikleri "
                               "kullanın ya da AI ayarlarından bir sağlayıcı seçin."}};
  // Empty settings name no provider, and the second entry names one that is switched off.
  for (const Json& settings : {Json::object(), Json{{"default_provider", "ollama"}, {"local_providers", {{"ollama", {{"enabled", false}}}}}}}) {
    test_support::write_json_file(foundation::directories().CONFIG_DIR + "/ai_settings.json", settings);
    // Full approval is sent along, so the missing provider is the one reason left for a refusal.
    EXPECT_EQ(generate({{"etl_ids", {7}}, {"method", "generate"}, {"ai_dataset_approved", true}, {"approved_etl_ids", {7}}}),
              (std::pair<int, Json>{400, missing}))
        << settings.dump();
    EXPECT_EQ(generate({{"etl_ids", {7}}}).first, 200);
  }
}

TEST_F(WizardRoutes, AnAcceptedRequestGetsATaskThatEndsWithAClearOutcome) {
  // The configuration folder is empty, so "e1" matches no dataset. The request is still accepted,
  // and the problem shows up in the task.
  const auto [status, answer] = generate({{"etl_ids", {"e1"}}});
  ASSERT_EQ(status, 200);
  const std::string id = answer["task_id"];
  // The final status exists once the worker has ended; reading earlier could find the task still
  // running.
  ASSERT_TRUE(tasks::wait_for_background_workers(std::chrono::seconds(10)));
  web::TestResponse r = admin_->get("/api/task_status/" + id);
  ASSERT_EQ(r.status(), 200);
  const Json task = json::loads(r.body());
  EXPECT_EQ(task["type"], "dashboard_wizard");
  EXPECT_EQ(task["description"], "Dashboard Sihirbazı Çalışıyor");
  EXPECT_EQ(task["total_steps"], 100);
  EXPECT_EQ(task["status"], "failed");
  // No dataset and no provider: the architect's "AI Error" holds no widget.
  EXPECT_EQ(task["error"], "Yapay zekâ sağlayıcısı boş yanıt döndü. Lütfen API ayarlarını kontrol edin.");
  // The status answer carries the whole task, 13 fields, while an entry in the list of active
  // tasks further down has 7.
  EXPECT_EQ(task.size(), 13u);

  EXPECT_EQ(admin_->get("/api/task_status/never-issued").status(), 404);
  EXPECT_EQ(json::loads(admin_->get("/api/task_status/never-issued").body()), (Json{{"error", "Görev bulunamadı"}}));

  // A second task is created by hand and set to running. It is the single entry listed, which also
  // shows that the failed wizard task has dropped out.
  const std::string running = tasks::create_task("save_query", "Save Query: x", 100);
  tasks::update_task_status(running, "running");
  const Json listed = json::loads(admin_->get("/api/tasks").body());
  ASSERT_EQ(listed["tasks"].size(), 1u);
  EXPECT_EQ(listed["tasks"][0]["id"], running);
  EXPECT_EQ(listed["tasks"][0].size(), 7u);
  // The task registry outlives this fixture. A task left running would still be listed for
  // OnlyAdministrators, which expects an empty list.
  tasks::update_task_status(running, "completed");
}

// Text is trimmed and compared with a few accepted words in any case, so "2" is false although the
// text is not empty. Numbers and lists follow their own rule: 1 is true, and so is a list with one
// item, even when that item is 0.
TEST(RequestFlags, TheFlagRule) {
  const std::pair<Json, bool> cases[] = {{"Yes", true},   {" on ", true}, {"1", true},  {true, true},  {1, true},
                                         {Json::array({0}), true},        {"TRUE", true}, {"no", false}, {"0", false},
                                         {"2", false},    {"", false},    {false, false}, {0, false},  {nullptr, false},
                                         {Json::array(), false}};
  for (const auto& [value, expected] : cases) EXPECT_EQ(_truthy_request_flag(value), expected) << value.dump();
}


// The dataset previews: 400 without ids (whatever the body), one entry per id in request order,
// masked rows under a hosted provider, and another subject's dataset answered as unknown to an
// administrator who looks at the system as a user without that subject's right.
TEST_F(WizardRoutes, DatasetPreviews) {
  // The client is a parameter, though the calls here all pass the administrator.
  auto preview = [&](web::TestClient& client, const Json& body) {
    web::TestResponse r = client.post("/api/dashboard/wizard_ai_preview", test_support::json_body(body));
    return std::pair<int, Json>{r.status(), json::loads(r.body())};
  };
  const Json no_ids = {{"error", "Hiçbir veri seti seçilmedi"}};
  // This endpoint has one answer for every unusable body: lists, text and an oversized number get
  // the message about missing ids, where wizard_generate asks for an object. A single id given as
  // text instead of a list is refused as well, and blank ids do not count.
  for (const Json& body : {Json(nullptr), Json::object(), Json{{"etl_ids", Json::array()}}, Json{{"etl_ids", {" ", ""}}},
                           Json{{"etl_ids", "e1"}}, Json("x"), Json::array({1}), json::loads("1e999999")})
    EXPECT_EQ(preview(*admin_, body), (std::pair<int, Json>{400, no_ids})) << body.dump();

  // The first and third rows share a customer to show that equal values get equal masks. The
  // e-mail address sits in a column that is not itself masked, and the NaN must become null in the
  // answer.
  frame::Frame orders = frame::Frame::from_columns(
      {{"customer_name", frame::Column::strings({"Ayşe Yılmaz", "Mehmet Kaya", "Ayşe Yılmaz"})},
       {"note", frame::Column::strings({"ayse@example.com", "-", "-"})},
       {"amount", frame::Column::float64({1.5, NAN, 3})}});
  ASSERT_TRUE(store::create_table_from_dataframe(orders, "wp_orders"));
  ASSERT_TRUE(store::create_table_from_dataframe(frame::Frame::from_columns({{"v", frame::Column::int64({1})}}), "wp_other"));
  store::close_thread_connection();
  // Dataset 7 has a numeric id and a table, and "e-none" has no table. Subject 2 exists for the
  // check of rights further down.
  test_support::write_json_file(foundation::directories().CONFIG_DIR + "/subjects.json",
                                json::loads(R"({"subjects": [
                                  {"id": 1, "name": "Satış", "etl": [{"id": 7, "name": "Siparişler", "duckdb_table": "wp_orders"},
                                                                     {"id": "e-none", "name": "Boş"}]},
                                  {"id": 2, "name": "İK", "etl": [{"id": "e-hr", "name": "Maaşlar", "duckdb_table": "wp_other"}]}]})"));
  online_provider();
  // The five ids cover a number, the same id with a leading space, another subject's dataset, an
  // unknown id and a repeat. The request asks for no masking, which a hosted provider overrides.
  const auto [status, answer] = preview(*admin_, {{"etl_ids", {7, " 7", "e-hr", "nope", 7}}, {"mask_identifiers", false}});
  ASSERT_EQ(status, 200) << answer.dump();
  EXPECT_EQ(answer["success"], true);
  EXPECT_EQ(answer["provider"], "openai");
  EXPECT_EQ(answer["provider_scope"], "online");
  EXPECT_EQ(answer["mask_forced"], true);
  EXPECT_EQ(answer["is_masked"], true);
  EXPECT_EQ(answer["requires_approval_default"], true);
  const Json& previews = answer["previews"];
  // One entry for each requested id: the repeated 7 is answered again, not merged with the first.
  ASSERT_EQ(previews.size(), 5u);
  const Json& first = previews[0];
  EXPECT_EQ(first["etl_id"], "7");
  EXPECT_EQ(first["etl_name"], "Satış - Siparişler");
  EXPECT_EQ(first["total_rows"], 3);
  EXPECT_EQ(first["total_columns"], 3);
  EXPECT_EQ(first.size(), 11u);
  // Only the name column is suggested for masking as a whole; the address in the note is replaced
  // within its cell.
  EXPECT_EQ(first["suggested_mask_columns"], Json::array({"customer_name"}));
  ASSERT_EQ(first["sample_rows"].size(), 3u);
  // Rows 0 and 2 hold the same customer and get the same token, so repeats can still be recognised
  // without showing the name.
  EXPECT_EQ(first["sample_rows"][0]["customer_name"], "IDCOL1_0001");
  EXPECT_EQ(first["sample_rows"][2]["customer_name"], "IDCOL1_0001");
  EXPECT_EQ(first["sample_rows"][0]["note"], "[email_masked]");
  EXPECT_EQ(first["sample_rows"][1]["amount"], nullptr);
  // The preview text is built separately from the sample rows, so the name must be absent there
  // too.
  EXPECT_EQ(first["preview_text"].get<std::string>().find("Ayşe"), std::string::npos);
  EXPECT_EQ(first["columns_info"][2]["name"], "amount");
  // Ids are not trimmed, so " 7" is unknown. The fallback name is "ETL " followed by the id as
  // sent, which explains the two spaces.
  EXPECT_EQ(previews[1], (Json{{"error", "Veri seti bulunamadı"}, {"etl_id", " 7"}, {"etl_name", "ETL  7"}}));
  EXPECT_EQ(previews[2]["etl_name"], "İK - Maaşlar");
  EXPECT_EQ(previews[3]["error"], "Veri seti bulunamadı");
  EXPECT_EQ(previews[4]["etl_id"], "7");

  // A local provider: masking only when asked for.
  test_support::write_json_file(foundation::directories().CONFIG_DIR + "/ai_settings.json",
                                {{"default_provider", "ollama"}, {"local_providers", {{"ollama", Json::object()}}}});
  // Masking was asked for, so it applies without being forced.
  const auto local = preview(*admin_, {{"etl_ids", {"7", "e-none"}}, {"mask_identifiers", "yes"}}).second;
  EXPECT_EQ(local["provider_scope"], "local");
  EXPECT_EQ(local["is_masked"], true);
  EXPECT_EQ(local["mask_forced"], false);
  // A known dataset without a table gets its own message and keeps its name, unlike an unknown id,
  // which falls back to "ETL" and the id.
  EXPECT_EQ(local["previews"][1], (Json{{"error", "Dataset not found"}, {"etl_id", "e-none"}, {"etl_name", "Boş"}}));
  // Without settings there is no provider: the scope is unknown, nothing forces masking and the
  // real names appear.
  std::filesystem::remove(foundation::directories().CONFIG_DIR + "/ai_settings.json");
  const auto plain = preview(*admin_, {{"etl_ids", {"7"}}}).second;
  EXPECT_EQ(plain["provider"], nullptr);
  EXPECT_EQ(plain["provider_scope"], "unknown");
  EXPECT_EQ(plain["previews"][0]["sample_rows"][0]["customer_name"], "Ayşe Yılmaz");

  // Viewing as a user whose right covers subject 1 only: subject 2's dataset is unknown.
  test_support::write_json_file(foundation::directories().CONFIG_DIR + "/users.json",
                                {{"admin", {{"id", 1}, {"role", "admin"}, {"allowed_subjects", {1}}}}});
  // The role stays admin; this session flag alone makes the rights in users.json count.
  admin_->session_transaction([](web::Session& session) { session.set("view_as_user", true); });
  const auto restricted = preview(*admin_, {{"etl_ids", {"e-hr", "7"}}}).second;
  // Exactly the answer an unknown id gets, so it does not reveal that the dataset exists.
  EXPECT_EQ(restricted["previews"][0], (Json{{"error", "Veri seti bulunamadı"}, {"etl_id", "e-hr"}, {"etl_name", "ETL e-hr"}}));
  EXPECT_EQ(restricted["previews"][1]["etl_name"], "Satış - Siparişler");

  // The statistics steps log under the wizard's own tag: a stored profile without its detailed
  // parts is refreshed.
  {
    // The block ends the connection's lifetime before the next preview runs. The UPDATE relies on
    // the earlier previews having stored a profile for dataset 7, and it cuts that profile down to
    // a bare row count.
    auto conn = store::get_connection(false);
    conn->execute("UPDATE ai_etl_statistics SET stats_json = '{\"row_count\": 3}' WHERE etl_id = '7'");
    store::_safe_close_connection(conn);
  }
  store::close_thread_connection();
  // Discards what earlier requests printed, so the lines checked below belong to the next preview.
  g_env->printed.take();
  const Json tagged = preview(*admin_, {{"etl_ids", {"7"}}}).second;
  std::string printed;
  for (const std::string& line : g_env->printed.take()) printed += line + "\n";
  EXPECT_EQ(tagged["previews"][0]["total_rows"], 3) << tagged.dump();
  EXPECT_NE(printed.find("[DASHBOARD_AI_PREVIEW] stats_incomplete etl_id=7 refreshing"), std::string::npos) << printed;
  // The shared statistics steps must not log under the other tag.
  EXPECT_EQ(printed.find("[AI_DATASET_PREVIEW]"), std::string::npos) << printed;

  // A semantic model that cannot be loaded fails that dataset's preview with its reason; the
  // other datasets are previewed.
  const fs::path models = fs::path(foundation::directories().CONFIG_DIR) / "semantic_models";
  // A plain file where the folder should be makes loading the models fail. Any real folder has to
  // go first, or the file could not take its name.
  fs::remove_all(models);
  test_support::put_file(models, "not a folder");
  const Json failed = preview(*admin_, {{"etl_ids", {"7", "e-none"}}}).second;
  // Removed straight after the request, because the ASSERT below can leave the test early.
  fs::remove(models);
  ASSERT_EQ(failed["previews"].size(), 2u) << failed.dump();
  const Json& entry = failed["previews"][0];
  // A failed preview is cut down to three fields: the error, the id and the dataset's name, here
  // without the subject in front.
  EXPECT_EQ(entry.size(), 3u) << entry.dump();
  EXPECT_EQ(entry["etl_id"], "7");
  EXPECT_EQ(entry["etl_name"], "Siparişler");
  // The reason itself must arrive: text that is not empty and not the general "Preview failed".
  // Its wording is left open.
  EXPECT_TRUE(entry["error"].is_string() && !entry["error"].get<std::string>().empty() &&
              entry["error"] != "Preview failed") << entry.dump();
  // The dataset after the failed one still gets its own answer, so one failure does not end the
  // loop.
  EXPECT_EQ(failed["previews"][1]["error"], "Dataset not found");
}

}  // namespace
}  // namespace vx::ai
