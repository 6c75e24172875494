// The real application in process for a benchmark binary: production on a temporary base with a
// completed company setup, every hook and the telemetry running, and the administrator signed in
// through /login. The signed-in requests carry the session cookie and come from 127.0.0.1.
#pragma once

#include "app/foundation/directories.h"
#include "app/foundation/instance_secrets.h"
#include "app/server/handler_registry.h"
#include "server/main_app.h"
#include "app/server/settings.h"
#include "app/telemetry/telemetry.h"
#include "data/store/store.h"
#include "platform/os/files.h"
#include "platform/web/app.h"
#include "platform/web/test_client.h"
#include "support/temp_dir.h"

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace vx::bench {

class SignedInApp {
 public:
  // `seed` runs once the foundation stands, before the application is made (tables, stores).
  explicit SignedInApp(const std::string& prefix, const std::function<void()>& seed = {}) : base_(prefix) {
    namespace fs = std::filesystem;
    fs::create_directories(base_.path / "config");
    os::atomic_write_file(base_.path / "config" / "company_profile.json",
                          R"({"name": "Yük Taşıma A.Ş.", "address": "", "email": "bilgi@example.com",)"
                          R"( "phone": "", "password_policy": {"min_length": 6, "change_period_days": 90}})");
    ::setenv("VEXORANT_INITIAL_ADMIN_PASSWORD", "bench-password", 1);
    foundation::StartupInputs in;
    in.vexorant_env = "production";
    in.vexorant_base_dir = base_.str();
    in.vexorant_resource_dir = std::string(VX_SOURCE_DIR) + "/resources";
    in.executable = os::executable_path().string();
    in.working_dir = fs::current_path().string();
    foundation::init(in, [](const std::string&) {});
    foundation::init_secrets();
    if (seed) seed();

    server::ServerSettings settings = server::settings_from_process();
    app_ = server::create_app(settings);
    telemetry::init_telemetry();
    server::compose_main(*app_, settings);

    web::TestClient client(*app_);
    web::TestRequestOptions form;
    form.form = web::MultiDict{};
    form.form->add("user_code", "admin");
    form.form->add("password", "bench-password");
    if (client.post("/login", form).status() != 302) throw std::runtime_error("sign-in failed");
    cookie_ = "session=" + client.cookie("session").value_or("");
    // The sign-in wrote users.json; files written within the last two seconds are read afresh
    // at every load (config_read_cache.h), and the steady state is what is measured.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  }
  ~SignedInApp() {
    telemetry::stop_telemetry();
    store::close_thread_connection();
  }
  SignedInApp(const SignedInApp&) = delete;
  SignedInApp& operator=(const SignedInApp&) = delete;

  // A signed-in request as a browser sends it; add a body and its type before handing it over.
  web::Request request(const std::string& method, const std::string& path, const std::string& accept) const {
    web::Request r(method, path);
    r.headers.add("Host", "127.0.0.1:5000");
    r.headers.add("User-Agent", "bench");
    r.headers.add("Accept", accept);
    r.headers.add("Cookie", cookie_);
    r.remote_addr = "127.0.0.1";
    return r;
  }
  web::Response handle(web::Request request) const { return app_->handle(std::move(request)); }
  // The application itself, for work that drives it with a client of its own.
  web::App& app() const { return *app_; }

 private:
  test_support::TempDir base_;
  std::unique_ptr<web::App> app_;
  std::string cookie_;
};

}  // namespace vx::bench
