// Stored-secret tokens: key derivation, interoperability with the reference implementation in
// both directions, what the lenient decoder accepts, and the edge cases of encrypt_text and
// decrypt_text.
#include "app/foundation/base64.h"
#include "app/foundation/fernet.h"
#include "app/foundation/stored_secrets.h"
#include "foundation_test_support.h"
#include "platform/json/json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace vx::foundation {
namespace {

using namespace vx::foundation::testing;
using json::Json;

// Checks stored-secret tokens at three levels: the base64 decoder, the Fernet class, and
// encrypt_text with decrypt_text, which use the process-wide key given to set_secret_key. The
// fixture holds tokens and expected results of the reference implementation, and one test sends
// tokens the other way, through Python. decrypt_text returns its input when it cannot decrypt, so
// an unchanged input is an expected result in many checks. The key is shared state: tests that
// need one set it first, and the last test needs a process without one.
Json fixture() {
  return json::loads(os::read_file(std::string(VX_FIXTURES_DIR) + "/app/foundation/fernet.json"));
}

std::string hex(const std::string& bytes) {
  static const char* d = "0123456789abcdef";
  std::string out;
  // The bytes are taken as unsigned, since a negative char would give a negative index into the
  // digits.
  for (unsigned char c : bytes) {
    out.push_back(d[c >> 4]);
    out.push_back(d[c & 15]);
  }
  return out;
}

TEST(FernetKey, DerivationPadsWithSpacesAndCutsAt32Bytes) {
  // "kisa" has 4 bytes, so 28 spaces fill it up to 32.
  EXPECT_EQ(Fernet::derive_key("kisa"), urlsafe_b64encode("kisa" + std::string(28, ' ')));
  const std::string k32 = "0123456789abcdefghijklmnopqrstuv";
  EXPECT_EQ(Fernet::derive_key(k32), urlsafe_b64encode(k32));
  EXPECT_EQ(Fernet::derive_key(k32 + "XYZ"), Fernet::derive_key(k32));
  // Empty text is accepted and becomes 32 spaces. 32 bytes make 11 groups of up to three, and 11
  // times 4 characters is 44.
  EXPECT_EQ(Fernet::derive_key("").size(), 44u);
  // Eight base64 characters hold at most 6 bytes, too few for a 32-byte key.
  EXPECT_THROW(Fernet("c2hvcnQ="), std::invalid_argument);
}

TEST(FernetInterop, TokensOfTheReferenceImplementationDecrypt) {
  for (const Json& c : fixture()["tokens"]) {
    const std::string key_text = c["key_text"];
    const std::string token = c["token"];
    Fernet f(Fernet::derive_key(key_text));
    EXPECT_EQ(f.decrypt(token), std::optional<std::string>(c["plaintext"].get<std::string>())) << key_text;
    set_secret_key(key_text);
    EXPECT_EQ(decrypt_text(token), c["plaintext"].get<std::string>()) << key_text;
    // A longer key text with the same first 32 bytes is the same cipher; any other is not.
    if (key_text.size() == 32) {
      // Holds only for a text that fills all 32 bytes: after a shorter one, XYZ would take the
      // place of padding spaces and give another key.
      EXPECT_TRUE(Fernet(Fernet::derive_key(key_text + "XYZ")).decrypt(token).has_value());
      EXPECT_FALSE(Fernet(Fernet::derive_key("kisa")).decrypt(token).has_value());
    }
  }
}

TEST(FernetInterop, TheDecoderAcceptsWhatTheReferenceAccepts) {
  const Json doc = fixture();
  set_secret_key(doc["variants"]["key_text"]);
  for (const Json& c : doc["variants"]["cases"]) {
    const std::string input = c["input"];
    // A null plaintext marks an input that is refused, and decrypt_text then hands that input
    // back.
    const std::string expected = c["plaintext"].is_null() ? input : c["plaintext"].get<std::string>();
    EXPECT_EQ(decrypt_text(input), expected) << c["label"].get<std::string>();
  }
  for (const Json& c : doc["base64"]) {
    std::optional<std::string> got = urlsafe_b64decode(c["input"].get<std::string>());
    if (c["hex"].is_null())
      EXPECT_FALSE(got.has_value()) << "'" << c["input"].get<std::string>() << "'";
    else
      EXPECT_EQ(got ? hex(*got) : "<refused>", c["hex"].get<std::string>()) << "'" << c["input"].get<std::string>() << "'";
  }
}

// Our tokens, decrypted by the reference implementation when it is installed.
TEST(FernetInterop, OurTokensDecryptInTheReferenceImplementation) {
  // The command gives 0 only if the interpreter runs and the import succeeds, so either one
  // missing skips the test.
  if (std::system("/usr/bin/python3 -c 'import cryptography.fernet' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "/usr/bin/python3 with cryptography is not available";
  TempDir t;
  Json cases = Json::array();
  // The third text starts with the same 32 bytes as the second, so the cut is also tried through
  // set_secret_key and encrypt_text.
  for (const char* key_text : {"kisa", "0123456789abcdefghijklmnopqrstuv", "0123456789abcdefghijklmnopqrstuvXYZ"}) {
    set_secret_key(key_text);
    for (const char* plain : {"P@ssw0rd!", "Şifre: ğüşıöçİĞÜŞÖÇ", "exactly sixteen!", "x"}) {
      // The derived key is written out, so the script needs no derivation of its own.
      cases.push_back({{"key", Fernet::derive_key(key_text)}, {"token", encrypt_text(plain)}, {"plaintext", plain}});
    }
  }
  write_file(t.path / "tokens.json", json::dumps(cases));
  write_file(t.path / "check.py",
             "import json, sys\n"
             "from cryptography.fernet import Fernet\n"
             "cases = json.load(open(sys.argv[1], encoding='utf-8'))\n"
             "out = [Fernet(c['key'].encode()).decrypt(c['token'].encode()).decode() for c in cases]\n"
             "json.dump(out, open(sys.argv[2], 'w', encoding='utf-8'), ensure_ascii=False)\n");
  const std::string cmd = "/usr/bin/python3 '" + (t / "check.py") + "' '" + (t / "tokens.json") + "' '" +
                          (t / "out.json") + "'";
  // If Python refuses a token, the script ends with an exception and a non-zero status, which
  // stops the test here.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const Json out = json::loads(os::read_file(t.path / "out.json"));
  ASSERT_EQ(out.size(), cases.size());
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], cases[i]["plaintext"]);
}

TEST(StoredSecrets, EncryptAndDecryptEdgeCases) {
  set_secret_key("installation key text of 35 chars!");
  EXPECT_EQ(encrypt_text(""), "");
  EXPECT_EQ(encrypt_text(std::nullopt), "");
  EXPECT_EQ(decrypt_text(""), "");
  EXPECT_EQ(decrypt_text(std::nullopt), "");

  for (const std::string& plain : {std::string("a"), std::string("Gizli Şifre — ğüşıöç"), std::string(1000, 'z')}) {
    const std::string a = encrypt_text(plain), b = encrypt_text(plain);
    EXPECT_NE(a, b) << "fresh IV per token";
    // A Fernet token begins with the byte 0x80 and a 64-bit time, high bytes first. Those high
    // bytes are zero for present times, so the encoded text starts alike each time.
    EXPECT_EQ(a.rfind("gAAAAA", 0), 0u);
    EXPECT_EQ(decrypt_text(a), plain);
  }
  // Plain values stored before encryption, and tokens of another key, come back unchanged.
  for (const std::string plain : {"hunter2", "gAAAAAB", "not=base64!"}) EXPECT_EQ(decrypt_text(plain), plain);
  const std::string foreign = Fernet(Fernet::derive_key("another key")).encrypt("secret");
  // The signature does not match under the current key, so the token is treated like any plain
  // value.
  EXPECT_EQ(decrypt_text(foreign), foreign);
  // A valid token whose plaintext is not UTF-8.
  const std::string binary = Fernet(Fernet::derive_key(SECRET_KEY())).encrypt("\xff\xfe");
  EXPECT_EQ(decrypt_text(binary), binary);
  // Age plays no part.
  const std::string old = Fernet(Fernet::derive_key(SECRET_KEY())).encrypt_at_time("eski", 1);
  // The token carries time 1, so any limit on its age would have refused it and returned the
  // token.
  EXPECT_EQ(decrypt_text(old), "eski");
}

// Run in a fresh process, where no key has been set yet.
TEST(StoredSecretsDeathTest, EncryptionFailureIsPrintedAndThrownNeverAnsweredWithThePlainText) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // The "threadsafe" style starts the test binary anew for this statement, so a key set by earlier
  // tests is not inherited. The new process runs the environment's SetUp as well, which is why
  // process_capture receives the printed line there.
  EXPECT_EXIT(
      {
        try {
          // Must throw, as proof that no key is set; otherwise the exit code 2 fails the test.
          SECRET_KEY();
          std::fprintf(stderr, "key already set\n");
          std::exit(2);
        } catch (const std::logic_error&) {
        }
        std::string result = "untouched";
        try {
          // If encrypt_text throws, the assignment never happens and `result` keeps its text. Any
          // returned value, the plain password included, leads to exit code 1.
          result = encrypt_text("plain password");
        } catch (const EncryptionError& e) {
          // The check reads standard error: report the printed line and the exception there.
          for (const std::string& line : process_capture().lines()) std::fprintf(stderr, "%s\n", line.c_str());
          std::fprintf(stderr, "thrown: %s\n", e.what());
        }
        std::exit(result == "untouched" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0),
      "Encryption error: the stored-secret key is not set\nthrown: the stored-secret key is not set");
}

}  // namespace
}  // namespace vx::foundation
