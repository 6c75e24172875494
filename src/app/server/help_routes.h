// The guides, the release history and the service worker: /help (the administrators' guide
// for administrators outside the user view, else the users' guide, in the session language),
// /help/dsl (the transformation-language guide, English when the session language has none),
// /changelog (the release entries of static/version.json in stored order) and /sw.js.
#pragma once

#include "app/server/handler_registry.h"

#include <filesystem>
#include <string>

namespace vx::server {

// RESOURCE_DIR/guides/<lang>/<file>, or nothing when the language code is not a plain name.
std::filesystem::path guide_path(const std::filesystem::path& resource_dir, const std::string& lang,
                                 const std::string& file);

void register_help_handlers(HandlerRegistry& handlers);

}  // namespace vx::server
