// Content versions and pre-compressed copies of static files.
#include "platform/web/static_assets.h"

#include "platform/web/header_values.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace vx::web {

namespace fs = std::filesystem;

namespace {

long long mtime_ns(const struct stat& st) {
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// Hashes from the descriptor's current position to the end and leaves closing it to the caller. A
// read error gives nullopt, so a partly read file gets no version.
std::optional<std::string> sha256_prefix(int fd) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // Eight digest bytes give 16 hex digits, high half first: 0x3F becomes "3f".
  for (unsigned int i = 0; i < 8 && i < length; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The q-value of one Accept-Encoding item ("gzip;q=0.5"); 1 when absent, 0 when unreadable.
double q_value(std::string_view params) {
  // Takes one parameter per round and skips those that are not q, so "level=1;q=0.5" gives 0.5.
  while (!params.empty()) {
    std::size_t semi = params.find(';');
    std::string_view p = trim(params.substr(0, semi));
    params = semi == std::string_view::npos ? std::string_view() : params.substr(semi + 1);
    if (p.size() >= 2 && (p[0] == 'q' || p[0] == 'Q') && p[1] == '=') {
      std::string number(trim(p.substr(2)));
      char* end = nullptr;
      double q = std::strtod(number.c_str(), &end);
      // The whole text must be a number. "0.5x" yields 0, which makes the caller treat the coding
      // as refused.
      if (number.empty() || end != number.c_str() + number.size()) return 0;
      return q;
    }
  }
  return 1;
}

}  // namespace

// Tries the cheapest answer first: a recent entry without touching the file, then an entry whose
// file identity still matches, then a full hash. The mutex is not held while hashing, so two
// threads may hash the same new file; both store their result.
std::optional<std::string> AssetVersions::version_of(const fs::path& file, std::chrono::milliseconds recheck_after,
                                                     std::chrono::steady_clock::time_point* checked) const {
  const std::string& key = file.native();
  // Taken before the file is looked at, so the recorded check time is not later than the check
  // itself.
  const auto now = std::chrono::steady_clock::now();
  if (checked) *checked = now;
  if (recheck_after.count() > 0) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it != entries_.end() && now - it->second.checked < recheck_after) {
      if (checked) *checked = it->second.checked;
      return it->second.version;
    }
  }
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // Asks the open descriptor, not the path, so the identity and the hashed bytes belong to the
  // same file even if the path is replaced in between.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it != entries_.end() && it->second.dev == st.st_dev && it->second.ino == st.st_ino &&
        it->second.size == static_cast<unsigned long long>(st.st_size) && it->second.mtime_ns == mtime_ns(st)) {
      ::close(fd);
      // The file was just confirmed unchanged, so the recheck_after period starts again from here.
      it->second.checked = now;
      return it->second.version;
    }
  }
  auto version = sha256_prefix(fd);
  ::close(fd);
  if (!version) return std::nullopt;
  std::lock_guard lock(mutex_);
  // Stores the identity read before hashing. If the file is written to afterwards, its new
  // modification time no longer matches and the next look hashes it again.
  entries_[key] = Entry{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                        static_cast<unsigned long long>(st.st_size), mtime_ns(st), *version, now};
  return version;
}

AcceptedEncodings accepted_encodings(std::string_view header) {
  AcceptedEncodings out;
  bool br_named = false, gzip_named = false;
  // Below zero means that no "*" was seen. Its value is applied after the loop, because a coding
  // named explicitly wins wherever it stands: "*, br;q=0" accepts gzip but not br.
  double star = -1;
  while (!header.empty()) {
    std::size_t comma = header.find(',');
    std::string_view item = trim(header.substr(0, comma));
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    std::size_t semi = item.find(';');
    const std::string coding = ascii_lower(trim(item.substr(0, semi)));
    const double q = semi == std::string_view::npos ? 1.0 : q_value(item.substr(semi + 1));
    if (coding == "br") {
      br_named = true;
      out.br = q > 0;
    } else if (coding == "gzip" || coding == "x-gzip") {
      gzip_named = true;
      out.gzip = q > 0;
    } else if (coding == "*") {
      star = q;
    }
  }
  if (star > 0) {
    if (!br_named) out.br = true;
    if (!gzip_named) out.gzip = true;
  }
  return out;
}

// Apart from the text/ prefix the match is exact, so pass the bare type: "application/json;
// charset=utf-8" is not recognised.
bool is_compressible_type(std::string_view mimetype) {
  if (mimetype.starts_with("text/")) return true;
  static constexpr std::string_view kTypes[] = {"application/javascript", "text/javascript", "application/json",
                                                "image/svg+xml", "application/xml", "application/manifest+json"};
  for (std::string_view t : kTypes)
    if (mimetype == t) return true;
  return false;
}

std::optional<CompressedCopy> compressed_copy_of(const fs::path& file, const AcceptedEncodings& accepted) {
  if (!accepted.br && !accepted.gzip) return std::nullopt;
  struct stat original {};
  if (::stat(file.c_str(), &original) != 0) return std::nullopt;
  // Equal times count as fresh, as when a build gives the file and its copy the same time stamp. A
  // missing copy or a directory of that name does not qualify.
  auto fresh = [&](const fs::path& copy) {
    struct stat st {};
    return ::stat(copy.c_str(), &st) == 0 && S_ISREG(st.st_mode) && mtime_ns(st) >= mtime_ns(original);
  };
  if (accepted.br) {
    fs::path copy = file;
    // Appends to the full name, so app.js leads to app.js.br. A stale or missing brotli copy falls
    // through to gzip.
    copy += ".br";
    if (fresh(copy)) return CompressedCopy{copy, "br"};
  }
  if (accepted.gzip) {
    fs::path copy = file;
    copy += ".gz";
    if (fresh(copy)) return CompressedCopy{copy, "gzip"};
  }
  return std::nullopt;
}

}  // namespace vx::web
