// Sending mail over SMTP (libcurl): a plain connection always upgraded with STARTTLS, the
// server's certificate and host name checked against the system's trust store (plus an optional
// extra CA file), AUTH, the message, QUIT. Time limits on connecting and on every reply, so a
// server that stops answering cannot hold the caller.
#pragma once

#include "platform/mail/message.h"

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vx::mail {

struct SmtpServer {
  std::string host;
  int port = 587;
  std::string username;
  std::string password;  // the login is attempted whatever it holds, an empty text included
  // A PEM file of further trusted CAs, beside the system's own.
  std::optional<std::string> extra_ca_file;
  std::chrono::seconds connect_timeout{15};
  std::chrono::seconds reply_timeout{60};
};

// Any failed step: name resolution, connection, STARTTLS or certificate, login, a refused
// sender or recipient, sending. what() is the failure's text, never the password.
class SmtpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Sends `message_text` (a whole message, as build_message gives it) from `envelope_from` to
// `recipients`, then QUIT, also after a failed step. Returns when the server accepted it.
void send_mail(const SmtpServer& server, std::string_view envelope_from, const std::vector<std::string>& recipients,
               std::string_view message_text);

// Builds `message` and sends it; the envelope takes the addresses of its From and To.
void send_message(const SmtpServer& server, const Message& message);

}  // namespace vx::mail
