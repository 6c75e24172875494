// The browser-session key of the operations log.
#include "app/telemetry/session_key.h"

#include "platform/py/str.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace vx::telemetry {

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 digest failed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0F]);
  }
  return out;
}

std::string browser_session_key(std::string_view cookie_value, const json::Json& user_id,
                                std::string_view peer_address) {
  if (!cookie_value.empty()) {
    // A keep-alive connection stays on one worker thread and sends the same cookie with every
    // request: the thread keeps its last cookie's digest.
    thread_local std::string last_cookie;
    thread_local std::string last_digest;
    if (last_digest.empty() || cookie_value != last_cookie) {
      last_digest = sha256_hex(cookie_value);
      last_cookie.assign(cookie_value);
    }
    return last_digest;
  }
  std::string key = user_id.is_null() ? std::string("guest") : py::str(user_id);
  key += ':';
  key += peer_address;
  return key;
}

}  // namespace vx::telemetry
