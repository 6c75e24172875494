// The SMTP exchange through libcurl's SMTP support.
#include "platform/mail/smtp_client.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

namespace vx::mail {
namespace {

// libcurl's process-wide setup has to be done before the first easy handle exists. The once flag
// makes concurrent first calls of send_mail wait for one run of it.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The read position in a message that is only viewed, so the text has to outlive the transfer. pos
// stays at or below data.size(), which keeps the subtraction in read_upload from wrapping.
struct Upload {
  std::string_view data;
  std::size_t pos = 0;
};

// libcurl calls this again and again while sending. With 100 bytes of data and room for 64 it
// returns 64, then 36, then 0, and the 0 tells libcurl that the message is complete.
std::size_t read_upload(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* up = static_cast<Upload*>(user);
  const std::size_t n = std::min(size * count, up->data.size() - up->pos);
  std::memcpy(buffer, up->data.data() + up->pos, n);
  up->pos += n;
  return n;
}

// Adds the extra CA file to the trust store libcurl has already filled with the system's CAs.
CURLcode add_extra_ca(CURL*, void* ssl_ctx, void* user) {
  const auto* file = static_cast<const std::string*>(user);
  // OpenSSL returns 1 only on success. Any other result is handed back as an error, which makes
  // libcurl give up the connection instead of going on with the system's CAs alone.
  if (SSL_CTX_load_verify_locations(static_cast<SSL_CTX*>(ssl_ctx), file->c_str(), nullptr) != 1)
    return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

bool valid_host(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  // Letters, digits, '.', '-', '_' and ':' (IPv6) only: nothing that could steer the URL.
  for (unsigned char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_' || c == ':';
    if (!ok) return false;
  }
  return true;
}

std::string url_of(const SmtpServer& server) {
  const bool ipv6 = server.host.find(':') != std::string::npos;
  return "smtp://" + (ipv6 ? "[" + server.host + "]" : server.host) + ":" + std::to_string(server.port);
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

void send_mail(const SmtpServer& server, std::string_view envelope_from, const std::vector<std::string>& recipients,
               std::string_view message_text) {
  if (!valid_host(server.host)) throw SmtpError("invalid SMTP server name");
  if (server.port < 1 || server.port > 65535) throw SmtpError("invalid SMTP port");
  if (recipients.empty()) throw SmtpError("no recipient");
  // The sender becomes part of an SMTP command line, where a line break would start another
  // command. NUL is refused too, since c_str() below would cut the value there.
  if (has_header_break(envelope_from) || has_header_break(server.username) || has_header_break(server.password))
    throw SmtpError("the sender or the login holds a line break");
  global_init();

  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) throw SmtpError("could not start the SMTP client");
  CURL* c = curl.get();
  // Zeroed so that an empty first byte after the transfer means libcurl left no text of its own.
  char errors[CURL_ERROR_SIZE] = {0};
  const std::string url = url_of(server);
  const std::string from = "<" + std::string(envelope_from) + ">";
  std::unique_ptr<curl_slist, ListDeleter> rcpts;
  for (const std::string& r : recipients) {
    if (has_header_break(r)) throw SmtpError("a recipient holds a line break");
    curl_slist* next = curl_slist_append(rcpts.get(), ("<" + r + ">").c_str());
    if (!next) throw SmtpError("out of memory");
    // curl_slist_append copies the string and returns the head of the same list, so reset(next)
    // alone would free the list it is about to own. On a null result rcpts still owns the old list
    // and frees it.
    rcpts.release();
    rcpts.reset(next);
  }
  Upload upload{message_text};

  // libcurl copies the string options, but keeps plain pointers to errors, upload, the recipient
  // list and the CA file name. They have to stay alive until curl_easy_perform has returned.
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errors);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp");
  // Keeps libcurl from using signals for its timeouts, which does not suit a process with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // STARTTLS on every port; no mode without TLS.
  curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  // VERIFYPEER checks the certificate's chain, and the value 2 here checks that it was issued for
  // the host in the URL. Neither replaces the other.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (server.extra_ca_file && !server.extra_ca_file->empty()) {
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, add_extra_ca);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &*server.extra_ca_file);
  }
  curl_easy_setopt(c, CURLOPT_USERNAME, server.username.c_str());
  curl_easy_setopt(c, CURLOPT_PASSWORD, server.password.c_str());
  curl_easy_setopt(c, CURLOPT_LOGIN_OPTIONS, "AUTH=*");
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpts.get());
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, read_upload);
  curl_easy_setopt(c, CURLOPT_READDATA, &upload);
  // Knowing the length, libcurl can announce it to servers that support SIZE.
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message_text.size()));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(server.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(server.reply_timeout.count()));
  // The same bound while the message itself is sent: fewer than one byte a second for that long.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(server.reply_timeout.count()));
  // One connection per mail, closed (with QUIT) when the handle goes.
  curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);

  const CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    // The error buffer usually says more than the general text for the code, which serves as the
    // fallback.
    std::string text = errors[0] ? std::string(errors) : std::string(curl_easy_strerror(rc));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    throw SmtpError(text);
  }
}

void send_message(const SmtpServer& server, const Message& message) {
  // Built first, so a MessageError leaves here before any connection is opened.
  const std::string text = build_message(message);
  std::vector<std::string> recipients;
  // send_mail adds the angle brackets itself, so it needs the bare address: "Name <addr>" becomes
  // "addr" here and "<addr>" there.
  for (const std::string& r : message.to) recipients.push_back(address_of(r));
  send_mail(server, address_of(message.from), recipients, text);
}

}  // namespace vx::mail
