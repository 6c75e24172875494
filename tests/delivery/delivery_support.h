// One installation per delivery test binary: the foundation on a temporary base directory (its
// printed lines kept), the whole application, users and subjects written per test, a store of
// its own, and the SMTP settings pointed at the real sink of scripts/test-services.
#pragma once

#include "app/foundation/config_store.h"
#include "data/store/store_connection.h"
#include "data/store/store_settings.h"
#include "platform/json/json.h"
#include "platform/os/files.h"
#include "platform/web/test_client.h"
#include "support/foundation_env.h"
#include "support/main_app.h"
#include "support/request_options.h"
#include "support/signed_in_client.h"
#include "support/smtp_sink.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vx::delivery::testing {

namespace fs = std::filesystem;
using vx::json::Json;
using test_support::form;

// Registered before main runs, so the foundation is set up before the first test.
inline vx::testing::FoundationEnvironment* const kEnvironment = vx::testing::foundation_environment();
inline vx::testing::FoundationEnvironment* env() { return kEnvironment; }

inline web::App& app() {
  static std::unique_ptr<web::App> a = [] {
    env();
    return test_support::make_main_app(env()->base(), fs::path(VX_SOURCE_DIR) / "resources", "delivery-test-secret");
  }();
  return *a;
}

inline fs::path config_path(const std::string& name) { return env()->config_dir() / name; }
inline void put_config(const std::string& name, const Json& value) {
  fs::create_directories(env()->config_dir());
  os::atomic_write_file(config_path(name), value.dump(2));
}
inline std::optional<Json> read_config(const std::string& name) {
  if (!fs::exists(config_path(name))) return std::nullopt;
  return Json::parse(os::read_file(config_path(name)));
}

// admin (id 1), ayse (id 2, subject 10 only, mail address, English), can (id "3", subject 20 only).
inline Json default_users() {
  return Json::parse(R"({
    "admin": {"id": 1, "password": "x", "role": "admin", "email": "admin@firma.test"},
    "ayse": {"id": 2, "password": "x", "role": "user", "email": "ayse@firma.test", "lang": "en", "allowed_subjects": [10]},
    "can": {"id": "3", "password": "x", "role": "user", "email": "can@firma.test", "allowed_subjects": ["20"]}
  })");
}

inline Json default_subjects() {
  return Json::parse(R"([
    {"id": 10, "name": "Satış", "etl": [{"id": "e-sales", "name": "Siparişler", "duckdb_table": "orders"},
                                        {"id": "e-empty", "name": "Taslak", "duckdb_table": ""}]},
    {"id": 20, "name": "İK", "enabled": false, "etl": [{"id": "e-staff", "name": "Personel", "duckdb_table": "staff"}]}
  ])");
}

class DeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    store::close_thread_connection();
    std::error_code ec;
    fs::remove_all(env()->config_dir(), ec);
    fs::create_directories(env()->config_dir());
    put_config("users.json", default_users());
    put_config("subjects.json", Json{{"subjects", default_subjects()}});
    store_dir_.emplace("vx-delivery-store");
    store::set_store_base_dir(store_dir_->path.string());
    env()->take_lines();
  }
  void TearDown() override {
    store::close_thread_connection();
    store::set_store_base_dir(std::nullopt);
    ::unsetenv("VEXORANT_SMTP_CA_FILE");
  }

  static web::TestClient client_as(const Json& id, const std::string& code, const std::string& role) {
    web::TestClient c(app());
    test_support::sign_in_as(c, id, code, role);
    return c;
  }
  static web::TestClient admin() { return client_as(1, "admin", "admin"); }
  // The client's pages and answers in `lang` from now on.
  static void speak(web::TestClient& c, const std::string& lang) {
    c.session_transaction([&](web::Session& s) { s.set("lang", lang); });
  }

  // The sink, with VEXORANT_SMTP_CA_FILE set to its CA for the mailers.
  static vx::testing::SmtpSink sink() {
    auto s = vx::testing::smtp_sink();
    if (!s) throw std::runtime_error(vx::testing::missing_smtp_sink_message());
    ::setenv("VEXORANT_SMTP_CA_FILE", s->ca_file.c_str(), 1);
    return *s;
  }

  // The store table `name` with `rows` rows of (amount DOUBLE, "Net \"Tutar" DOUBLE, day INTEGER, note DOUBLE always NULL).
  static void make_table(const std::string& name, int rows) {
    auto conn = store::get_connection(false);
    conn->execute("CREATE OR REPLACE TABLE \"" + name + "\" (amount DOUBLE, \"Net \"\"Tutar\" DOUBLE, day INTEGER, note DOUBLE)");
    for (int i = 1; i <= rows; ++i)
      conn->execute("INSERT INTO \"" + name + "\" VALUES (" + std::to_string(i * 10) + ", " + std::to_string(i) +
                    ".5, " + std::to_string(i) + ", NULL)");
  }

  std::vector<std::string> printed() { return env()->take_lines(); }

  std::optional<test_support::TempDir> store_dir_;
};

}  // namespace vx::delivery::testing
