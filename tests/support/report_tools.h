// What the report tests share: one Chromium per test binary on the repository's vendored
// plotly.js, a command's standard output (poppler's pdfinfo and pdftotext), and base64 as the
// stored HTML widgets hold their content.
#pragma once

#include "platform/browser/browser.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace vx::test_support {

inline browser::Browser& test_chromium() {
  static browser::Browser b([] {
    browser::BrowserOptions o;
    o.vendor_dir = std::filesystem::path(VX_SOURCE_DIR) / "resources/static/vendor";
    return o;
  }());
  return b;
}

// The standard output of a shell command ("" when it cannot be started).
inline std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// Standard base64 with padding.
inline std::string base64_encode(std::string_view bytes) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    unsigned v = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    out += a[(v >> 18) & 63];
    out += a[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? a[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? a[v & 63] : '=';
  }
  return out;
}

}  // namespace vx::test_support
