// Hosts read as the URL standard's host parser reads them: the IDNA mapping, the IPv4 forms, and
// the hosts a browser refuses.
#include "platform/web/browser_host.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(BrowserHost, ReadsAHostAsTheBrowserDoes) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"Example.COM", "example.com"},
      {"ｅｘａｍｐｌｅ．ｃｏｍ", "example.com"},
      {"ＬＯＣＡＬＨＯＳＴ", "localhost"},
      {"127。0。0。1", "127.0.0.1"},
      {"１２７．０．０．１", "127.0.0.1"},
      {"127｡0｡0｡1", "127.0.0.1"},
      {"%6cocalhost", "localhost"},
      {"%EF%BC%91%EF%BC%92%EF%BC%97.0.0.1", "127.0.0.1"},
      {"local\u00adhost", "localhost"},
      {"bücher.de", "xn--bcher-kva.de"},
      {"0177.0.0.1", "127.0.0.1"},
      {"0x7f.1", "127.0.0.1"},
      {"0X7F000001", "127.0.0.1"},
      {"2130706433", "127.0.0.1"},
      {"127.1", "127.0.0.1"},
      {"127.0.0.1.", "127.0.0.1"},
      {"0x.0.0.0", "0.0.0.0"},
      {"10.0.0.010", "10.0.0.8"},
      {"127.0.0.1.example.com", "127.0.0.1.example.com"},
      {"0177.0.0.1.example", "0177.0.0.1.example"},
      {"x.localhost", "x.localhost"},
      {"[::1]", "[::1]"},
      {"[0:0:0:0:0:ffff:127.0.0.1]", "[::ffff:127.0.0.1]"},
      // Refused: a number that is no IPv4 address, a character no host holds, an empty host.
      {"1.2.3.256", std::nullopt},
      {"08.0.0.1", std::nullopt},
      {"1.2.3.4.5", std::nullopt},
      {"4294967296", std::nullopt},
      {"0x100000000", std::nullopt},
      {"ex ample.com", std::nullopt},
      {"ex%2Fample.com", std::nullopt},
      {"ｅｘ／ａｍｐｌｅ.com", std::nullopt},
      {"127.0.0.1：80", std::nullopt},
      {"xn--a.com", std::nullopt},
      {"[::1", std::nullopt},
      {"[::1%25eth0]", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [host, read] : cases) EXPECT_EQ(vx::web::browser_host(host), read) << host;
}

}  // namespace
