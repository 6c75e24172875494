// Dataset plug-ins: Python files under BASE_DIR/plugins (<id>.py, with an optional <id>.json of
// metadata beside it) whose class derives from BasePlugin (importable from
// app.utils.plugin_manager). Discovery runs afresh on every call: the profile's activation lists
// are read again and every plug-in file is loaded again in a python3 child (its top-level code
// runs each time). Plug-ins run in a child of their own.
#pragma once

#include "platform/frame/frame.h"
#include "platform/json/json.h"
#include "platform/pybridge/bridge.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vx::plugins {

using vx::json::Json;

// One discovered plug-in: `record` holds id, name, description, version, author, type,
// category, is_active, run_on_auto_etl and params in that order (the plain data answered as
// JSON); `file` is the code file its class came from, standing for the class itself.
struct PluginInfo {
  Json record = Json::object();
  pybridge::PluginFile file;
  std::string class_name;
  const std::string& id() const { return file.id; }
};

// BASE_DIR/plugins.
std::filesystem::path plugins_dir();

// The language texts are resolved in: the session's "lang" while a request is being served,
// else "tr" (also when the session cannot be read).
std::string discovery_language();

// Every loadable plug-in, active or not, in the order of the directory listing. A plug-in that
// fails to load is left out after the line "Error loading plugin <file>: <error>"; a metadata
// file that does not parse gives "Error reading plugin meta <path>: <error>" and the plug-in is
// described from its class. Creates the folder when missing; fails when it cannot be listed.
std::vector<PluginInfo> get_plugins();

// Runs the plug-in `plugin_id` on `df` with a copy of `params` (null or empty: an empty mapping)
// to which "lang" is added when missing. Activation is not consulted. "Plugin <id> not found"
// when no plug-in has the id; the plug-in's own errors pass through; a result that is not a data
// frame fails.
frame::Frame run_plugin(const Json& plugin_id, const frame::Frame& df, const Json& params);

// The plug-in steps proposed for a new automatic dataset from its column names: one step per
// plug-in that is active and marked for automatic use and whose columns were found
// ("date_standardizer": date_column; "location_standardizer": country, city, region columns).
Json get_auto_etl_steps(const std::vector<std::string>& columns);

}  // namespace vx::plugins
