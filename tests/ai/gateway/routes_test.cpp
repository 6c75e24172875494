// The gateway's routes through the whole application: who may call them, the settings page in
// both languages (never a key), the two actions with locked saves and a damaged file kept, the
// provider context, the methods and unbuilt routes, and the AI dataset preview over the
// health-check fixture and a stored dataset, with hostile bodies.
#include "ai/gateway/ai_dataset.h"
#include "ai/gateway/gateway.h"
#include "app/foundation/stored_secrets.h"
#include "app/users/heavy_requests.h"
#include "charts/code/code_hygiene.h"
#include "data/etl/ai_privacy.h"
#include "data/etl/data_summary.h"
#include "data/etl/identifier_columns.h"
#include "data/etl/profile.h"
#include "data/store/store.h"
#include "data/subjects/subject_data.h"
#include "platform/sql/fail_hook.h"
#include "platform/sql/statement_deadline.h"
#include "platform/web/test_client.h"
#include "support/fixture_files.h"
#include "support/foundation_env.h"
#include "support/main_app.h"
#include "support/request_options.h"
#include "support/signed_in_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace vx::ai {
namespace {

namespace fs = std::filesystem;
using test_support::json_body;
using vx::json::Json;

// Set during static initialisation, before any test body runs. The lazily built app() and the path
// helpers below read their folders from this pointer.
vx::testing::FoundationEnvironment* const env = vx::testing::foundation_environment();

Json J(const char* text) { return json::loads(text); }

// One application is built on the first call and then shared by every test here, so tests stay
// apart only through the files SetUp rewrites and through fresh clients. Building it lazily keeps
// env->base() from being asked for before the tests start.
web::App& app() {
  static std::unique_ptr<web::App> made =
      test_support::make_main_app(env->base(), fs::path(VX_SOURCE_DIR) / "resources", "gateway-test-secret");
  return *made;
}

fs::path settings_file() { return env->config_dir() / "ai_settings.json"; }

// Reads raw bytes, so a caller can check that a file was left exactly as it was. A missing file
// gives an empty string, not an error.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class GatewayRoutes : public ::testing::Test {
 protected:
  // Runs once, since the tests only read gw_sales. The second amount is NaN on purpose:
  // PreviewOrderOfRefusals expects it back as null in sample row 1, and expects three rows in
  // total.
  static void SetUpTestSuite() {
    frame::Frame df = frame::Frame::from_columns(
        {{"customer_name", frame::Column::strings({"ACME", "Beta", "ACME"})},
         {"amount", frame::Column::float64({1.5, NAN, 3})}});
    ASSERT_TRUE(store::create_table_from_dataframe(df, "gw_sales"));
  }
  // The suite's own thread holds a store connection after its table was created, so it is closed
  // when the last test is done.
  static void TearDownTestSuite() { store::close_thread_connection(); }
  // Removing ai_settings.json means each test begins with no provider saved and no default. The
  // access rules the preview tests lean on are set here: dataset etl-gw belongs to subject 3,
  // which mehmet may read and ayse, allowed subject 4 only, may not.
  void SetUp() override {
    for (const char* f : {"subjects.json", "users.json", "ai_settings.json"}) fs::remove(env->config_dir() / f);
    test_support::write_json_file(env->config_dir() / "subjects.json", J(R"({"subjects": [
      {"id": 3, "name": "Satış", "etl": [{"id": "etl-gw", "duckdb_table": "gw_sales"}]},
      {"id": 4, "name": "Finans", "etl": []}]})"));
    test_support::write_json_file(env->config_dir() / "users.json", J(R"({
      "admin": {"id": 1, "role": "admin"},
      "ayse": {"id": 5, "role": "user", "allowed_subjects": ["4"]},
      "mehmet": {"id": 6, "role": "user", "allowed_subjects": ["3"]}})"));
    test_support::sign_in_as(admin, 1, "admin", "admin");
    test_support::sign_in_as(ayse, 5, "ayse", "user");
    test_support::sign_in_as(mehmet, 6, "mehmet", "user");
  }
  // An empty body is parsed as null, so a caller that only checks the status does not fail on the
  // parse.
  std::pair<int, Json> post(web::TestClient& c, const std::string& url, const Json& body) {
    web::TestResponse r = c.post(url, json_body(body));
    Json parsed = json::loads(r.body().empty() ? "null" : r.body());
    return {r.status(), parsed};
  }
  // The status check does not stop the test, and the body is parsed whatever the status was.
  // Refusals must therefore answer in JSON too.
  Json preview(web::TestClient& c, const Json& body, int status) {
    web::TestResponse r = c.post("/api/ai_dataset_preview", json_body(body));
    EXPECT_EQ(r.status(), status) << body.dump() << " " << r.body().substr(0, 300);
    return json::loads(r.body());
  }
  // Members are built anew for each test, so a language or sign-in set in one test's session does
  // not reach the next. The client nobody is never signed in.
  web::TestClient admin{app()}, ayse{app()}, mehmet{app()}, nobody{app()};
};

TEST_F(GatewayRoutes, AccessMethodsAndUnbuiltRoutes) {
  // The page sends a visitor without the right role to the dashboard, while the API routes below
  // answer 401 with a JSON error. A script calling them can then tell a refusal from a page.
  EXPECT_EQ(nobody.get("/ai_settings").header("Location"), "/dashboard");
  EXPECT_EQ(ayse.get("/ai_settings").header("Location"), "/dashboard");
  for (const char* url : {"/api/save_ai_provider", "/api/set_default_ai_provider"}) {
    // A signed-in user who is no administrator gets 401 just like a visitor without a session, not
    // 403. The 403 further down is for a foreign Origin.
    EXPECT_EQ(post(ayse, url, J(R"({"type": "openai"})")), std::make_pair(401, J(R"({"error": "Bu işlemi yalnızca bir yönetici yapabilir."})")));
    EXPECT_EQ(post(nobody, url, J(R"({"type": "openai"})")).first, 401);
  }
  EXPECT_EQ(nobody.get("/api/ai_provider_context").status(), 401);
  // Reading the provider context needs only a signed-in user; changing the provider needs an
  // administrator.
  EXPECT_EQ(ayse.get("/api/ai_provider_context").status(), 200);
  EXPECT_EQ(preview(nobody, J(R"({"subject_id": 3, "etl_id": "etl-gw"})"), 401), J(R"({"error": "Oturum açık değil ya da oturumunuz sona erdi. Lütfen yeniden giriş yapın."})"));

  // A save sent from another site's page changes nothing.
  web::TestRequestOptions foreign = json_body(J(R"({"type": "openai", "model": "x"})"));
  // The client is the administrator and the body names a type and a model, as accepted saves do,
  // so the Origin header is what sets this request apart. The file check after it works because
  // SetUp removed the file.
  foreign.headers.add("Origin", "http://evil.example");
  EXPECT_EQ(admin.post("/api/save_ai_provider", foreign).status(), 403);
  EXPECT_FALSE(fs::exists(settings_file()));

  // Each route is tried with the method it does not take. The answer must be 405, which also shows
  // that the path itself is registered.
  EXPECT_EQ(admin.post("/ai_settings").status(), 405);
  EXPECT_EQ(admin.get("/api/batch_generate").status(), 405);
  EXPECT_EQ(admin.get("/api/save_ai_provider").status(), 405);
  EXPECT_EQ(admin.post("/api/ai_provider_context").status(), 405);
  EXPECT_EQ(admin.post("/api/chat_stream", json_body(Json::object())).status(), 400) << "built: no dataset named";
  EXPECT_EQ(admin.post("/api/batch_generate", json_body(Json::object())).status(), 400) << "built: no dataset named";
}

TEST_F(GatewayRoutes, PageNeverHoldsAKeyInEitherLanguage) {
  // ASSERT and not EXPECT, because everything after it reads the file this save creates.
  ASSERT_EQ(post(admin, "/api/save_ai_provider", J(R"({"type": "openai", "api_key": "sk-very-secret", "model": "gpt-x"})")).first, 200);
  const std::string stored = read_text(settings_file());
  EXPECT_EQ(stored.find("sk-very-secret"), std::string::npos) << "stored encrypted";
  const std::string token = json::loads(stored)["providers"]["openai"]["api_key"];
  // Decrypting the stored token gives the key back, so the field holds the key in encrypted form
  // and not a placeholder or a cut-off copy.
  EXPECT_EQ(foundation::decrypt_text(token), "sk-very-secret");
  for (const char* lang : {"tr", "en"}) {
    // The page takes its language from the session, so one client can ask for both versions of the
    // same stored settings.
    admin.session_transaction([&](web::Session& s) { s.set("lang", lang); });
    web::TestResponse page = admin.get("/ai_settings");
    ASSERT_EQ(page.status(), 200) << lang;
    EXPECT_EQ(page.body().find("sk-very-secret"), std::string::npos) << lang;
    // Even the encrypted form must stay off the page. Searching for its first 20 characters also
    // catches a page that shows the token shortened.
    EXPECT_EQ(page.body().find(token.substr(0, 20)), std::string::npos) << lang;
    EXPECT_NE(page.body().find("gpt-x"), std::string::npos);
    EXPECT_NE(page.body().find(lang == std::string("tr") ? "Kayıtlı bir anahtar var." : "A key is stored."), std::string::npos);
    // Saving openai does not make it the default, so the page must list its model and the stored
    // key and still say that no provider is configured.
    EXPECT_NE(page.body().find(lang == std::string("tr") ? "Yapılandırılmış bir AI sağlayıcısı yok" : "No AI provider is configured"),
              std::string::npos);
  }
}

TEST_F(GatewayRoutes, SavesAndTheDefault) {
  struct Step {
    const char* url;
    const char* body;
    int status;
  };
  // Two kinds of refusal: an object whose type is missing, empty, null or not text, and a body
  // that is no object at all. An empty object is left out for the default route on purpose,
  // because there it clears the default and answers 200, as tested further down.
  const Step refused[] = {{"/api/save_ai_provider", R"({})", 400},           {"/api/save_ai_provider", R"({"type": ""})", 400},
                          {"/api/save_ai_provider", R"({"type": null})", 400}, {"/api/save_ai_provider", R"({"type": [1]})", 400},
                          {"/api/save_ai_provider", R"([1])", 400},          {"/api/save_ai_provider", R"("x")", 400},
                          {"/api/save_ai_provider", R"(null)", 400},         {"/api/set_default_ai_provider", R"([1])", 400},
                          {"/api/set_default_ai_provider", R"(7)", 400}};
  for (const Step& s : refused) {
    // The body goes out as raw text and not through json_body, so the server receives exactly the
    // characters in the table.
    web::TestResponse r = admin.post(s.url, {.body = s.body, .content_type = "application/json"});
    EXPECT_EQ(r.status(), s.status) << s.url << " " << s.body;
  }
  EXPECT_FALSE(fs::exists(settings_file())) << "refused requests write nothing";
  // The exponent is far beyond what a double can hold (about 1.8e308). Such a number must end as a
  // refused request, not as a server error.
  EXPECT_EQ(admin.post("/api/save_ai_provider", {.body = "1e999999", .content_type = "application/json"}).status(), 400);

  // The next saves show that a save merges into the stored entry. The second sends no api_key, so
  // "k" stays while the model goes from "a" to "b", and the unknown field "other" is dropped.
  ASSERT_EQ(post(admin, "/api/save_ai_provider", J(R"({"type": "openai", "api_key": "k", "model": "a"})")).first, 200);
  ASSERT_EQ(post(admin, "/api/save_ai_provider", J(R"({"type": "openai", "model": "b", "other": 1})")).first, 200);
  Json s = json::loads(read_text(settings_file()));
  EXPECT_EQ(s["providers"]["openai"]["model"], "b");
  EXPECT_EQ(foundation::decrypt_text(s["providers"]["openai"]["api_key"].get<std::string>()), "k") << "absent key kept";
  EXPECT_EQ(s["providers"]["openai"]["active"], true);
  EXPECT_EQ(s["providers"]["openai"]["enabled"], true) << "the defaults copy switched the page providers on";
  EXPECT_FALSE(s["providers"]["openai"].contains("other"));
  // An empty key is different from an absent one: it clears the stored key. The refusals below
  // depend on this, as openai is now saved but has no key.
  ASSERT_EQ(post(admin, "/api/save_ai_provider", J(R"({"type": "openai", "api_key": ""})")).first, 200);
  EXPECT_EQ(json::loads(read_text(settings_file()))["providers"]["openai"]["api_key"], "");

  // The default is a provider AI features can reach: an outside one needs its key, and a name
  // that was never saved is refused, in the reader's language; the stored default stays.
  struct Refusal {
    const char* lang;
    const char* type;
    const char* text;
  };
  // The cases separate two reasons. openai is saved with an empty key, and anthropic, never saved
  // in this test, still gets the answer about the missing key; a name that is neither known nor
  // saved gets the other text.
  for (const Refusal& r : {Refusal{"tr", "openai", "API anahtarı olmadan kullanılamaz"},
                           Refusal{"en", "openai", "cannot be used without an API key"},
                           Refusal{"en", "anthropic", "cannot be used without an API key"},
                           Refusal{"tr", "no-such-provider", "kaydedilmemiş ya da kapalı"},
                           Refusal{"en", "no-such-provider", "not saved or is switched off"}}) {
    admin.session_transaction([&](web::Session& s) { s.set("lang", r.lang); });
    const auto [status, answer] = post(admin, "/api/set_default_ai_provider", Json{{"type", r.type}});
    EXPECT_EQ(status, 400) << r.type;
    EXPECT_NE(answer.value("error", "").find(r.text), std::string::npos) << r.lang << " " << answer.dump();
  }
  // Five refused attempts later the default is still null, so a refusal does not write the name it
  // was given.
  EXPECT_TRUE(json::loads(read_text(settings_file())).value("default_provider", Json()).is_null());
  // Gives openai a key again, without which the default set three lines below would be refused as
  // before. The save for ollama carries only an address and no key.
  ASSERT_EQ(post(admin, "/api/save_ai_provider", J(R"({"type": "openai", "api_key": "k2"})")).first, 200);
  ASSERT_EQ(post(admin, "/api/save_ai_provider", J(R"({"type": "ollama", "base_url": "http://127.0.0.1:9"})")).first, 200);
  EXPECT_EQ(post(admin, "/api/set_default_ai_provider", J(R"({"type": "ollama"})")).first, 200) << "a local one needs no key";
  EXPECT_EQ(post(admin, "/api/set_default_ai_provider", J(R"({"type": "openai"})")).first, 200);
  // Plain nlohmann::json keeps object keys sorted, so both sides compare equal whatever order the
  // answer wrote them in. Extra or missing keys would still fail.
  EXPECT_EQ(nlohmann::json::parse(admin.get("/api/ai_provider_context").body()),
            nlohmann::json::parse(R"({"success": true, "provider": "openai", "default_provider": "openai", "is_online": true,
                  "require_approval": true, "provider_scope": "online", "requires_approval_default": true})"))
      << "keys in any order";
  // A body without a type takes the default away: the context afterwards names no provider and its
  // scope is unknown.
  EXPECT_EQ(post(admin, "/api/set_default_ai_provider", Json::object()).first, 200);
  Json context = json::loads(admin.get("/api/ai_provider_context").body());
  EXPECT_EQ(context["provider"], nullptr);
  EXPECT_EQ(context["provider_scope"], "unknown");
  // Written straight to the file to reach a provider listed only under local_providers, which the
  // saves above do not produce here.
  test_support::write_json_file(settings_file(), J(R"({"default_provider": "lm", "local_providers": {"lm": {}}})"));
  EXPECT_EQ(json::loads(admin.get("/api/ai_provider_context").body())["provider_scope"], "local");
}

// A save reads the whole file, changes one entry and writes it all back. If the lock did not cover
// both the read and the write, the later writer would put back its older copy and lose the other's
// provider.
TEST_F(GatewayRoutes, ConcurrentSavesBothSurviveAndADamagedFileStays) {
  for (int round = 0; round < 5; ++round) {
    // Without this the entries p1 and p2 from the round before would satisfy the checks even if
    // this round lost one. Several rounds give the two threads more chances to overlap.
    fs::remove(settings_file());
    std::thread a([&] { post(admin, "/api/save_ai_provider", J(R"({"type": "p1", "model": "m1"})")); });
    // The second thread gets a client of its own, so the two requests do not share one client's
    // session and cookies while they run.
    web::TestClient second(app());
    test_support::sign_in_as(second, 1, "admin", "admin");
    std::thread b([&] { post(second, "/api/save_ai_provider", J(R"({"type": "p2", "model": "m2"})")); });
    // Both threads must be done before the file is read, and before the clients and the lambdas'
    // captured references go out of scope.
    a.join();
    b.join();
    Json s = json::loads(read_text(settings_file()));
    EXPECT_EQ(s["providers"]["p1"]["model"], "m1") << round;
    EXPECT_EQ(s["providers"]["p2"]["model"], "m2") << round;
  }
  test_support::write_file(settings_file(), "{\"providers\": {broken");
  admin.get("/api/ai_provider_context");  // a read marks the file damaged
  // Both actions must refuse and not start again from empty settings, since that would overwrite
  // whatever could still be rescued from the file. The last check compares it byte for byte.
  for (const char* url : {"/api/save_ai_provider", "/api/set_default_ai_provider"}) {
    auto [status, answer] = post(admin, url, J(R"({"type": "openai", "model": "x"})"));
    EXPECT_EQ(status, 500) << url;
    EXPECT_TRUE(answer.contains("error"));
  }
  EXPECT_EQ(read_text(settings_file()), "{\"providers\": {broken");
}

TEST_F(GatewayRoutes, PreviewOrderOfRefusals) {
  // The refusals come in a fixed order: ids missing gives 400 before any lookup, and only then an
  // unknown dataset gives 404. An etl_id of blanks counts as missing.
  EXPECT_EQ(preview(admin, J(R"({"etl_id": "etl-gw"})"), 400), J(R"({"error": "Konu ve veri seti belirtilmelidir"})"));
  EXPECT_EQ(preview(admin, J(R"({"subject_id": 3, "etl_id": "   "})"), 400), J(R"({"error": "Konu ve veri seti belirtilmelidir"})"));
  EXPECT_EQ(preview(admin, J(R"({"subject_id": 3, "etl_id": "nope"})"), 404), J(R"({"error": "Veri seti bulunamadı"})"));
  for (const char* hostile : {"[1]", "\"x\"", "null", "7", "{\"subject_id\": [1], \"etl_id\": {}}",
                              "{\"subject_id\": 3, \"etl_id\": \"etl-gw\", \"mask_columns\": 5, \"mask_identifiers\": [1]}"}) {
    // These bodies are valid JSON of the wrong shape, so they get past the parser and reach the
    // code that reads the fields. The test asks only that none ends in a server error; the last
    // one names a real dataset with odd mask settings.
    web::TestResponse r = admin.post("/api/ai_dataset_preview", {.body = hostile, .content_type = "application/json"});
    EXPECT_LT(r.status(), 500) << hostile;
  }
  // Another user's dataset reads as unknown; an allowed user sees it.
  EXPECT_EQ(preview(ayse, J(R"({"subject_id": 3, "etl_id": "etl-gw"})"), 404), J(R"({"error": "Veri seti bulunamadı"})"));
  // Here ayse may read subject 4, but the dataset is not in it. Access therefore hangs on the
  // dataset being in the named subject, not on the caller having some allowed subject.
  EXPECT_EQ(preview(ayse, J(R"({"subject_id": 4, "etl_id": "etl-gw"})"), 404), J(R"({"error": "Veri seti bulunamadı"})"));
  // The subject id may come as text, and period wins over etl_id: "other" names no dataset, yet
  // the answer holds the three rows of etl-gw.
  Json seen = preview(mehmet, J(R"({"subject_id": "3", "period": "etl-gw", "etl_id": "other"})"), 200);
  EXPECT_EQ(seen["total_rows"], 3);
  EXPECT_EQ(seen["sample_rows"][1]["amount"], nullptr) << "NaN is null";
}

TEST_F(GatewayRoutes, PreviewOverTheFixture) {
  // The fixture has a negative subject id that is not in subjects.json, and ayse, whose only
  // allowed subject is 4, can still preview it.
  const Json body = J(R"({"subject_id": -99901, "etl_id": "health-check-sales-fixture-v1"})");
  Json clear = preview(ayse, body, 200);
  const char* fields[] = {"success",     "provider",     "provider_scope", "requires_approval_default", "is_masked",
                          "mask_forced", "columns",      "semantic_model", "semantic_summary",          "preview_text",
                          "columns_info", "sample_rows", "total_rows",     "total_columns",             "suggested_mask_columns",
                          "etl_stats"};
  // The size and the loop after it together prove the exact set of fields: 16 entries, and each of
  // the 16 listed names is present, so no field can be added unnoticed.
  ASSERT_EQ(clear.size(), 16u);
  for (const char* f : fields) EXPECT_TRUE(clear.contains(f)) << f;
  EXPECT_EQ(clear["total_rows"], 216);
  EXPECT_EQ(clear["provider"], nullptr);
  EXPECT_EQ(clear["provider_scope"], "unknown");
  EXPECT_EQ(clear["is_masked"], false);
  EXPECT_EQ(clear["sample_rows"].size(), 8u);
  // This clear value is kept for later. Once masking is forced, the summary text must no longer
  // contain it.
  const std::string name = clear["sample_rows"][0]["customername"];
  EXPECT_FALSE(name.starts_with("IDCOL")) << name;
  EXPECT_NE(std::find(clear["suggested_mask_columns"].begin(), clear["suggested_mask_columns"].end(), Json("customername")),
            clear["suggested_mask_columns"].end());
  EXPECT_EQ(clear["etl_stats"]["row_count"], 216);

  // The flag is read leniently, as the chat and batch requests read it: "false" asks for nothing.
  for (const auto& [flag, expected] : {std::pair{Json("false"), false}, {Json(" Yes "), true}, {Json(1), true}, {Json(nullptr), false}}) {
    // Text is read without its blanks and whatever its letter case, so " Yes " masks and "false"
    // does not, although a non-empty string might pass for true. mask_forced stays false, as no
    // online provider is set and the user alone asked.
    Json asked = preview(ayse, {{"subject_id", -99901}, {"etl_id", "health-check-sales-fixture-v1"}, {"mask_identifiers", flag}}, 200);
    EXPECT_EQ(asked["is_masked"], expected) << flag.dump();
    EXPECT_EQ(asked["mask_forced"], false);
  }

  // From here the only change is the default provider; the body is the one that came back unmasked
  // above. An online provider forces masking though the request did not ask for it, even with no
  // saved entry for that provider.
  test_support::write_json_file(settings_file(), J(R"({"default_provider": "google"})"));
  Json online = preview(ayse, body, 200);
  EXPECT_EQ(online["provider_scope"], "online");
  EXPECT_EQ(online["mask_forced"], true);
  EXPECT_EQ(online["is_masked"], true);
  EXPECT_EQ(online["requires_approval_default"], true);
  const std::string masked = online["sample_rows"][0]["customername"];
  EXPECT_TRUE(masked.starts_with("IDCOL")) << masked;
  EXPECT_EQ(online["preview_text"].get<std::string>().find(name), std::string::npos) << "the summary is masked too";
  EXPECT_EQ(online["total_rows"], 216) << "counts of the unmasked dataset";
}

// A preview whose reads stop at the request's time limit or memory share answers that bound in
// the user's language, as the other heavy endpoints do: before its first rows are read, or after
// them, while it measures the table (the statement that starts once the time is up fails).
TEST_F(GatewayRoutes, PreviewAnswersItsTimeAndMemoryBounds) {
  // Read before any case changes the limits, because the heavy-request slots are shared by the
  // whole process and later tests need the usual ones back.
  const users::HeavyLimits usual = users::heavy_limits_from_environment();
  // Its destructor puts back the limits and removes the hook even when the test leaves early
  // through an exception, for example from an answer that is not JSON.
  struct Restore {
    users::HeavyLimits limits;
    ~Restore() {
      sql::set_fail_hook({});
      users::reset_heavy_slots(limits);
    }
  } restore{usual};
  using std::chrono::milliseconds;
  // A timeout of zero means the deadline has passed before the first read starts. The next one
  // leaves a second, enough for the first rows, and the hook below then uses it up.
  const users::HeavyLimits no_time{.total = 4, .per_user = 2, .query_timeout = milliseconds(0)};
  const users::HeavyLimits a_second{.total = 4, .per_user = 2, .query_timeout = milliseconds(1000)};
  // The budget is shared among the slots: 4 bytes over a total of 4 leaves 1 byte for a request,
  // which no row fits into.
  const users::HeavyLimits one_byte{.total = 4, .per_user = 2, .memory_budget_bytes = 4};
  const struct {
    const char* name;
    users::HeavyLimits limits;
    bool late;  // the time runs out once the table is measured
    const char* lang;
    int status;
    const char* text;
  } cases[] = {
      {"no time left", no_time, false, "en", 504, "The query timed out"},
      {"no time left", no_time, false, "tr", 504, "Sorgu zaman aşımına uğradı"},
      {"time up while measuring", a_second, true, "en", 504, "The query timed out"},
      {"time up while measuring", a_second, true, "tr", 504, "Sorgu zaman aşımına uğradı"},
      {"a share of one byte", one_byte, false, "en", 413, "The result is too large"},
      {"a share of one byte", one_byte, false, "tr", 413, "Sonuç çok büyük"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", " + c.lang);
    users::reset_heavy_slots(c.limits);
    // The hook holds back the counting statement until the request's deadline has passed. The
    // first rows have been read by then, so the stop falls in the measuring step and not at the
    // start.
    if (c.late)
      sql::set_fail_hook([](std::string_view q) {
        // Runs on the request's thread, whose deadline is a second away at most.
        if (q.starts_with("SELECT count(*) FROM (SELECT"))
          while (!sql::deadline_passed()) std::this_thread::sleep_for(milliseconds(5));
        // Returning false lets the statement go ahead. It is the passed deadline that stops it and
        // not the hook, so the real time limit is what gets tested.
        return false;
      });
    admin.session_transaction([&](web::Session& s) { s.set("lang", c.lang); });
    const Json answer = preview(admin, J(R"({"subject_id": 3, "etl_id": "etl-gw"})"), c.status);
    // Removed right after the request, so that a later case without a late stop does not run under
    // this hook.
    sql::set_fail_hook({});
    EXPECT_EQ(answer["success"], false);
    EXPECT_TRUE(answer.value("error", Json("")).get<std::string>().starts_with(c.text)) << answer.dump();
  }
  users::reset_heavy_slots(usual);
  // The same request succeeds once the limits are back, so the six stopped ones left nothing
  // behind that breaks the next.
  EXPECT_EQ(preview(admin, J(R"({"subject_id": 3, "etl_id": "etl-gw"})"), 200)["total_rows"], 3);
}

// The value with its objects' keys in order (the answer's JSON writes them so).
Json sorted_keys(const Json& v) {
  // Array order carries meaning, so items keep their places and only the objects inside them are
  // sorted. For example {"b": 1, "a": [{"d": 2, "c": 3}]} becomes {"a": [{"c": 3, "d": 2}], "b":
  // 1}.
  if (v.is_array()) {
    Json out = Json::array();
    for (const Json& item : v) out.push_back(sorted_keys(item));
    return out;
  }
  if (!v.is_object()) return v;
  std::vector<std::string> keys;
  for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
  std::sort(keys.begin(), keys.end());
  Json out = Json::object();
  for (const std::string& k : keys) out[k] = sorted_keys(v.at(k));
  return out;
}

// The preview of a 3,000-row dataset reads its first rows and measures the rest in the store (a
// read of the whole table fails here), and says what the whole table read into memory says:
// integers and flags with a missing cell past the first rows, NaN, blanks, e-mail addresses and
// phone numbers, ties, a column of many values; plain and masked, a number column among the
// masked ones.
TEST_F(GatewayRoutes, PreviewMeasuresTheWholeTableWithoutReadingIt) {
  {
    auto conn = store::get_connection(false);
    // The awkward cells are placed by number: qty is missing only in row 2500 and flag only in row
    // 2999, far past the sample, so types judged from the first rows alone would be wrong. Row 0
    // divides by both 11 and 13 and is NaN, as that case comes first. code has 300 different
    // values of ten rows each.
    conn->execute(R"(CREATE OR REPLACE TABLE gw_big AS SELECT i AS id,
        CASE WHEN i = 2500 THEN NULL ELSE i % 7 END AS qty,
        CASE WHEN i % 11 = 0 THEN 'NaN'::DOUBLE WHEN i % 13 = 0 THEN NULL ELSE (i % 50) * 1.25 + (i * i % 17) END AS amount,
        CASE WHEN i = 2999 THEN NULL ELSE i % 2 = 0 END AS flag,
        CASE i % 6 WHEN 0 THEN 'Acme' WHEN 1 THEN ' Acme ' WHEN 2 THEN 'Beta' WHEN 3 THEN '' WHEN 4 THEN '  ' ELSE NULL END
          AS customer_name,
        CASE i % 5 WHEN 0 THEN 'mail x' || (i % 3) || '@firma.com.tr' WHEN 1 THEN 'tel +90 (532) 111-22-' || (i % 4)
          WHEN 2 THEN 'Not ' || (i % 9) ELSE 'düz metin' END AS note,
        'K' || (i % 300) AS code, DATE '2024-01-01' + CAST(i % 90 AS INTEGER) AS day
      FROM range(3000) t(i))");
  }
  // The inner block has already let go of its connection handle here, so the thread's connection
  // can be closed and the requests open their own.
  store::close_thread_connection();
  test_support::write_json_file(env->config_dir() / "subjects.json", J(R"({"subjects": [
      {"id": 3, "name": "Satış", "etl": [{"id": "etl-big", "duckdb_table": "gw_big"}]}]})"));
  subjects::SubjectDataRequest whole;
  whole.etl_id = "etl-big";
  // Reads the whole table into memory before any hook is set, as the hook below would fail this
  // very read. All expected values are worked out from this frame.
  const std::optional<frame::Frame> full = subjects::get_subject_data(3, whole);
  ASSERT_TRUE(full && full->num_rows() == 3000);

  for (const bool masked : {false, true}) {
    SCOPED_TRACE(masked ? "masked" : "plain");
    // qty holds whole numbers and would not be masked as an identifier by itself; naming it in the
    // masked run checks that a number column can be masked in the store as in memory.
    const std::vector<std::string> extra = masked ? std::vector<std::string>{"qty"} : std::vector<std::string>{};
    const frame::Frame working = masked ? etl::mask_identifier_values_for_ai(*full, extra) : *full;
    const Json payload = _sanitize_for_json(_build_dataset_preview_payload(working));
    // Returning true makes a statement fail. It matches a SELECT * on gw_big without a LIMIT, so
    // reading the first rows passes and reading the whole table ends the request with an error.
    sql::set_fail_hook([](std::string_view sql) {
      return sql.find("gw_big") != std::string_view::npos && sql.find("SELECT *") != std::string_view::npos &&
             sql.find("LIMIT") == std::string_view::npos;
    });
    const Json answer = preview(admin, {{"subject_id", 3}, {"etl_id", "etl-big"}, {"mask_identifiers", masked},
                                        {"mask_columns", extra}}, 200);
    sql::set_fail_hook({});
    EXPECT_EQ(answer["total_rows"], 3000);
    EXPECT_EQ(answer["is_masked"], masked);
    const std::string text = answer["preview_text"];
    EXPECT_EQ(text, etl::get_data_summary(working, 5));
    // The four mask labels must appear in the masked run and be absent from the plain one, while
    // "high cardinality" is expected in both, since masking keeps the number of different values.
    for (const char* part : {"[email_masked]", "[phone_masked]", "'IDCOL3_0002'", "'IDCOL1_0001'", "high cardinality"})
      EXPECT_EQ(text.find(part) != std::string::npos, masked || std::string(part) == "high cardinality") << part;
    // The answer writes its object keys sorted and the payload built in memory does not, so the
    // expected side is sorted before the two are compared.
    EXPECT_EQ(answer["sample_rows"], sorted_keys(payload["sample_rows"]));
    ASSERT_EQ(answer["columns_info"].size(), payload["columns_info"].size());
    for (std::size_t c = 0; c < payload["columns_info"].size(); ++c)
      EXPECT_EQ(answer["columns_info"][c]["type"], payload["columns_info"][c]["type"]) << c;
    // Suggestions and statistics are compared with the unmasked frame in both runs: masking
    // changes the rows and the summary, not these two.
    EXPECT_EQ(answer["suggested_mask_columns"], Json(etl::detect_identifier_columns(*full)));
    Json stats = answer["etl_stats"];
    // These three describe the stored dataset and not its values. The expected snapshot is built
    // from a bare frame, so they are taken out before the comparison.
    for (const char* key : {"etl_id", "table_name", "updated_at"}) stats.erase(key);
    EXPECT_EQ(stats, sorted_keys(_sanitize_for_json(etl::build_etl_statistics_snapshot(*full, 100))));
  }
}

// Start-up hands the gateway the real chart code repairs: the same answers as direct calls.
TEST(GatewayStartUp, CodeRepairSlotsAreTheRealFunctions) {
  (void)app();
  // Read only after app() above has built the application, so the test also works when it is run
  // alone.
  const GatewaySlots& s = gateway_slots();
  ASSERT_TRUE(s.clean_plotly_code && s.auto_fix_unclosed_paren);
  // One reply with several faults: an import, a misspelt Scater, the frame name df_agg, two
  // brackets left open and a closing fig.show(). The fixed text two lines below shows each
  // repaired or removed, so both sides being wrong alike would not pass.
  const std::string model = "import pandas as pd\nfig.add_trace(go.Scater(x=df_agg['a'], y=df_agg['b']\nfig.show()";
  EXPECT_EQ(s.clean_plotly_code(model), charts::code::clean_plotly_code(model));
  EXPECT_EQ(s.clean_plotly_code(model), "fig.add_trace(go.Scatter(x=data['a'], y=data['b']))");
  // The bracket repair is compared only where this interpreter can be run; elsewhere the block is
  // skipped and does not fail. The inputs are a bracket too few, correct code and a brace too
  // many.
  if (std::system("test -x /usr/bin/python3") == 0) {
    for (const std::string code : {"f(g(1)", "x = 1", "d = {'a': {'b': 1}}}"})
      EXPECT_EQ(s.auto_fix_unclosed_paren(code), charts::code::auto_fix_unclosed_paren(code)) << code;
    EXPECT_EQ(s.auto_fix_unclosed_paren("f(g(1)"), "f(g(1)\n)");
  }
}

}  // namespace
}  // namespace vx::ai
