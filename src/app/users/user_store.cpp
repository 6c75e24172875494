// users.json through the configuration store: the built-in accounts, the generated initial
// administrator password, and the password rules of loads, saves and checks.
#include "app/users/user_store.h"

#include "app/foundation/config_store.h"
#include "app/foundation/directories.h"
#include "app/foundation/migration.h"
#include "app/foundation/stored_secrets.h"
#include "app/users/password_hash.h"
#include "platform/os/files.h"
#include "platform/os/random.h"

#include <map>
#include <mutex>
#include <system_error>

namespace vx::users {
namespace fs = std::filesystem;
namespace {

// Marks a stored password as a reversible token: hash_plain_passwords leaves such a value alone
// and verify_text decrypts it.
constexpr std::string_view kTokenPrefix = "gAAAA";
// Leaves out l, I, O, 0 and 1, which are easily confused when the password is read from its file
// and typed in.
constexpr std::string_view kPasswordAlphabet =
    "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";

// A users store is always an object: an array as the fallback tells "no readable file" apart
// from a stored empty object without a second read.
Json no_file_marker() { return Json::array(); }

// A variable set to an empty text counts as unset, so it cannot produce an account with an empty
// password.
std::optional<std::string> env_setting(const char* name) {
  auto value = os::getenv(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

// Guards the initial password file against being read, made and removed at the same time.
// builtin_accounts may take it while the store's lock is held, so code holding this mutex must not
// start a store change.
std::mutex& initial_password_mutex() {
  static std::mutex m;
  return m;
}

// The generated initial administrator password, made once into its owner-only file.
std::string generated_admin_password(bool* created) {
  // Held from the look at the file to the write; otherwise two first loads could each make a
  // password, and one would hash a text that the file no longer holds.
  std::lock_guard lock(initial_password_mutex());
  const fs::path path = initial_admin_password_path();
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) {
    std::string text = os::read_file(path);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // A file with nothing but line ends counts as empty, and a new password is written over it.
    if (!text.empty()) return text;
  }
  foundation::ensure_config_dir();
  std::string password = os::random_text(16, kPasswordAlphabet);
  os::atomic_write_file(path, password + "\n", 0600);
  if (created) *created = true;
  foundation::print_sink()("[Startup] Initial administrator password generated; it is in " + path.string());
  return password;
}

// The environment setting wins over the file. A failure to read or make the file is printed and
// gives nullopt instead of an exception, so loads keep working, though the built-in administrator
// then has no password that matches.
std::optional<std::string> initial_admin_password() {
  if (auto setting = env_setting("VEXORANT_INITIAL_ADMIN_PASSWORD")) return setting;
  try {
    return generated_admin_password(nullptr);
  } catch (const std::exception& e) {
    foundation::print_sink()(std::string("[ERROR] Initial administrator password unavailable: ") + e.what());
    return std::nullopt;
  }
}

// Hashing is slow by design; while no file exists every load would pay it, so the hash of one
// initial password text is made once.
std::string builtin_hash(std::optional<std::string> password) {
  // An empty stored password matches nothing, because verify_text refuses it; the account exists
  // but cannot sign in by password.
  if (!password) return "";
  static std::mutex m;
  static std::map<std::string, std::string> cache;
  // Held during the hashing too, so loads arriving together wait for one hash instead of each
  // computing their own.
  std::lock_guard lock(m);
  auto it = cache.find(*password);
  if (it != cache.end()) return it->second;
  return cache[*password] = hash_user_password(*password);
}

// Hand-written plain-text passwords become hashes when the store is written.
void hash_plain_passwords(Json& users) {
  if (!users.is_object()) return;
  for (auto& [code, record] : users.items()) {
    if (!record.is_object()) continue;
    auto it = record.find("password");
    if (it == record.end() || !it->is_string()) continue;
    const std::string& stored = it->get_ref<const std::string&>();
    // What is already a hash or a token must not be hashed again, or the user's password would
    // stop matching. An empty one stays empty and so keeps refusing every candidate.
    if (stored.empty() || is_password_hash(stored) || stored.starts_with(kTokenPrefix)) continue;
    *it = hash_user_password(stored);
  }
}

// Called after a successful save: from then on the accounts come from users.json, and the
// generated password is not needed to build them. The error code is ignored, as the file is
// usually gone already.
void forget_initial_password_file() {
  std::lock_guard lock(initial_password_mutex());
  std::error_code ec;
  fs::remove(initial_admin_password_path(), ec);
}

// One search for both the const and the changeable store. A null id finds nothing, even when a
// record holds a null id, and `code` is left untouched when there is no match.
template <class J>
J* find_by_id(J& users, const Json& id, std::string* code) {
  if (!users.is_object() || id.is_null()) return nullptr;
  for (auto& [key, record] : users.items()) {
    if (!record.is_object()) continue;
    auto it = record.find("id");
    if (it != record.end() && *it == id) {
      if (code) *code = key;
      return &record;
    }
  }
  return nullptr;
}

}  // namespace

fs::path initial_admin_password_path() {
  return fs::path(foundation::directories().CONFIG_DIR) / "initial_admin_password.txt";
}

Json builtin_accounts() {
  Json users = Json::object();
  users["admin"] = {{"id", 1},
                    {"customer_name", "admin"},
                    {"display_name", "Admin"},
                    {"password", builtin_hash(initial_admin_password())},
                    {"role", "admin"}};
  // Has no role, so count_admins passes it over, and without its environment setting it cannot
  // sign in by password.
  users["velmora"] = {{"id", 2},
                      {"customer_name", "Velmora"},
                      {"display_name", "Velmora Alüminyum"},
                      {"password", builtin_hash(env_setting("VEXORANT_INITIAL_DEMO_PASSWORD"))}};
  return users;
}

Json load_users() {
  Json users = foundation::load_config_json(kUsersFile, no_file_marker());
  // A missing file, or one that holds an array, gives the built-in accounts; a stored {} is an
  // object and stays a store without users.
  if (!users.is_object()) return builtin_accounts();
  return users;
}

std::shared_ptr<const Json> load_users_document() {
  std::shared_ptr<const Json> users = foundation::load_config_document(kUsersFile, no_file_marker());
  if (!users->is_object()) return std::make_shared<const Json>(builtin_accounts());
  return users;
}

bool save_users(const Json& users) {
  Json copy = users;
  hash_plain_passwords(copy);
  bool saved = foundation::save_config_json(kUsersFile, copy);
  // Only after a successful save: when it fails, the built-in administrator still depends on the
  // password in that file.
  if (saved) forget_initial_password_file();
  return saved;
}

bool update_users(const std::function<void(Json& users)>& change) {
  bool saved = foundation::update_config_json(
      kUsersFile,
      [&](Json& users) {
        // The first change starts from the built-in accounts, so they are written along with it,
        // the administrator's hash included.
        if (!users.is_object()) users = builtin_accounts();
        change(users);
        // Runs after the change, so that plain-text passwords the change itself put in are hashed
        // as well.
        hash_plain_passwords(users);
      },
      no_file_marker());
  if (saved) forget_initial_password_file();
  return saved;
}

bool set_user_language(const std::string& code, const std::string& lang) {
  // True when there is nothing to write: the record has this language already, or there is no such
  // record.
  const auto holds = [&](const Json& users) {
    auto it = users.is_object() ? users.find(code) : users.end();
    return it == users.end() || !it->is_object() || it->value("lang", Json()) == Json(lang);
  };
  if (holds(*load_users_document())) return true;
  return update_users([&](Json& users) {
    // Searched again under the lock. Using users[code] here would bring back a user deleted since
    // the first look, as a record with nothing but a language.
    auto it = users.find(code);
    if (it != users.end() && it->is_object()) (*it)["lang"] = lang;
  });
}

std::string hash_user_password(std::string_view password) { return hash_password_scrypt(password); }

namespace {
// Tries the stored forms in the order hash, token, plain text. The plain comparison is reached
// only by hand-written passwords, which the next save of the store replaces with hashes.
bool verify_text(const Json& record, std::string_view candidate) {
  if (candidate.empty() || !record.is_object()) return false;
  auto it = record.find("password");
  if (it == record.end() || !it->is_string()) return false;
  const std::string& stored = it->get_ref<const std::string&>();
  if (stored.empty()) return false;
  if (is_password_hash(stored)) return check_password_hash(stored, candidate);
  if (stored.starts_with(kTokenPrefix)) {
    try {
      std::string plain = foundation::decrypt_text(stored);
      // A decryption that hands back its input counts as failed; otherwise the stored token itself
      // would work as the password.
      return plain != stored && plain == candidate;
    } catch (...) {
      return false;
    }
  }
  return stored == candidate;
}
}  // namespace

bool verify_user_password(const Json& record, const Json& candidate) {
  // A number is not turned into text: 1234 does not match the password "1234".
  if (!candidate.is_string()) return false;
  return verify_text(record, candidate.get_ref<const std::string&>());
}

namespace {
// A hash of a random text nobody knows, made once at the cost of new hashes.
const std::string& dummy_hash() {
  // A function's static is initialised once even when threads arrive together; the first caller
  // pays for this hash.
  static const std::string hash = hash_password_scrypt(os::random_text(24, kPasswordAlphabet));
  return hash;
}
}  // namespace

bool verify_user_or_dummy(const Json* record, const Json& candidate) {
  if (record) return verify_user_password(*record, candidate);
  // An empty candidate skips the work, just as verify_text refuses it at once for a known user.
  if (candidate.is_string() && !candidate.get_ref<const std::string&>().empty()) {
    // Has to stay alive until the check below is done, since it names the account on whose turn
    // the work runs.
    const PasswordWorkOwner unknown{PasswordWorkOwner::UnknownAccount{}};
    check_password_hash(dummy_hash(), candidate.get_ref<const std::string&>());
  }
  return false;
}

std::size_t count_admins(const Json& users) {
  std::size_t n = 0;
  if (!users.is_object()) return 0;
  for (const auto& [code, record] : users.items())
    if (record.is_object() && record.value("role", Json()) == Json("admin")) ++n;
  return n;
}

// Changes only the record in hand, so it takes effect when the surrounding store change is saved.
// A record without an epoch goes from 0 to 1.
std::int64_t advance_session_epoch(Json& record) {
  const std::int64_t next = session_epoch_of(record) + 1;
  record["session_epoch"] = next;
  return next;
}

std::int64_t session_epoch_of(const Json& record) {
  if (!record.is_object()) return 0;
  auto it = record.find("session_epoch");
  // Anything but an integer, such as the text "3", reads as 0.
  return it != record.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

Json without_passwords(const Json& users) {
  // Works on a copy, so the caller's store keeps its passwords.
  Json out = users;
  if (!out.is_object()) return out;
  for (auto& [code, record] : out.items())
    if (record.is_object()) record.erase("password");
  return out;
}

const Json* find_user_by_id(const Json& users, const Json& id, std::string* code) {
  return find_by_id(users, id, code);
}
Json* find_user_by_id(Json& users, const Json& id, std::string* code) { return find_by_id(users, id, code); }

void protect_user_files() {
  for (std::string_view name : {kUsersFile, kUsersStateFile}) {
    const fs::path path = fs::path(foundation::directories().CONFIG_DIR) / name;
    std::error_code ec;
    // Replaces the whole mode, which drops the rights of group and others. A file that does not
    // exist yet is skipped, and an error does not stop the start.
    if (fs::is_regular_file(path, ec)) fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, ec);
  }
}

std::optional<fs::path> announce_initial_admin_password() {
  if (env_setting("VEXORANT_INITIAL_ADMIN_PASSWORD")) return std::nullopt;
  if (foundation::load_config_json(kUsersFile, no_file_marker()).is_object()) return std::nullopt;
  bool created = false;
  generated_admin_password(&created);
  const fs::path path = initial_admin_password_path();
  // A password made just now was already announced by generated_admin_password; this line is for
  // one left from an earlier start.
  if (!created)
    foundation::print_sink()("[Startup] Initial administrator password (user code \"admin\") is in " + path.string());
  return path;
}

}  // namespace vx::users
