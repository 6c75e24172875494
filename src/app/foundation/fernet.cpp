// Fernet tokens on OpenSSL's EVP interface.
#include "app/foundation/fernet.h"

#include "app/foundation/base64.h"
#include "platform/os/random.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <ctime>
#include <memory>
#include <stdexcept>

namespace vx::foundation {

namespace {

constexpr unsigned char VERSION = 0x80;
// 25 bytes: the timestamp starts at offset 1, the IV at 9 and the ciphertext at 25. The literal 9
// in the code below is the IV's offset.
constexpr std::size_t HEADER = 1 + 8 + 16;  // version, timestamp, IV
constexpr std::size_t MAC_LEN = 32;

// Takes the oldest entry of the thread's OpenSSL error queue as the reason, then empties the queue
// so that a later failure is not reported with leftovers of this one.
[[noreturn]] void crypto_failure(const char* what) {
  char buf[256];
  unsigned long code = ERR_get_error();
  std::string reason = what;
  if (code) {
    ERR_error_string_n(code, buf, sizeof buf);
    reason += ": ";
    reason += buf;
  }
  ERR_clear_error();
  throw std::runtime_error(reason);
}

// Algorithms are fetched once per process; the handles are immutable and shared by all threads.
const EVP_CIPHER* aes_128_cbc() {
  // The static is initialised once, even with several threads arriving together. A failed fetch
  // leaves null, is not repeated, and makes each later call throw.
  static EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
  if (!c) crypto_failure("AES-128-CBC is not available");
  return c;
}

EVP_MAC* hmac() {
  static EVP_MAC* m = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (!m) crypto_failure("HMAC is not available");
  return m;
}

// As unique_ptr deleters these free the contexts on every way out, including when crypto_failure
// throws.
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct MacCtxFree {
  void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
};

// HMAC-SHA256 of `data`; false when the library fails.
bool hmac_sha256(const std::array<unsigned char, 16>& key, const unsigned char* data, std::size_t n,
                 unsigned char out[MAC_LEN]) {
  std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx(EVP_MAC_CTX_new(hmac()));
  if (!ctx) return false;
  char digest[] = "SHA256";
  // Length 0 lets OpenSSL measure the digest name itself; the end entry closes the list, which has
  // no count.
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
  std::size_t len = 0;
  return EVP_MAC_init(ctx.get(), key.data(), key.size(), params) == 1 && EVP_MAC_update(ctx.get(), data, n) == 1 &&
         EVP_MAC_final(ctx.get(), out, &len, MAC_LEN) == 1 && len == MAC_LEN;
}

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

Fernet::Fernet(std::string_view key) {
  std::optional<std::string> raw = urlsafe_b64decode(key);
  // The size check keeps the two fixed 16-byte copies below within bounds.
  if (!raw || raw->size() != 32) throw std::invalid_argument("Fernet key must be 32 url-safe base64-encoded bytes.");
  std::copy(raw->begin(), raw->begin() + 16, signing_key_.begin());
  std::copy(raw->begin() + 16, raw->end(), encryption_key_.begin());
}

std::string Fernet::derive_key(std::string_view secret_key) {
  std::string k(secret_key.substr(0, 32));
  // "abc" gets 29 spaces and a 40-byte text has already lost its last 8 bytes, so the encoded
  // result has the 32 bytes that the constructor demands.
  k.resize(32, ' ');
  return urlsafe_b64encode(k);
}

std::string Fernet::encrypt(std::string_view plaintext) const {
  return encrypt_at_time(plaintext, static_cast<std::uint64_t>(std::time(nullptr)));
}

std::string Fernet::encrypt_at_time(std::string_view plaintext, std::uint64_t unix_time) const {
  return encrypt_with_iv(plaintext, unix_time, os::random_bytes(16));
}

std::string Fernet::encrypt_with_iv(std::string_view plaintext, std::uint64_t unix_time, std::string_view iv) const {
  // PKCS7 adds 1 to 16 bytes, a whole block when the text already fills its last one. 5 bytes of
  // plaintext need 25 + 16 + 32 = 73 bytes, 16 bytes need 25 + 32 + 32 = 89.
  std::string data(HEADER + (plaintext.size() / 16 + 1) * 16 + MAC_LEN, '\0');
  auto* out = reinterpret_cast<unsigned char*>(data.data());
  out[0] = VERSION;
  // Big-endian: the first byte takes the top 8 bits (shift 56), the last the lowest (shift 0).
  for (int i = 0; i < 8; ++i) out[1 + i] = static_cast<unsigned char>(unix_time >> (56 - 8 * i));
  // The IV must be exactly 16 bytes, as encrypt_at_time passes it; its length is not tested and
  // the cipher reads it back from this place.
  std::copy(iv.begin(), iv.end(), out + 9);

  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) crypto_failure("cannot create a cipher context");
  int n1 = 0, n2 = 0;
  if (EVP_EncryptInit_ex2(ctx.get(), aes_128_cbc(), encryption_key_.data(), out + 9, nullptr) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out + HEADER, &n1, bytes(plaintext), static_cast<int>(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out + HEADER + n1, &n2) != 1)
    crypto_failure("AES encryption failed");
  const std::size_t body = HEADER + static_cast<std::size_t>(n1 + n2);
  // The MAC is computed over version, timestamp, IV and ciphertext, so it comes after encryption
  // and is written directly behind the bytes it covers.
  if (!hmac_sha256(signing_key_, out, body, out + body)) crypto_failure("HMAC failed");
  data.resize(body + MAC_LEN);
  return urlsafe_b64encode(data);
}

std::optional<std::string> Fernet::decrypt(std::string_view token) const {
  std::optional<std::string> raw = urlsafe_b64decode(token);
  if (!raw || raw->empty() || static_cast<unsigned char>((*raw)[0]) != VERSION || raw->size() < 9) return std::nullopt;
  // At least 57 bytes, so the subtractions for `body` and `ct_len` cannot wrap below zero.
  if (raw->size() < HEADER + MAC_LEN) return std::nullopt;
  const auto* d = bytes(*raw);
  const std::size_t body = raw->size() - MAC_LEN;
  unsigned char mac[MAC_LEN];
  // The MAC is checked before anything is decrypted, so altered tokens end here and never reach
  // the padding check. CRYPTO_memcmp takes the same time wherever the bytes differ.
  if (!hmac_sha256(signing_key_, d, body, mac) || CRYPTO_memcmp(mac, d + body, MAC_LEN) != 0) return std::nullopt;
  const std::size_t ct_len = body - HEADER;
  // CBC output is whole blocks and never empty. A 73-byte token has a body of 41 and so a
  // ciphertext of 16.
  if (ct_len == 0 || ct_len % 16 != 0) return std::nullopt;

  std::string plain(ct_len + 16, '\0');  // the library may use one block more while it works
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  int n1 = 0, n2 = 0;
  auto* p = reinterpret_cast<unsigned char*>(plain.data());
  // The library checks the PKCS7 padding in its final step.
  if (!ctx || EVP_DecryptInit_ex2(ctx.get(), aes_128_cbc(), encryption_key_.data(), d + 9, nullptr) != 1 ||
      EVP_DecryptUpdate(ctx.get(), p, &n1, d + HEADER, static_cast<int>(ct_len)) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), p + n1, &n2) != 1) {
    // Otherwise this failure's entries would stay queued and crypto_failure could later report
    // them for another operation.
    ERR_clear_error();
    return std::nullopt;
  }
  // Cuts off the padding and the spare block: for a 5-byte plaintext n1 is 0 and n2 is 5.
  plain.resize(static_cast<std::size_t>(n1 + n2));
  return plain;
}

}  // namespace vx::foundation
