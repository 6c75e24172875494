// Encryption of the secrets kept in configuration files (passwords of users and connections)
// under the installation's key text SECRET_KEY.
#pragma once

#include "app/foundation/fernet.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vx::foundation {

class EncryptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Sets SECRET_KEY and derives the process-wide cipher from it. Called once at start-up, before
// the first encryption; any key text gives a valid cipher.
void set_secret_key(std::string key_text);

// The key text; throws std::logic_error before `set_secret_key`.
std::string SECRET_KEY();

// The Fernet token of the text's bytes; the empty text for an absent or empty input. On failure
// prints "Encryption error: <reason>" and throws EncryptionError: the plain input never stands in
// for a token.
std::string encrypt_text(std::optional<std::string_view> text);

// The decrypted text; the empty text for an absent or empty input; the input itself, unchanged
// and without a message, when it is not a token under this key or its plaintext is not UTF-8.
// Throws std::logic_error before `set_secret_key`.
std::string decrypt_text(std::optional<std::string_view> encrypted_text);

}  // namespace vx::foundation
