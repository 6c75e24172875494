// Installing a subject package as a new subject (import) and applying a newer one over an
// earlier installation (upgrade). Every store the change touches is written as one: a failed
// write leaves all of them as they were (StoreWriteFailed), and the registry is written last.
#pragma once

#include "admin/erp_apps/store_commit.h"
#include "platform/json/json.h"

namespace vx::erp_apps {

using vx::json::Json;

// Refusals (PackageRefused): "invalid_package", "unsupported_manifest_version",
// "missing_app_id", or the failed preflight report as one line of JSON.
Json import_subject_package(const Json& package_payload, const Json& connection_bindings = nullptr,
                            const Json& user_id = nullptr, const Json& subject_name = nullptr,
                            const StoreCommit::WriteHook& hook = {});

// Refusals: "invalid_package", "installation_not_found", "subject_not_found".
Json upgrade_subject_package(const Json& instance_id, const Json& package_payload, const Json& connection_bindings = nullptr,
                             const Json& user_id = nullptr, const StoreCommit::WriteHook& hook = {});

}  // namespace vx::erp_apps
