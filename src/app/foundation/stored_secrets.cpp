// Stored-secret encryption with the process-wide cipher.
#include "app/foundation/stored_secrets.h"

#include "app/foundation/directories.h"
#include "platform/py/utf8.h"

#include <atomic>

namespace vx::foundation {

namespace {

// Keeps the key text and the cipher derived from it in one constant object behind an atomic
// pointer, so a reader gets a matching pair even while another is being stored. set_secret_key has
// to run before a non-empty text is encrypted or decrypted; empty input returns before the cipher
// is needed.
struct Cipher {
  std::string secret_key;
  Fernet fernet;
};

std::atomic<std::shared_ptr<const Cipher>> g_cipher;

std::shared_ptr<const Cipher> cipher() {
  auto c = g_cipher.load();
  if (!c) throw std::logic_error("the stored-secret key is not set");
  return c;
}

}  // namespace

void set_secret_key(std::string key_text) {
  // Derived first, because the next line moves key_text away.
  std::string key = Fernet::derive_key(key_text);
  g_cipher.store(std::make_shared<const Cipher>(Cipher{std::move(key_text), Fernet(key)}));
}

std::string SECRET_KEY() { return cipher()->secret_key; }

std::string encrypt_text(std::optional<std::string_view> text) {
  if (!text || text->empty()) return "";
  try {
    // cipher() is called inside the try, so a key not yet set also surfaces as EncryptionError.
    return cipher()->fernet.encrypt(*text);
  } catch (const std::exception& e) {
    print_sink()(std::string("Encryption error: ") + e.what());
    throw EncryptionError(e.what());
  }
}

std::string decrypt_text(std::optional<std::string_view> encrypted_text) {
  if (!encrypted_text || encrypted_text->empty()) return "";
  const auto c = cipher();
  std::optional<std::string> plain = c->fernet.decrypt(*encrypted_text);
  if (!plain || !vx::py::is_valid_utf8(*plain)) return std::string(*encrypted_text);
  return std::move(*plain);
}

}  // namespace vx::foundation
