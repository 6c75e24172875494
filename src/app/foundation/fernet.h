// Fernet tokens: AES-128-CBC with PKCS7 padding, authenticated by HMAC-SHA256, URL-safe Base64.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vx::foundation {

class Fernet {
 public:
  // `key` is the URL-safe Base64 text of 32 bytes: the signing key, then the encryption key.
  // Throws std::invalid_argument for any other text.
  explicit Fernet(std::string_view key);

  // The key of a key text: its bytes padded with spaces to 32, cut to 32, then Base64-encoded.
  static std::string derive_key(std::string_view secret_key);

  // A token of `plaintext` made now, with a fresh random IV. Throws std::runtime_error when the
  // crypto library fails.
  std::string encrypt(std::string_view plaintext) const;
  std::string encrypt_at_time(std::string_view plaintext, std::uint64_t unix_time) const;

  // The plaintext of `token`, of any age; nullopt when it is not a valid token under this key.
  std::optional<std::string> decrypt(std::string_view token) const;

 private:
  std::string encrypt_with_iv(std::string_view plaintext, std::uint64_t unix_time, std::string_view iv) const;

  std::array<unsigned char, 16> signing_key_{};
  std::array<unsigned char, 16> encryption_key_{};
};

}  // namespace vx::foundation
