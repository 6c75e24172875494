// Resolution and first-start generation of the installation's secrets.
#include "app/foundation/instance_secrets.h"

#include "app/foundation/config_store.h"
#include "app/foundation/directories.h"
#include "app/foundation/json_file.h"
#include "app/foundation/path_text.h"
#include "app/foundation/stored_secrets.h"
#include "platform/os/files.h"
#include "platform/os/random.h"

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace vx::foundation {
namespace fs = std::filesystem;

namespace {

constexpr const char* FILE_NAME = "instance_secrets.json";

// 94 characters, from code 33 to 126; the space is not among them.
std::string printable_ascii() {
  std::string s;
  for (char c = '!'; c <= '~'; ++c) s.push_back(c);
  return s;
}

// The pointer to member lets the same loops fill either field of InstanceSecrets.
struct Setting {
  const char* env;     // environment variable
  const char* member;  // member of the file
  const char* name;    // name in the start-up message
  std::string InstanceSecrets::*field;
};

const Setting SETTINGS[] = {
    {"VEXORANT_SECRET_KEY", "secret_key", "SECRET_KEY", &InstanceSecrets::secret_key},
    {"VEXORANT_SESSION_SECRET", "session_secret", "VEXORANT_SESSION_SECRET", &InstanceSecrets::session_secret},
};

// Stays nullopt until init_secrets has run, which is how session_secret() tells a call that comes
// too early.
std::optional<std::string> g_session_secret;

}  // namespace

InstanceSecrets resolve_instance_secrets(const std::string& config_dir, const EnvLookup& env, const PrintSink& print) {
  InstanceSecrets out;
  bool all_from_env = true;
  for (const Setting& s : SETTINGS) {
    std::optional<std::string> v = env(s.env);
    if (v && !v->empty())
      out.*s.field = std::move(*v);
    else
      all_from_env = false;
  }
  // With both values in the environment the file is neither locked nor read, so a damaged one does
  // not stop the start.
  if (all_from_env) return out;

  const std::string path = join_path(config_dir, FILE_NAME);
  // Held until the function returns, so that reading, generating and saving are one turn.
  // Otherwise two holders could each generate a key and the later save would replace one already
  // in use.
  const auto turn = config_file_lock(path);
  json::Json file = json::Json::object();
  std::error_code ec;
  if (fs::exists(path, ec)) {
    try {
      file = read_json_file(path);
    } catch (const std::exception& e) {
      throw std::runtime_error(std::string(FILE_NAME) + " is damaged and was not overwritten: " + e.what());
    }
    if (!file.is_object())
      throw std::runtime_error(std::string(FILE_NAME) + " is damaged and was not overwritten: not a JSON object");
  }

  std::vector<const Setting*> generated;
  for (const Setting& s : SETTINGS) {
    // A value from the environment wins over the file and is not written to it, even when the
    // other setting is generated and saved.
    if (!(out.*s.field).empty()) continue;
    auto it = file.find(s.member);
    // A member that is empty or not a string counts as missing and is replaced by a generated
    // value.
    if (it != file.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
      out.*s.field = it->get<std::string>();
      continue;
    }
    out.*s.field = os::random_text(32, printable_ascii());
    // Changing the parsed document, rather than building a new one, is what keeps its other
    // members.
    file[s.member] = out.*s.field;
    generated.push_back(&s);
  }
  // When the file supplied what the environment lacked, it is not rewritten.
  if (generated.empty()) return out;
  try {
    // A failed save throws instead of returning the new values, since secrets that were not kept
    // would differ at the next start.
    os::atomic_write_file(path, json::dumps_config(file), 0600);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("cannot save ") + FILE_NAME + ": " + e.what());
  }
  // Reported only after the save, so a message never names a setting that did not reach the file.
  for (const Setting* s : generated)
    print(std::string("[Startup] generated setting ") + s->name + " in " + FILE_NAME);
  return out;
}

void init_secrets() {
  // directories() throws here if `init` has not run, before any secret is set.
  InstanceSecrets s = resolve_instance_secrets(
      directories().CONFIG_DIR, [](const char* name) { return os::getenv(name); }, print_sink());
  set_secret_key(std::move(s.secret_key));
  g_session_secret = std::move(s.session_secret);
}

const std::string& session_secret() {
  if (!g_session_secret) throw std::logic_error("the session secret is not set");
  return *g_session_secret;
}

}  // namespace vx::foundation
