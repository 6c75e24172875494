// The connection registry's operations over the configuration store.
#include "data/sources/connection_registry.h"

#include "app/foundation/config_store.h"
#include "app/foundation/json_file.h"
#include "app/foundation/stored_secrets.h"
#include "platform/os/random.h"
#include "platform/py/datetime.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>

namespace vx::sources {
namespace {

// A missing, null, empty or non-string password counts as none, so the encrypt and decrypt passes
// skip such a record and leave its value as it stands.
bool has_password(const Json& record) {
  if (!record.is_object()) return false;
  auto it = record.find("password");
  return it != record.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
}

// Only the key's presence is tested. Its value may still be something other than an array, so code
// that walks the list checks that separately.
bool is_connection_set(const Json& entry) { return entry.is_object() && entry.contains("connections"); }

// The comparison is on text only: a stored numeric id 7 does not match "7", and a record without
// an id matches nothing, not even an empty id.
bool has_id(const Json& record, const std::string& connection_id) {
  if (!record.is_object()) return false;
  auto it = record.find("id");
  return it != record.end() && it->is_string() && it->get_ref<const std::string&>() == connection_id;
}

// The provider's list of connection records (Json or const Json); nullptr when it has none.
template <class J>
J* connection_list(J& config, const std::string& provider) {
  auto entry = config.find(provider);
  if (entry == config.end() || !is_connection_set(*entry)) return nullptr;
  auto list = entry->find("connections");
  return list->is_array() ? &*list : nullptr;
}

// Applies `fn` to every non-empty password of the registry, in file order.
void for_each_password(Json& config, const std::function<void(Json&)>& fn) {
  // Both entry forms are covered: a connection set has a password per record, the older
  // single-configuration form has one on the entry itself. A set's own top-level password is not
  // visited, since the second branch runs only for entries without "connections".
  if (!config.is_object()) return;
  for (auto& [key, entry] : config.items()) {
    (void)key;
    if (is_connection_set(entry)) {
      Json& list = entry["connections"];
      if (!list.is_array()) continue;
      for (Json& record : list)
        if (has_password(record)) fn(record["password"]);
    } else if (has_password(entry)) {
      fn(entry["password"]);
    }
  }
}

void decrypt_all(Json& config) {
  for_each_password(config, [](Json& p) { p = foundation::decrypt_text(p.get<std::string>()); });
}

// The list's length is the count, whatever an older write left in the field.
void recount(Json& config) {
  // Only an existing field is refreshed, never added: a stored count of 5 over two records becomes
  // 2. Changes to a list can therefore leave the count alone.
  for (auto& [key, entry] : config.items()) {
    (void)key;
    if (is_connection_set(entry) && entry["connections"].is_array() && entry.contains("total_connections"))
      entry["total_connections"] = entry["connections"].size();
  }
}

Json new_connection_set() {
  Json entry = Json::object();
  entry["connections"] = Json::array();
  entry["default_connection_id"] = nullptr;
  entry["total_connections"] = 0;
  entry["configured"] = false;
  return entry;
}

bool empty_password_value(const Json& data) {
  auto it = data.find("password");
  if (it == data.end() || it->is_null()) return true;
  return it->is_string() && it->get_ref<const std::string&>().empty();
}

// Thrown inside a change to leave the file unwritten with a result message.
struct Refusal {
  // Points at one of the header's string constants, which live as long as the program, so the
  // exception can carry the bare pointer.
  const char* message;
};

// Runs one load-change-save cycle on the decrypted registry. `change` works on plain
// passwords; the registry is encrypted once afterwards and copied into `written`.
bool update_registry(const std::function<void(Json&)>& change, Json& written) {
  // The order matters: decrypt before the change, encrypt after it, and copy last, so that
  // `written` holds what goes to the file and no plain password. An exception from `change` skips
  // the encryption and the copy.
  return foundation::update_config_json(kRegistryFile, [&](Json& value) {
    if (!value.is_object()) throw std::runtime_error("db_config.json does not hold a record of providers");
    decrypt_all(value);
    change(value);
    recount(value);
    _re_encrypt_config_passwords(value);
    written = value;
  });
}

// The cycle with its refusals and failed writes turned into results.
SaveResult run_save(const std::function<void(Json&)>& change) {
  // Success stays false and the registry null on every early exit. Only Refusal and
  // EncryptionError are turned into messages here; the std::runtime_error raised for a malformed
  // registry or bad input has no handler in this function.
  SaveResult out;
  Json written;
  try {
    if (!update_registry(change, written)) {
      out.message = kSaveFailed;
      return out;
    }
  } catch (const Refusal& r) {
    out.message = r.message;
    return out;
  } catch (const foundation::EncryptionError&) {
    // Never stored in the clear: the whole write is refused.
    out.message = kSaveFailed;
    return out;
  }
  out.success = true;
  out.registry = std::move(written);
  return out;
}

Json result_map(const SaveResult& r, const char* success_message) {
  Json out = Json::object();
  out["success"] = r.success;
  out["message"] = r.success ? std::string(success_message) : r.message;
  return out;
}

}  // namespace

// The result points into `registry`, so it must not be used after that value is destroyed or its
// list is changed.
const Json* find_connection(const Json& registry, const std::string& provider, const std::string& connection_id) {
  const Json* list = connection_list(registry, provider);
  if (!list) return nullptr;
  auto found = std::find_if(list->begin(), list->end(), [&](const Json& r) { return has_id(r, connection_id); });
  return found == list->end() ? nullptr : &*found;
}

Json load_db_config() {
  Json config = foundation::load_config_json(kRegistryFile);
  decrypt_all(config);
  return config;
}

void _re_encrypt_config_passwords(Json& config) {
  for_each_password(config, [](Json& p) { p = foundation::encrypt_text(p.get<std::string>()); });
}

SaveResult save_connection(const std::string& provider, const std::optional<std::string>& connection_id,
                           const Json& connection_data) {
  if (!connection_data.is_object()) throw std::runtime_error("connection_data must be a record");
  // Filled inside the change, but handed out only after the write succeeded, because the write can
  // still fail once an id has been chosen.
  std::string id;
  SaveResult out = run_save([&](Json& config) {
    // A provider seen for the first time gets an empty set. If the change is refused later, for
    // instance for an unknown id, this new entry is not stored either.
    if (!config.contains(provider)) config[provider] = new_connection_set();
    Json& entry = config[provider];
    // The count field is required as well, because recount updates it only where it already
    // exists.
    if (!entry.is_object() || !entry.contains("connections") || !entry["connections"].is_array() ||
        !entry.contains("total_connections"))
      throw std::runtime_error("the registry entry of provider '" + provider + "' is not a connection list");
    Json& list = entry["connections"];
    if (connection_id && !connection_id->empty()) {
      auto found = std::find_if(list.begin(), list.end(), [&](const Json& r) { return has_id(r, *connection_id); });
      if (found == list.end()) throw Refusal{kConnectionNotFound};
      // With "abc" stored and a null password posted, the loop skips that key and "abc" stays,
      // while the other posted fields overwrite theirs. A record that has no password key yet
      // takes the empty value as given.
      const bool keep_password = empty_password_value(connection_data);
      for (auto it = connection_data.begin(); it != connection_data.end(); ++it) {
        if (it.key() == "password" && keep_password && found->contains("password")) continue;
        (*found)[it.key()] = it.value();
      }
      id = *connection_id;
    } else {
      if (!connection_data.contains("name")) throw std::runtime_error("a new connection needs a 'name'");
      Json record = Json::object();
      record["id"] = os::uuid4();
      record["name"] = connection_data["name"];
      record["created_at"] = py::isoformat(py::now_local());
      record["last_test"] = nullptr;
      record["test_status"] = "pending";
      record["is_default"] = false;
      // The caller's fields go over the defaults above, so an "id" among them replaces the
      // generated one. That is why the id is read back from the stored record below.
      for (auto it = connection_data.begin(); it != connection_data.end(); ++it) record[it.key()] = it.value();
      list.push_back(std::move(record));
      Json& added = list.back();
      id = added.contains("id") && added["id"].is_string() ? added["id"].get<std::string>() : std::string();
      // The first connection of a provider becomes its default, whatever "is_default" the caller
      // sent. The record's flag and the entry's default id are set together to keep them in
      // agreement.
      if (list.size() == 1) {
        added["is_default"] = true;
        entry["default_connection_id"] = added["id"];
      }
    }
    entry["configured"] = true;
  });
  out.connection_id = out.success ? id : std::string();
  return out;
}

Json delete_connection(const std::string& provider, const std::string& connection_id) {
  const SaveResult r = run_save([&](Json& config) {
    Json* found_list = connection_list(config, provider);
    if (!found_list) throw Refusal{kProviderOrConnectionNotFound};
    Json& entry = config[provider];
    Json& list = *found_list;
    auto target = std::find_if(list.begin(), list.end(), [&](const Json& r) { return has_id(r, connection_id); });
    if (target == list.end()) throw Refusal{kConnectionNotFound};
    // Read before the list is replaced, since `target` points into it.
    const bool was_default = target->contains("is_default") && (*target)["is_default"].is_boolean() &&
                             (*target)["is_default"].get<bool>();
    // Every record with this id is left out, so duplicates go together.
    Json remaining = Json::array();
    for (const Json& record : list)
      if (!has_id(record, connection_id)) remaining.push_back(record);
    // The first remaining record inherits the default: deleting default A from A, B, C makes B the
    // default. Deleting B instead leaves the default untouched.
    if (was_default) {
      if (!remaining.empty()) {
        remaining[0]["is_default"] = true;
        entry["default_connection_id"] = remaining[0].contains("id") ? remaining[0]["id"] : Json(nullptr);
      } else {
        entry["default_connection_id"] = nullptr;
      }
    }
    list = std::move(remaining);
    // The provider's entry stays with an empty list and counts as unconfigured; the next added
    // connection sets both fields again.
    if (list.empty()) {
      entry["configured"] = false;
      entry["default_connection_id"] = nullptr;
    }
  });
  return result_map(r, kConnectionDeleted);
}

Json set_default_connection(const std::string& provider, const std::string& connection_id) {
  const SaveResult r = run_save([&](Json& config) {
    Json* list = connection_list(config, provider);
    if (!list) throw Refusal{kProviderNotFound};
    // An unknown id would leave the provider without a default.
    if (std::none_of(list->begin(), list->end(), [&](const Json& r) { return has_id(r, connection_id); }))
      throw Refusal{kConnectionNotFound};
    // Flags are rewritten on all object records, which clears the previous default in the same
    // pass.
    for (Json& record : *list)
      if (record.is_object()) record["is_default"] = has_id(record, connection_id);
    config[provider]["default_connection_id"] = connection_id;
  });
  return result_map(r, kDefaultSet);
}

SaveResult save_db_config(const std::string& provider, const Json& config_data, bool keep_connections) {
  if (!config_data.is_object()) throw std::runtime_error("config_data must be a record");
  return run_save([&](Json& config) {
    // Only a non-empty list blocks the replacement; a set whose connections were all deleted may
    // be overwritten.
    if (keep_connections && config.contains(provider) && is_connection_set(config[provider]) &&
        config[provider]["connections"].is_array() && !config[provider]["connections"].empty())
      throw Refusal{kProviderHasConnections};
    // The new entry replaces the old one whole, so no earlier field survives, a stored password
    // included. A null password becomes an empty text, and an absent one stays absent.
    Json entry = config_data;
    if (entry.contains("password") && empty_password_value(entry)) entry["password"] = "";
    entry["configured"] = true;
    entry["last_test"] = nullptr;
    entry["test_status"] = "pending";
    config[provider] = std::move(entry);
  });
}

SaveResult record_successful_test(const std::string& provider, const std::string& connection_id) {
  return run_save([&](Json& config) {
    Json* list = connection_list(config, provider);
    if (!list) throw Refusal{kConnectionNotFound};
    for (Json& record : *list) {
      if (has_id(record, connection_id)) {
        record["last_test"] = py::isoformat(py::now_local());
        record["test_status"] = "success";
        // Leaves only the change function, so the cycle goes on to encrypt and write. Falling out
        // of the loop means no record matched.
        return;
      }
    }
    throw Refusal{kConnectionNotFound};
  });
}

Json load_db_config_strict() {
  const foundation::Directories& dirs = foundation::directories();
  const std::filesystem::path own = std::filesystem::path(dirs.CONFIG_DIR) / kRegistryFile;
  const std::filesystem::path shipped = std::filesystem::path(dirs.DEFAULTS_DIR) / kRegistryFile;
  // With an error code, a path that cannot be checked counts as absent instead of throwing, and
  // the search moves on to the defaults directory.
  std::error_code ec;
  std::filesystem::path file;
  if (std::filesystem::exists(own, ec)) {
    file = own;
  } else if (std::filesystem::exists(shipped, ec)) {
    file = shipped;
  } else {
    throw std::runtime_error("registry file not found");
  }
  Json config = foundation::read_json_file(file.string());
  if (!config.is_object()) throw std::runtime_error("db_config.json does not hold a record of providers");
  decrypt_all(config);
  return config;
}

}  // namespace vx::sources
