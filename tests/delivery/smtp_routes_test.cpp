// The SMTP settings page and the test mail through the whole application: access, what is
// stored (password encrypted, kept when left empty, never shown), the test mail's checks in
// their order, and a real exchange with the sink.
#include "app/foundation/stored_secrets.h"
#include "delivery/delivery_support.h"
#include "delivery/smtp_config.h"

namespace vx::delivery::testing {
namespace {

using SmtpSettings = DeliveryTest;

// Answers are written with sorted keys.
nlohmann::json unordered(const Json& value) { return nlohmann::json::parse(value.dump()); }
using TestMail = DeliveryTest;

// Both refusals answer 302, so the Location header is what tells them apart: a visitor without a
// session goes to the login page, a signed-in user without admin rights to the dashboard. The
// second half calls load_smtp_config directly in three states: no file, a file with one key, a
// file with a plain password. The order counts, since the defaults can be checked only while no
// settings file exists.
TEST_F(SmtpSettings, AccessAndDefaults) {
  web::TestClient anonymous(app());
  auto r = anonymous.get("/smtp_config");
  EXPECT_EQ(r.status(), 302);
  EXPECT_EQ(r.location(), "/login");

  web::TestClient user = client_as(2, "ayse", "user");
  // The form carries a server name, so a handler that saved before checking the role would leave a
  // file behind. The redirect alone would not show that, hence the read_config check below.
  r = user.post("/smtp_config", form({{"smtp_server", "evil.test"}}));
  EXPECT_EQ(r.status(), 302);
  EXPECT_EQ(r.location(), "/dashboard");
  EXPECT_FALSE(read_config("smtp_config.json")) << "nothing written for a user";

  // The defaults stand in for a missing file as a whole. As the next check shows, a file holding
  // one key loads as just that key, so code that reads the settings can't count on smtp_port or
  // test_mode being there.
  EXPECT_EQ(load_smtp_config(), Json::parse(R"({"smtp_server": "localhost", "smtp_port": 587,
      "from_email": "noreply@vexorant.local", "from_password": "", "test_mode": false})"));
  put_config("smtp_config.json", Json{{"smtp_server", "mail.firma.test"}});
  EXPECT_EQ(load_smtp_config(), (Json{{"smtp_server", "mail.firma.test"}})) << "no defaults merged in";
  // A value that is no token comes back from loading as it is, non-ASCII letters included.
  put_config("smtp_config.json", Json{{"smtp_server", "mail.firma.test"}, {"from_password", "düz şifre"}});
  EXPECT_EQ(load_smtp_config()["from_password"], "düz şifre") << "a plain stored password still works";
}

// The steps build on one another: the first save stores the password that the second must keep,
// the refused ports are compared with the file the second save left, and the damaged file comes
// last because it replaces that file.
TEST_F(SmtpSettings, SaveEncryptsKeepsAndNeverShowsThePassword) {
  web::TestClient c = admin();
  // The port has blanks around it on purpose: " 25 " must be stored as the number 25, not as a
  // text.
  auto r = c.post("/smtp_config", form({{"smtp_server", "mail.firma.test"}, {"smtp_port", " 25 "},
                                        {"from_email", "rapor@firma.test"}, {"from_password", "Gizli-Şifre-1"},
                                        {"test_mode", "on"}}));
  EXPECT_EQ(r.status(), 200);
  EXPECT_EQ(r.body().find("Gizli-Şifre-1"), std::string::npos) << "the page never carries the password";
  Json stored = *read_config("smtp_config.json");
  EXPECT_EQ(stored["smtp_port"], 25);
  EXPECT_EQ(stored["test_mode"], true);
  // An ASSERT, because get<std::string>() on the next line throws for a value that is not a
  // string.
  ASSERT_TRUE(stored["from_password"].is_string());
  // rfind with position 0 can match only at the very start, so a result of 0 means "begins with".
  EXPECT_EQ(stored["from_password"].get<std::string>().rfind("gAAAA", 0), 0u) << "stored as a token";
  EXPECT_EQ(load_smtp_config()["from_password"], "Gizli-Şifre-1");
  std::vector<std::string> keys;
  // The expected order is not alphabetical, so this passes only while Json keeps its keys in
  // insertion order, both when written and when read back.
  for (const auto& [k, v] : stored.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"smtp_server", "smtp_port", "from_email", "from_password", "test_mode"}));

  // An empty password field keeps the stored one; no test_mode field is false; no port is 587.
  r = c.post("/smtp_config", form({{"smtp_server", "mail2.firma.test"}, {"from_email", "rapor@firma.test"},
                                   {"from_password", ""}, {"test_mode", "yes"}}));
  EXPECT_EQ(r.status(), 200);
  Json config = load_smtp_config();
  // The password typed in the first save, decrypted again: the empty field was not stored over it.
  EXPECT_EQ(config["from_password"], "Gizli-Şifre-1");
  EXPECT_EQ(config["smtp_port"], 587);
  // This form does send test_mode, but as "yes". Of the two values posted in this test, "on" gives
  // true and "yes" gives false.
  EXPECT_EQ(config["test_mode"], false);
  EXPECT_EQ(config["smtp_server"], "mail2.firma.test");

  r = c.get("/smtp_config");
  EXPECT_EQ(r.status(), 200);
  // Finding the server name shows that the settings were rendered. Without it the two absence
  // checks below would also pass on an error page.
  EXPECT_NE(r.body().find("mail2.firma.test"), std::string::npos);
  EXPECT_EQ(r.body().find("Gizli-Şifre-1"), std::string::npos);
  EXPECT_EQ(r.body().find("gAAAA"), std::string::npos);

  // A port that is no whole number: 400, nothing written.
  const std::string before = os::read_file(config_path("smtp_config.json"));
  // An empty port is refused although a form without the field gets 587, so absent and empty are
  // different cases. The others each fail in their own way: "1e999999" is beyond the range of a
  // double, "[1]" is valid JSON but no number, and "2.5" is a number but not whole.
  for (const char* bad : {"", "abc", "1e999999", "[1]", "2.5"}) {
    r = c.post("/smtp_config", form({{"smtp_server", "x"}, {"smtp_port", bad}}));
    EXPECT_EQ(r.status(), 400) << bad;
  }
  // The raw text is compared, not the parsed settings, so even a rewrite with the same values but
  // a new token would show.
  EXPECT_EQ(os::read_file(config_path("smtp_config.json")), before);

  // A damaged file is never overwritten, and the page says the save failed.
  os::atomic_write_file(config_path("smtp_config.json"), "{broken");
  (void)load_smtp_config();
  // The port is valid here, so the failure comes from the damaged file and not from the form
  // check.
  r = c.post("/smtp_config", form({{"smtp_server", "y"}, {"smtp_port", "587"}}));
  EXPECT_NE(r.body().find("Değişiklikler kaydedilemedi"), std::string::npos);
  EXPECT_EQ(os::read_file(config_path("smtp_config.json")), "{broken");
}

// Rows with several mistakes at once fix the order of the checks by the message that wins. A
// missing password, the address "nope" and port 0 together give the missing-fields text; with the
// password filled in, the address is reported; with a good address, the port.
TEST_F(TestMail, ChecksInTheirOrder) {
  web::TestClient anonymous(app());
  // Unlike the settings page, this route answers a visitor without a session with JSON instead of
  // a redirect.
  EXPECT_EQ(unordered(anonymous.post("/test_smtp", form({})).json()),
            unordered(Json::parse(R"({"success": false, "message": "Oturum açmalısınız!"})")));
  web::TestClient user = client_as(2, "ayse", "user");
  EXPECT_EQ(user.post("/test_smtp", form({})).json()["message"], "Bu işlem için admin yetkisi gerekli!");

  // The text names all three fields whichever one is empty: the first row lacks the password, the
  // third the server, and both expect it.
  const std::string missing = "Lütfen tüm gerekli alanları doldurun:\n- SMTP Sunucu\n- Gönderici Email\n- Email Şifresi";
  const struct {
    std::vector<std::pair<std::string, std::string>> fields;
    std::string message;
    // A refused test mail still answers 200 with success false. The row whose port is no number at
    // all, "x", overrides this with 400.
    int status = 200;
  } cases[] = {
      {{{"smtp_server", "h"}, {"from_email", "a@b"}}, missing},
      {{{"smtp_server", "h"}, {"from_email", "nope"}, {"from_password", ""}, {"smtp_port", "0"}}, missing},
      {{{"smtp_server", ""}, {"from_email", "a@b"}, {"from_password", "p"}}, missing},
      {{{"smtp_server", "h"}, {"from_email", "nope"}, {"from_password", "p"}, {"smtp_port", "0"}},
       "Geçerli bir email adresi giriniz!"},
      {{{"smtp_server", "h"}, {"from_email", "a@b"}, {"from_password", "p"}, {"test_email", "kimse"}},
       "Geçerli bir email adresi giriniz!"},
      {{{"smtp_server", "h"}, {"from_email", "a@b"}, {"from_password", "p"}, {"smtp_port", "0"}},
       "SMTP portu 1-65535 arasında olmalıdır!"},
      {{{"smtp_server", "h"}, {"from_email", "a@b"}, {"from_password", "p"}, {"smtp_port", "65536"}},
       "SMTP portu 1-65535 arasında olmalıdır!"},
      {{{"smtp_server", "h"}, {"from_email", "a@b"}, {"from_password", "p"}, {"smtp_port", "x"}},
       "Hata oluştu: invalid literal for int() with base 10: 'x'", 400},
      {{{"smtp_server", "h/evil"}, {"from_email", "a@b"}, {"from_password", "p"}}, "Hata oluştu: invalid SMTP server name"},
  };
  web::TestClient c = admin();
  for (const auto& k : cases) {
    // No settings are saved in this test, so there is no stored password that could fill an empty
    // field.
    auto r = c.post("/test_smtp", form(k.fields));
    EXPECT_EQ(r.status(), k.status) << k.message;
    // Equality of Json values depends on key order; unordered() takes the order out, so only the
    // content is compared.
    EXPECT_EQ(unordered(r.json()), unordered(Json{{"success", false}, {"message", k.message}}));
  }
  EXPECT_FALSE(read_config("smtp_config.json")) << "the test mail never writes the settings";
}

// Counts are taken before each send and compared afterwards, so mail already lying in the sink
// does no harm. The loop that changes the CA file comes last, because the variable it sets stays
// set for the process.
TEST_F(TestMail, AgainstTheSink) {
  const auto s = sink();
  web::TestClient c = admin();
  // Captures the client by reference, so a language change made through speak() applies to the
  // sends after it.
  auto send = [&](const std::vector<std::pair<std::string, std::string>>& fields) {
    return c.post("/test_smtp", form(fields)).json();
  };
  const std::string port = std::to_string(s.port);
  std::size_t before = s.count_to("ali@firma.test");
  Json answer = send({{"smtp_server", s.host}, {"smtp_port", port}, {"from_email", s.user},
                      {"from_password", s.password}, {"test_email", "ali@firma.test"}, {"test_mode", "on"}});
  EXPECT_EQ(unordered(answer),
            unordered(Json{{"success", true}, {"message", "Test email başarıyla gönderildi!\n\nAlıcı: ali@firma.test"}}));
  // Must hold before the next line, since back() on an empty list is undefined.
  ASSERT_EQ(s.count_to("ali@firma.test"), before + 1);
  Json mail = vx::testing::read_mail(s.messages_to("ali@firma.test").back());
  EXPECT_EQ(mail["subject"], "Vexorant SMTP Test");
  EXPECT_EQ(mail["tree"], "multipart/mixed(text/plain)");
  EXPECT_EQ(mail["envelope"]["login"], s.user);
  EXPECT_EQ(mail["envelope"]["rcpt_tos"], Json::array({"ali@firma.test"}));
  const std::string body = mail["parts"][0]["content"];
  // The prefix ends just before the time, which differs from run to run. The closing sentence
  // behind it is looked up separately.
  EXPECT_EQ(body.rfind("Bu, Vexorant SMTP ayarlarınız için bir test emailidir.\n\nSMTP Sunucu: " + s.host +
                           "\nPort: " + port + "\nGönderici: " + s.user + "\nTest Zamanı: ",
                       0),
            0u)
      << body;
  EXPECT_NE(body.find("\n\nEğer bu emaili alıyorsanız, SMTP ayarlarınız doğru yapılandırılmıştır!"), std::string::npos);

  // From an English page: the answer and the mail in English.
  speak(c, "en");
  before = s.count_to("ali@firma.test");
  answer = send({{"smtp_server", s.host}, {"smtp_port", port}, {"from_email", s.user}, {"from_password", s.password},
                 {"test_email", "ali@firma.test"}});
  EXPECT_EQ(answer["message"], "The test e-mail was sent.\n\nRecipient: ali@firma.test");
  ASSERT_EQ(s.count_to("ali@firma.test"), before + 1);
  mail = vx::testing::read_mail(s.messages_to("ali@firma.test").back());
  EXPECT_EQ(mail["subject"], "Vexorant SMTP test");
  const std::string english = mail["parts"][0]["content"];
  EXPECT_EQ(english.rfind("This is a test e-mail for your Vexorant SMTP settings.\n\nSMTP server: " + s.host + "\nPort: " + port +
                              "\nSender: " + s.user + "\nTest time: ",
                          0),
            0u)
      << english;
  // Port 0 is refused before any connection, so the server "h" need not exist; only the language
  // of the error matters here.
  EXPECT_EQ(send({{"smtp_server", "h"}, {"from_email", "a@b"}, {"from_password", "p"}, {"smtp_port", "0"}})["message"],
            "The SMTP port must be between 1 and 65535!");
  // The messages below are compared in Turkish again.
  speak(c, "tr");

  // No recipient, or one with a line break: the mail goes to the sender.
  for (const std::string& to : {std::string(), std::string("x@evil.test\r\nBcc: y@evil.test")}) {
    answer = send({{"smtp_server", s.host}, {"smtp_port", port}, {"from_email", s.user},
                   {"from_password", s.password}, {"test_email", to}});
    // A recipient like "kimse" is refused in ChecksInTheirOrder, but one with a line break counts
    // as none given, and the answer names the sender.
    EXPECT_EQ(answer["message"], "Test email başarıyla gönderildi!\n\nAlıcı: " + s.user);
    const auto to_sender = s.messages_to(s.user);
    ASSERT_FALSE(to_sender.empty());
    // Exactly one envelope recipient: the Bcc line in the posted text added nobody.
    EXPECT_EQ(vx::testing::read_mail(to_sender.back())["envelope"]["rcpt_tos"], Json::array({s.user}));
  }

  // Right after a save the page's password field is empty: the stored password is used for the
  // stored server and sender, and for no other.
  ASSERT_EQ(c.post("/smtp_config", form({{"smtp_server", s.host}, {"smtp_port", port}, {"from_email", s.user},
                                         {"from_password", s.password}})).status(), 200);
  before = s.count_to("ali@firma.test");
  answer = send({{"smtp_server", s.host}, {"smtp_port", port}, {"from_email", s.user}, {"from_password", ""},
                 {"test_email", "ali@firma.test"}});
  EXPECT_EQ(answer["success"], true) << answer.dump();
  EXPECT_EQ(s.count_to("ali@firma.test"), before + 1);
  // Each pair changes one half of the stored server and sender. Comparing the server alone would
  // let the second pair through, comparing the sender alone the first.
  for (const auto& [server, sender] : {std::pair{std::string("elsewhere.test"), s.user}, std::pair{s.host, std::string("other@firma.test")}}) {
    answer = send({{"smtp_server", server}, {"smtp_port", port}, {"from_email", sender}, {"from_password", ""}});
    EXPECT_EQ(answer["message"], "Lütfen tüm gerekli alanları doldurun:\n- SMTP Sunucu\n- Gönderici Email\n- Email Şifresi")
        << server << " " << sender;
  }

  // Wrong password, a certificate of another CA, a server without STARTTLS: an error, no mail.
  const struct {
    // Each row differs from the working setup in one value, so its failure can be put down to that
    // value.
    const char* name;
    std::string port, password, ca;
  } failures[] = {
      {"wrong password", port, s.password + "x", s.ca_file},
      {"another CA", port, s.password, s.other_ca_file},
      {"no STARTTLS", std::to_string(s.plain_port), s.password, s.ca_file},
  };
  for (const auto& f : failures) {
    ::setenv("VEXORANT_SMTP_CA_FILE", f.ca.c_str(), 1);
    before = s.count_to(s.user);
    // Without test_email the mail would go to the sender, which is why the counts are taken for
    // s.user.
    answer = send({{"smtp_server", s.host}, {"smtp_port", f.port}, {"from_email", s.user}, {"from_password", f.password}});
    EXPECT_EQ(answer["success"], false) << f.name;
    const std::string message = answer["message"];
    EXPECT_EQ(message.rfind("Hata oluştu: ", 0), 0u) << f.name << ": " << message;
    EXPECT_GT(message.size(), std::string("Hata oluştu: ").size()) << f.name;
    // The wrong password is the right one plus "x", so this search would find either of them in
    // the message.
    EXPECT_EQ(message.find(s.password), std::string::npos) << f.name;
    EXPECT_EQ(s.count_to(s.user), before) << f.name;
  }
}

}  // namespace
}  // namespace vx::delivery::testing
