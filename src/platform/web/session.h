// The per-browser session kept in a signed cookie: a Json object, and the signer that turns it
// into a cookie value and back.
#pragma once

#include "platform/json/json.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vx::web {

using vx::json::Json;

// A Json object with change tracking: writes mark it modified (the cookie is then re-sent),
// reads mark it accessed (the answer then varies by cookie). "_permanent" and "_flashes" are
// the framework's own keys.
class Session {
 public:
  Session() = default;
  Session(Json data, bool is_new);

  bool contains(std::string_view key) const;
  const Json* find(std::string_view key) const;
  Json get(std::string_view key, Json fallback = nullptr) const;
  void set(const std::string& key, Json value);
  Json& operator[](const std::string& key);  // marks modified
  bool erase(std::string_view key);
  void clear();
  bool empty() const;

  const Json& data() const;  // marks accessed
  Json& mutable_data();      // marks modified

  // A permanent session's cookie outlives the browser session (the app's lifetime setting).
  bool permanent() const;
  void set_permanent(bool value);

  bool modified() const { return modified_; }
  bool accessed() const { return accessed_; }
  // True when the request carried no valid session cookie.
  bool is_new() const { return new_; }
  void mark_modified() { modified_ = accessed_ = true; }

 private:
  Json data_ = Json::object();
  mutable bool accessed_ = false;
  bool modified_ = false;
  bool new_ = true;
};

// Cookie value: base64url(JSON payload, zlib-compressed and prefixed "." when that is shorter)
// "." base64url(timestamp) "." base64url(HMAC-SHA256). The signing key is derived from the
// secret and a salt, so other signatures made with the same secret are not accepted here.
class SessionSigner {
 public:
  explicit SessionSigner(std::string_view secret_key, std::string_view salt = "cookie-session");

  std::string sign(const Json& data, std::int64_t timestamp) const;
  // The payload object; nullopt when the value is malformed, tampered, signed with another
  // key, or older than `max_age_seconds`.
  std::optional<Json> unsign(std::string_view cookie, std::int64_t max_age_seconds, std::int64_t now) const;

 private:
  std::string mac(std::string_view message) const;
  std::optional<Json> verify(std::string_view cookie, std::int64_t& timestamp) const;
  std::string key_;
  // Cookies this signer has verified, with their time stamp and payload: a browser sends the
  // same cookie with every request, and checking it again costs a MAC, an inflate and a parse.
  struct Verified;
  std::shared_ptr<Verified> verified_;
};

std::string base64url_encode(std::string_view bytes);
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace vx::web
