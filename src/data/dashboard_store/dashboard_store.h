// The dashboard store, dashboards.json of the configuration store: the list of DashboardRecord
// in the order they were appended. The only reader and writer of the file; other areas call
// these functions. Records are open objects: keys a writer does not handle stay as they were.
#pragma once

#include "platform/json/json.h"

#include <functional>
#include <memory>

namespace vx::dashboards {

using vx::json::Json;

inline constexpr const char* kDashboardsFile = "dashboards.json";

// The file's content as it is (the defaults copy until the first save); an empty list when it
// is absent in both directories or cannot be read. A new value on every call.
Json load_dashboards();
// The same value shared and never changed, for readers that copy only what they show: the same
// document while the file stays as it was read.
std::shared_ptr<const Json> load_dashboards_document();

// Writes the whole list. False when the file was not written (a damaged file is never
// overwritten); the configuration store printed why.
bool save_dashboards(const Json& dashboards);

// Loads the list, applies `change` and saves, under the file's lock, so that concurrent
// writers never lose each other's changes. A failure thrown by `change` writes nothing and
// propagates. A file that holds something other than a list is handed to `change` as it is.
bool update_dashboards(const std::function<void(Json& dashboards)>& change);

}  // namespace vx::dashboards
