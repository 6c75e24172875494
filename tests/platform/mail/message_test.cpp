// Messages as a mail reader parses them: encoded subjects and file names read back exactly, the
// container structures, the bodies in UTF-8, and addresses with line breaks refused.
#include "platform/mail/message.h"
#include "platform/os/files.h"
#include "support/smtp_sink.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace vx::mail {
namespace {

using vx::json::Json;

// Builds the message, writes it to a file and parses that file, so the tests compare what a reader
// sees and not the raw encoding. The directory lives until the parse is done. A MessageError from
// building passes through to the caller.
Json parsed(const Message& m) {
  test_support::TempDir dir("vx-mail");
  const auto file = dir.path / "m.eml";
  os::atomic_write_file(file, build_message(m));
  return vx::testing::read_mail(file);
}

Message basic() {
  Message m;
  m.from = "rapor@firma.test";
  m.to = {"ali@firma.test"};
  m.subject = "Vexorant SMTP Test";
  m.text = "merhaba";
  return m;
}

TEST(MailMessage, SubjectsReadBackExactly) {
  const std::string long_turkish(60, 'x');
  // Each break character turns into one space, so \r\n leaves two spaces in read_back and a lone
  // \n one.
  const struct {
    std::string subject, read_back;
  } cases[] = {
      {"Vexorant SMTP Test", "Vexorant SMTP Test"},
      {"Satış Alarmı: İzmir şubesi – ğüşıöç", "Satış Alarmı: İzmir şubesi – ğüşıöç"},
      // Long enough for several encoded words; no character is split between two of them.
      {"Çok uzun bir konu satırı: " + std::string(40, 'x') + " ŞİĞÜÇÖ ışığı " + "ğğğğğğğğğğğğğğğğğğğğğğğğğğğğğğ",
       "Çok uzun bir konu satırı: " + std::string(40, 'x') + " ŞİĞÜÇÖ ışığı " + "ğğğğğğğğğğğğğğğğğğğğğğğğğğğğğğ"},
      // A line break never starts a header of its own.
      {"Rapor\r\nBcc: kurban@evil.test", "Rapor  Bcc: kurban@evil.test"},
      {"Şube\nBcc: x@evil.test", "Şube Bcc: x@evil.test"},
  };
  for (const auto& c : cases) {
    Message m = basic();
    m.subject = c.subject;
    // The raw text is kept beside the parsed mail, because a parser hides how header lines were
    // laid out.
    const std::string text = build_message(m);
    const Json mail = parsed(m);
    EXPECT_EQ(mail["subject"], c.read_back) << c.subject;
    EXPECT_EQ(text.find("\nBcc:"), std::string::npos) << c.subject;
    // Walks from one CRLF to the next and measures what lies between. 998 is the mail format's
    // limit for a line without its CRLF.
    for (std::size_t pos = 0, next; (next = text.find("\r\n", pos)) != std::string::npos; pos = next + 2)
      EXPECT_LE(next - pos, 998u) << "line length";
  }
}

TEST(MailMessage, AttachmentNamesAndStructures) {
  Message m = basic();
  m.html = "<p>Şirket <b>raporu</b></p>";
  // The length 11 is given because the data holds a NUL, where a plain literal would end: nine
  // characters up to the newline, then \0 and \xff.
  m.attachments = {{"Satış raporu Şubat.pdf", "application/pdf", std::string("%PDF-1.4\n\0\xff", 11)},
                   {"plain.csv", "text/csv", "a,b\n1,2\n"},
                   {"a\"b\\c.txt", "text/plain\r\nX-Evil: 1", "x"}};
  Json mail = parsed(m);
  // The third attachment's type contains a line break, so it is replaced by
  // application/octet-stream and X-Evil gets no header line. With attachments present, the two
  // bodies sit in an alternative container inside the mixed one.
  EXPECT_EQ(mail["tree"],
            "multipart/mixed(multipart/alternative(text/plain,text/html),application/pdf,text/csv,"
            "application/octet-stream)");
  const Json& parts = mail["parts"];
  // Only the leaves are listed: two bodies and three attachments. The assertion stops the test
  // before an index could go past the end.
  ASSERT_EQ(parts.size(), 5u);
  EXPECT_EQ(parts[0]["content"], "merhaba");
  EXPECT_EQ(parts[0]["charset"], "utf-8");
  EXPECT_EQ(parts[1]["content"], "<p>Şirket <b>raporu</b></p>");
  EXPECT_EQ(parts[2]["filename"], "Satış raporu Şubat.pdf");
  // For this binary part the content is a number, its size in bytes, where the text parts give
  // their text.
  EXPECT_EQ(parts[2]["content"], 11) << "bytes kept, NUL and 0xff included";
  EXPECT_EQ(parts[3]["filename"], "plain.csv");
  EXPECT_EQ(parts[4]["filename"], "a_b_c.txt") << "quote and backslash replaced";

  // A single body still gets its multipart container. An attachment beside an alternative
  // container adds a mixed one around it, while a mixed container takes the attachment directly.
  const struct {
    Message::Container container;
    bool text, html, attachment;
    const char* tree;
  } structures[] = {
      {Message::Container::mixed, true, false, false, "multipart/mixed(text/plain)"},
      {Message::Container::mixed, false, true, true, "multipart/mixed(text/html,application/pdf)"},
      {Message::Container::alternative, false, true, false, "multipart/alternative(text/html)"},
      {Message::Container::alternative, true, true, false, "multipart/alternative(text/plain,text/html)"},
      {Message::Container::alternative, false, true, true,
       "multipart/mixed(multipart/alternative(text/html),application/pdf)"},
  };
  for (const auto& s : structures) {
    Message one = basic();
    one.container = s.container;
    // basic() has already set a text, so a case without one must remove it.
    if (!s.text) one.text.reset();
    if (s.html) one.html = "<p>x</p>";
    if (s.attachment) one.attachments = {{"r.pdf", "application/pdf", "%PDF"}};
    EXPECT_EQ(parsed(one)["tree"], s.tree);
  }
}

TEST(MailMessage, BodiesAndAddresses) {
  Message m = basic();
  // Covers bodies that are awkward in transit: a dot at the start of a line, which SMTP treats
  // specially, an empty line, letters outside ASCII, and 3000 characters without a break, more
  // than the 998 a mail line may hold.
  m.text = ".başında nokta\n\nTest Zamanı: 2026-01-02 03:04:05\n" + std::string(3000, 'y');
  m.to = {"a@firma.test", "Ayşe <b@firma.test>"};
  Json mail = parsed(m);
  EXPECT_EQ(mail["parts"][0]["content"], *m.text);
  EXPECT_EQ(mail["from"], "rapor@firma.test");
  EXPECT_EQ(mail["to"], "a@firma.test, Ayşe <b@firma.test>");
  // With angle brackets only the part between them counts; without them the surrounding blanks are
  // trimmed.
  EXPECT_EQ(address_of("Ayşe <b@firma.test>"), "b@firma.test");
  EXPECT_EQ(address_of("  c@firma.test "), "c@firma.test");

  for (const std::string& bad :
       {std::string("x@firma.test\r\nBcc: y@evil.test"), std::string("x@firma.test\n"), std::string("x\0y", 3)}) {
    Message to = basic();
    // The bad address comes second, so checking only the first recipient would not be enough.
    to.to = {"ok@firma.test", bad};
    EXPECT_THROW(build_message(to), MessageError) << bad;
    Message from = basic();
    from.from = bad;
    EXPECT_THROW(build_message(from), MessageError) << bad;
  }
  Message nobody = basic();
  // A message without recipients is refused while it is built, before any server is involved.
  nobody.to.clear();
  EXPECT_THROW(build_message(nobody), MessageError);
  // NUL counts as a break as well, and the length 3 keeps it in the string. An ordinary space does
  // not count.
  EXPECT_TRUE(has_header_break(std::string("a\0b", 3)));
  EXPECT_FALSE(has_header_break("a b"));
}

}  // namespace
}  // namespace vx::mail
