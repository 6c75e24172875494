// SMTP settings: load, save with the password encrypted, and sending through them.
#include "delivery/smtp_config.h"

#include "app/foundation/config_store.h"
#include "app/foundation/stored_secrets.h"
#include "platform/os/effect_gate.h"
#include "platform/os/files.h"
#include "platform/py/str.h"
#include "platform/py/whole_number.h"

#include <stdexcept>

namespace vx::delivery {
namespace {

// An absent key and a JSON null both read as empty text, so callers have one condition to test.
// Any other value goes through py::str: a port stored as the number 587 would read "587".
std::string text_of(const Json& record, const char* key) {
  auto it = record.find(key);
  if (it == record.end() || it->is_null()) return {};
  return it->is_string() ? it->get<std::string>() : py::str(*it);
}

}  // namespace

std::string default_sender_address() {
  auto value = os::getenv("VEXORANT_DEFAULT_SENDER");
  return value && !value->empty() ? *value : std::string("noreply@vexorant.local");
}

std::optional<std::string> smtp_ca_file() {
  auto value = os::getenv("VEXORANT_SMTP_CA_FILE");
  if (!value || value->empty()) return std::nullopt;
  return value;
}

std::string application_base_url() {
  auto value = os::getenv("VEXORANT_BASE_URL");
  // An unset and an empty variable both take the default. The loop below strips every trailing
  // slash, so a value ending in "//" loses both.
  std::string url = value && !value->empty() ? *value : std::string("http://localhost:5000");
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

Json load_smtp_config() {
  Json defaults = {{"smtp_server", "localhost"},
                   {"smtp_port", 587},
                   {"from_email", default_sender_address()},
                   {"from_password", ""},
                   {"test_mode", false}};
  Json config = foundation::load_config_json(kSmtpConfigFile, std::move(defaults));
  if (config.is_object()) {
    auto it = config.find("from_password");
    // Only a string is decrypted; an absent or null password stays as it is and text_of() later
    // reads it as empty.
    if (it != config.end() && it->is_string()) *it = foundation::decrypt_text(it->get<std::string>());
  }
  return config;
}

bool save_smtp_config(const Json& config) {
  // Written 0600 like every configuration file.
  Json stored = config;
  try {
    // Encryption goes into the copy, so the caller's record keeps its readable password. A null or
    // absent password is encrypted as empty text.
    stored["from_password"] = foundation::encrypt_text(text_of(config, "from_password"));
  } catch (const foundation::EncryptionError&) {
    return false;
  }
  return foundation::save_config_json(kSmtpConfigFile, stored);
}

mail::SmtpServer smtp_server_of(const Json& config, const SmtpDefaults& defaults) {
  mail::SmtpServer server;
  server.host = text_of(config, "smtp_server");
  if (server.host.empty()) server.host = "localhost";
  auto port = config.find("smtp_port");
  if (port == config.end() || port->is_null()) {
    // Reached only when the caller set defaults.port to nullopt; with the usual defaults a missing
    // port becomes 587.
    if (!defaults.port) throw std::invalid_argument("SMTP port missing");
    server.port = *defaults.port;
  } else {
    std::int64_t value = 0;
    try {
      value = py::int_of(*port);
    } catch (const std::exception&) {
      throw std::invalid_argument("SMTP port is not a whole number: " + py::str(*port));
    }
    // The range is checked on the 64-bit value, before the cast narrows it: 65535 passes, 70000
    // throws.
    if (value < 1 || value > 65535) throw std::invalid_argument("SMTP port out of range: " + py::str(*port));
    server.port = static_cast<int>(value);
  }
  server.username = text_of(config, "from_email");
  server.password = text_of(config, "from_password");
  server.extra_ca_file = smtp_ca_file();
  return server;
}

std::string sender_of(const Json& config) {
  std::string from = text_of(config, "from_email");
  return from.empty() ? default_sender_address() : from;
}

void send_with_config(const Json& config, mail::Message message, const SmtpDefaults& defaults) {
  // Settings are resolved first, so an unusable port throws before the lasting effect begins.
  const mail::SmtpServer server = smtp_server_of(config, defaults);
  // A mail sent cannot be taken back: a request the stopping server answered 503 sends none.
  os::begin_lasting_effect();
  // The message is this call's own copy, so filling From leaves the caller's untouched. Without
  // the fallback an empty `from_email` leaves From empty.
  if (message.from.empty()) message.from = defaults.sender_fallback ? sender_of(config) : server.username;
  mail::send_message(server, message);
}

}  // namespace vx::delivery
