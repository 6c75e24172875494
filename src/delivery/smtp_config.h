// The outgoing mail server's settings (smtp_config.json) and the one way every mailer of the
// system sends through them.
#pragma once

#include "platform/json/json.h"
#include "platform/mail/message.h"
#include "platform/mail/smtp_client.h"

#include <optional>
#include <string>

namespace vx::delivery {

using vx::json::Json;

inline constexpr const char* kSmtpConfigFile = "smtp_config.json";

// The no-reply sender of the installation: the setting VEXORANT_DEFAULT_SENDER, else
// "noreply@vexorant.local".
std::string default_sender_address();

// The extra CA file trusted beside the system's CAs: the setting VEXORANT_SMTP_CA_FILE (unset by
// default).
std::optional<std::string> smtp_ca_file();

// The application's address as mail recipients reach it (links in mails): the setting
// VEXORANT_BASE_URL, else "http://localhost:5000"; no trailing "/".
std::string application_base_url();

// The stored settings with `from_password` decrypted; the built-in defaults (local host, 587,
// the default sender, empty password, test mode off) only when neither a stored nor a defaults
// file exists. A stored file lacking a key is returned without it.
Json load_smtp_config();

// Writes the record with `from_password` as its encrypt_text token. False when encryption or the
// write fails (nothing is then stored in the clear).
bool save_smtp_config(const Json& config);

// What a reader fills in for keys the record lacks.
struct SmtpDefaults {
  std::optional<int> port = 587;       // nullopt: a missing port fails
  bool sender_fallback = true;         // From (not the login) falls back on the default sender
};

// The server, port and login of `config` (password as given: load_smtp_config decrypts it).
// Throws std::invalid_argument for a port that is not a whole number in 1..65535 or a missing
// key the defaults do not fill.
mail::SmtpServer smtp_server_of(const Json& config, const SmtpDefaults& defaults = {});

// The From address of a mail sent through `config`: `from_email`, else the default sender.
std::string sender_of(const Json& config);

// Sends `message` through `config`, its From filled from sender_of() when empty. Throws
// mail::SmtpError (or std::invalid_argument for unusable settings) with the failure's text.
void send_with_config(const Json& config, mail::Message message, const SmtpDefaults& defaults = {});

}  // namespace vx::delivery
