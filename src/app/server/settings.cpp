// The server settings of the running process.
#include "app/server/settings.h"

#include "app/foundation/directories.h"
#include "app/foundation/instance_secrets.h"
#include "platform/os/files.h"

#include <algorithm>
#include <charconv>

namespace vx::server {

namespace {
// Strips spaces and tabs only, so "5\n" keeps its newline and fails as a number. The result is a
// view into the caller's text and must not outlive it.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}
}  // namespace

std::optional<std::uint64_t> whole_number_setting(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view t = trim(*text);
  std::uint64_t n = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  // The whole text must be digits: "12MB" stops early at 'M', "-1" and "+1" do not parse, and a
  // value past 64 bits sets ec.
  if (t.empty() || ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
  return n;
}

bool switch_setting(const std::optional<std::string>& text) {
  if (!text) return false;
  std::string t(trim(*text));
  // The unsigned char parameter keeps bytes above 127 from reaching tolower as negative values,
  // which would be undefined.
  std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return t == "1" || t == "true" || t == "yes" || t == "on";
}

std::vector<std::string> list_setting(const std::optional<std::string>& text) {
  std::vector<std::string> out;
  if (!text) return out;
  std::string_view rest = *text;
  while (!rest.empty()) {
    std::size_t comma = rest.find(',');
    // Without a comma the count is npos, so substr takes all that remains. Blank items are
    // dropped: "a, ,b," gives "a" and "b".
    std::string_view item = trim(rest.substr(0, comma));
    if (!item.empty()) out.emplace_back(item);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

ServerSettings settings_from_process() {
  const foundation::Directories& d = foundation::directories();
  ServerSettings s;
  s.base_dir = d.BASE_DIR;
  s.resource_dir = d.RESOURCE_DIR;
  s.is_production = d.IS_PRODUCTION;
  s.session_secret = foundation::session_secret();
  s.origins = origin_policy_from(os::getenv("VEXORANT_ALLOWED_ORIGINS"));
  s.trusted_proxies = list_setting(os::getenv("VEXORANT_TRUSTED_PROXIES"));
  s.https = switch_setting(os::getenv("VEXORANT_HTTPS"));
  // Zero, unreadable or too large a number leaves the default. The bound keeps the shift within 64
  // bits: 512 becomes 536870912 bytes.
  if (auto mib = whole_number_setting(os::getenv("VEXORANT_MAX_UPLOAD_MB")); mib && *mib > 0 && *mib < (1u << 24))
    s.max_upload_bytes = *mib << 20;
  // Zero is accepted here, unlike for the upload size, and replaces the default of 128.
  if (auto cap = whole_number_setting(os::getenv("VEXORANT_MAX_CONNECTIONS_PER_ADDRESS")))
    s.max_connections_per_address = static_cast<std::size_t>(*cap);
  return s;
}

}  // namespace vx::server
