// The SMTP sink of scripts/test-services as the tests use it: its login and ports, the messages
// it accepted, and a message read back by a real mail reader (Python's `email` package), so that
// tests check what a reader sees, not what the writer meant.
#pragma once

#include "platform/json/json.h"
#include "platform/os/files.h"
#include "support/test_services.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vx::testing {

struct SmtpSink {
  std::string host;
  int port = 0;
  int plain_port = 0;  // a server without STARTTLS
  std::string user;
  std::string password;
  std::string ca_file;
  std::string other_ca_file;  // a CA that did not sign the sink's certificate
  std::filesystem::path mail_dir;

  // The accepted messages' .eml files, oldest first.
  std::vector<std::filesystem::path> messages() const {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(mail_dir, ec))
      if (e.path().extension() == ".json") out.push_back(std::filesystem::path(e.path()).replace_extension(".eml"));
    std::sort(out.begin(), out.end());
    return out;
  }
  std::size_t count() const { return messages().size(); }
  // The accepted messages with `recipient` among their envelope recipients, oldest first. Test
  // binaries share the sink and run at once, so each counts only the mail it addressed.
  std::vector<std::filesystem::path> messages_to(const std::string& recipient) const {
    std::vector<std::filesystem::path> out;
    for (const auto& eml : messages()) {
      const auto meta = vx::json::Json::parse(os::read_file(std::filesystem::path(eml).replace_extension(".json")));
      for (const auto& r : meta["rcpt_tos"])
        if (r == recipient) {
          out.push_back(eml);
          break;
        }
    }
    return out;
  }
  std::size_t count_to(const std::string& recipient) const { return messages_to(recipient).size(); }
  // The QUIT commands the sink has received (both ports, from every test binary).
  int quits() const {
    std::error_code ec;
    if (!std::filesystem::exists(mail_dir / "quits.txt", ec)) return 0;
    return std::stoi(os::read_file(mail_dir / "quits.txt"));
  }
};

inline std::optional<SmtpSink> smtp_sink() {
  auto env = [](const char* key) -> std::string {
    const std::string name = std::string("VEXORANT_TEST_SMTP_") + key;
    if (const char* v = std::getenv(name.c_str()); v && *v) return v;
    const auto file = test_services_file();
    auto it = file.find(name);
    return it == file.end() ? std::string() : it->second;
  };
  if (env("PORT").empty()) return std::nullopt;
  SmtpSink s;
  s.host = env("HOST");
  s.port = std::stoi(env("PORT"));
  s.plain_port = std::stoi(env("PLAIN_PORT"));
  s.user = env("USER");
  s.password = env("PASSWORD");
  s.ca_file = env("CA_FILE");
  s.other_ca_file = env("OTHER_CA_FILE");
  s.mail_dir = env("MAIL_DIR");
  return s;
}

inline std::string missing_smtp_sink_message() { return missing_server_message("SMTP"); }

// What Python's mail reader finds in the message file at `eml`:
//   {"subject", "from", "to", "tree" ("multipart/mixed(text/plain,application/pdf)"),
//    "parts": [{"type", "filename" (or null), "charset", "content" (text, or the size of bytes)}],
//    "envelope": {"mail_from", "rcpt_tos", "login"} when the sink's .json is beside it}
inline vx::json::Json read_mail(const std::filesystem::path& eml) {
  static const char* kScript = R"PY(
import email, email.policy, json, os, sys
path = sys.argv[1]
m = email.message_from_bytes(open(path, 'rb').read(), policy=email.policy.default)
def tree(p):
    if p.is_multipart():
        return p.get_content_type() + '(' + ','.join(tree(c) for c in p.iter_parts()) + ')'
    return p.get_content_type()
parts = []
for p in m.walk():
    if p.is_multipart():
        continue
    c = p.get_content()
    parts.append({'type': p.get_content_type(), 'filename': p.get_filename(),
                  'charset': p.get_content_charset(), 'content': c if isinstance(c, str) else len(c)})
out = {'subject': str(m['subject']), 'from': str(m['from']), 'to': str(m['to']), 'tree': tree(m), 'parts': parts}
meta = os.path.splitext(path)[0] + '.json'
if os.path.exists(meta):
    out['envelope'] = json.load(open(meta))
print(json.dumps(out))
)PY";
  const std::filesystem::path script =
      std::filesystem::temp_directory_path() / ("vx-read-mail-" + std::to_string(::getpid()) + ".py");
  if (!std::filesystem::exists(script)) os::atomic_write_file(script, kScript);
  const std::string command = "/usr/bin/python3 '" + script.string() + "' '" + eml.string() + "'";
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return vx::json::Json::parse(out);
}

}  // namespace vx::testing
