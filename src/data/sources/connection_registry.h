// The connection registry: every data source connection, grouped by provider key, in
// db_config.json of the configuration directory. Passwords are encrypted at rest and handed
// out decrypted. Every change is one load-change-save cycle under the file's lock.
#pragma once

#include "platform/json/json.h"

#include <optional>
#include <string>

namespace vx::sources {

using Json = vx::json::Json;

inline constexpr const char* kRegistryFile = "db_config.json";

// Result messages (Turkish; the callers translate them).
inline constexpr const char* kProviderOrConnectionNotFound = "Provider veya bağlantı bulunamadı";
inline constexpr const char* kConnectionNotFound = "Bağlantı bulunamadı";
inline constexpr const char* kConnectionDeleted = "Bağlantı başarıyla silindi";
inline constexpr const char* kProviderNotFound = "Provider bulunamadı";
inline constexpr const char* kDefaultSet = "Varsayılan bağlantı ayarlandı";
// save_db_config with `keep_connections`: the provider still has connections.
inline constexpr const char* kProviderHasConnections = "datasource.save_config_has_connections";
// A write that failed or was refused (a damaged file, a password that could not be
// encrypted): the translation key of the callers' answer.
inline constexpr const char* kSaveFailed = "common.save_failed";

// The registry with every password decrypted; a fresh value owned by the caller. A missing or
// unreadable file gives what the configuration store falls back to (an empty record).
Json load_db_config();

// The record of `provider` whose id is the text `connection_id` (the first one), or nullptr.
const Json* find_connection(const Json& registry, const std::string& provider, const std::string& connection_id);

struct SaveResult {
  bool success = false;
  // kConnectionNotFound for an update of an unknown id, kSaveFailed when nothing could be
  // written; empty on success.
  std::string message;
  // save_connection: the id of the record added or updated.
  std::string connection_id;
  // The registry as written, passwords encrypted (null when nothing was written).
  Json registry;
};

// Adds a connection (empty or absent `connection_id`) or updates the record with that id:
// stored keys keep their order and values unless `connection_data` brings new ones, and an
// empty, null or absent password keeps the stored one. An addition must carry "name" and an
// existing provider entry must be a connection set, else std::runtime_error and nothing
// written.
SaveResult save_connection(const std::string& provider, const std::optional<std::string>& connection_id,
                           const Json& connection_data);

// {"success": bool, "message": text} as the result table of the registry says; nothing is
// written in the failing cases.
Json delete_connection(const std::string& provider, const std::string& connection_id);
Json set_default_connection(const std::string& provider, const std::string& connection_id);

// Replaces the provider's entry by the older single-configuration form. With
// `keep_connections`, an entry holding connections is left as it is (kProviderHasConnections).
SaveResult save_db_config(const std::string& provider, const Json& config_data, bool keep_connections = false);

// Marks the record `connection_id` of `provider` as tested successfully now (`last_test`,
// `test_status` "success"); kConnectionNotFound and nothing written when there is no such record.
SaveResult record_successful_test(const std::string& provider, const std::string& connection_id);

// The registry like load_db_config, but a registry that cannot be read is an error: throws
// std::runtime_error "registry file not found" when neither the configuration nor the defaults
// directory holds db_config.json, and the reader's reason when the file does not parse.
Json load_db_config_strict();

// Encrypts in place every non-empty password of `config` (whose passwords must all be plain).
// Throws foundation::EncryptionError when one cannot be encrypted. A caller that changes
// records itself loads with load_db_config, changes, runs this once and writes the file.
void _re_encrypt_config_passwords(Json& config);

}  // namespace vx::sources
