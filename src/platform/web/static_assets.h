// Static files as browsers want them: a content version for asset URLs (so that a versioned
// URL can be cached for a year), and the pre-compressed copy (".br", ".gz" made at build time
// beside the file) that the client accepts.
#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vx::web {

// Cache-Control of an answer whose URL names the file's current content version.
inline constexpr std::string_view kImmutableCacheControl = "public, max-age=31536000, immutable";

// Content versions of files: the first 16 hex digits of the SHA-256 of the bytes, kept while the
// file keeps its identity (device, inode, size, modification time), so a changed file gets its
// new version at the next call. Thread-safe.
class AssetVersions {
 public:
  // The version of `file`, or nullopt when it is not a readable regular file. With `recheck_after`
  // above zero, a version checked against the file that recently is answered without looking at
  // the file again (pages write several asset URLs per request; the file is served by its own
  // request, which always looks).
  // `checked`, when given, receives when the answered version was last checked against the file.
  std::optional<std::string> version_of(const std::filesystem::path& file,
                                        std::chrono::milliseconds recheck_after = std::chrono::milliseconds(0),
                                        std::chrono::steady_clock::time_point* checked = nullptr) const;

 private:
  struct Entry {
    unsigned long long dev = 0, ino = 0, size = 0;
    long long mtime_ns = 0;
    std::string version;
    std::chrono::steady_clock::time_point checked;
  };
  mutable std::mutex mutex_;
  mutable std::unordered_map<std::string, Entry> entries_;
};

// Encodings a client accepts for a static answer, from its Accept-Encoding header: "br" and
// "gzip" with a q-value above zero ("*" counts for both; "identity" is always possible).
struct AcceptedEncodings {
  bool br = false;
  bool gzip = false;
};
AcceptedEncodings accepted_encodings(std::string_view accept_encoding);

// Whether files of this MIME type are worth compressing (text, scripts, styles, JSON, SVG, maps).
bool is_compressible_type(std::string_view mimetype);

struct CompressedCopy {
  std::filesystem::path path;
  std::string encoding;  // "br" or "gzip"
};

// The pre-compressed copy of `file` to send for `accepted`: brotli before gzip, and only a copy
// at least as new as the file itself (an edited file is sent uncompressed until its copies are
// made again, never stale).
std::optional<CompressedCopy> compressed_copy_of(const std::filesystem::path& file, const AcceptedEncodings& accepted);

}  // namespace vx::web
