// A small application in the shape of the real route table: plain, int and path variables,
// two rules on one endpoint, method lists, a route group, JSON, forms, uploads, sessions,
// flash messages, streams and a static folder.
#pragma once

#include "platform/web/app.h"

#include <memory>

namespace vx::web::testing {

inline constexpr const char* kDemoSecret = "demo-secret-of-21-char";

std::filesystem::path demo_static_folder();

// Built once per test; nothing in it is shared between tests.
std::unique_ptr<App> make_demo_app(AppConfig config = {});

}  // namespace vx::web::testing
