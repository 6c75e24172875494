// Answers made of files and the rules for client-given paths and names.
#include "platform/web/files.h"

#include "platform/os/path_segments.h"
#include "platform/text/fold.h"
#include "platform/web/context.h"
#include "platform/web/header_values.h"
#include "platform/web/http_error.h"
#include "platform/web/mime_types.h"
#include "platform/web/url.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>

namespace vx::web {

namespace fs = std::filesystem;

namespace {
// Builds answers from files or bytes in memory, and turns client-given paths and names into ones
// usable on disk and in headers. send_from_directory() is the path for client-given names:
// safe_join() checks the text, canonical paths checked by is_inside() settle where links lead, and
// send_file() then opens the result. send_file() starts with a full 200 answer and narrows it to
// 304, 416 or 206 from the current request's headers, testing validators before ranges. The name
// helpers stand apart: secure_filename() reduces a name to plain ASCII, and content_disposition()
// writes one into a header.
bool etag_matches(std::string_view header, std::string_view etag) {
  if (header.find('*') != std::string_view::npos) return true;
  std::size_t i = 0;
  while (i < header.size()) {
    std::size_t end = header.find(',', i);
    if (end == std::string_view::npos) end = header.size();
    std::string_view tag = header.substr(i, end - i);
    while (!tag.empty() && tag.front() == ' ') tag.remove_prefix(1);
    while (!tag.empty() && tag.back() == ' ') tag.remove_suffix(1);
    // The weak mark is dropped, so W/"a-b" matches "a-b"; `etag` is expected with its quotes and
    // without the mark.
    if (tag.starts_with("W/")) tag.remove_prefix(2);
    if (tag == etag) return true;
    i = end + 1;
  }
  return false;
}

// An explicit `cache_control` wins over `max_age`. A `max_age` of 3600 gives "public,
// max-age=3600", while zero, negative or unset gives "no-cache", which lets a client keep a copy
// but makes it ask again before using it.
void set_cache_control(Response& r, const SendFileOptions& options) {
  if (!options.cache_control.empty())
    r.headers.set("Cache-Control", options.cache_control);
  else if (options.max_age && *options.max_age > 0)
    r.headers.set("Cache-Control", "public, max-age=" + std::to_string(*options.max_age));
  else
    r.headers.set("Cache-Control", "no-cache");
}

std::string name_of(const fs::path& path, const SendFileOptions& options) {
  return options.download_name.empty() ? path.filename().string() : options.download_name;
}
// One byte range of a file of `size` bytes from a Range header ("bytes=a-b", "bytes=a-",
// "bytes=-n"): the first byte and the count. A header this server does not read (another unit,
// bad syntax) is ignored, as RFC 9110 asks, and so are several ranges: nullopt, answered with
// the whole file. A count of 0 stands for a well-formed range the file cannot serve (past its
// end), answered 416.
std::optional<std::pair<std::uint64_t, std::uint64_t>> byte_range(std::string_view header, std::uint64_t size) {
  using Range = std::pair<std::uint64_t, std::uint64_t>;
  // The count of 0 is what marks a refusal; the ranges returned further down always hold at least
  // one byte, so the two cannot be confused.
  const Range refused{size, 0};
  constexpr std::string_view unit = "bytes=";
  if (header.size() < unit.size() || !detail::ascii_iequal(header.substr(0, unit.size()), unit)) return std::nullopt;
  std::string_view spec = header.substr(unit.size());
  while (!spec.empty() && (spec.front() == ' ' || spec.front() == '\t')) spec.remove_prefix(1);
  while (!spec.empty() && (spec.back() == ' ' || spec.back() == '\t')) spec.remove_suffix(1);
  if (spec.find(',') != std::string_view::npos) return std::nullopt;
  const std::size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto number = [](std::string_view digits) -> std::optional<std::uint64_t> {
    // Eighteen digits always fit in 64 bits, so the sum below cannot overflow. A longer number
    // makes the whole header ignored rather than refused.
    if (digits.empty() || digits.size() > 18) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
  };
  const std::string_view first = spec.substr(0, dash), last = spec.substr(dash + 1);
  if (first.empty()) {  // the last n bytes
    const std::optional<std::uint64_t> n = number(last);
    if (!n) return std::nullopt;
    if (*n == 0 || size == 0) return refused;
    // Asking for more than there is gives the whole file: with a size of 1000, "-200" yields first
    // byte 800 and count 200, and "-5000" yields 0 and 1000.
    const std::uint64_t count = std::min(*n, size);
    return Range{size - count, count};
  }
  const std::optional<std::uint64_t> from = number(first);
  if (!from) return std::nullopt;
  // For an empty file this wraps to the largest value, which does no harm: every start is then at
  // or past the size, so the refusal below returns before `to` is used.
  std::uint64_t to = size - 1;
  if (!last.empty()) {
    const std::optional<std::uint64_t> end = number(last);
    // A backwards range such as "500-100" is bad syntax and ignored, which is why it is tested
    // before the start is compared with the size.
    if (!end || *end < *from) return std::nullopt;
    to = std::min(to, *end);
  }
  if (*from >= size) return refused;
  // Both ends are inclusive, hence the + 1: with a size of 1000, "900-2000" is cut to 900-999 and
  // gives a count of 100.
  return Range{*from, to - *from + 1};
}

}  // namespace

// Throws std::system_error when the file cannot be opened or is not a regular file. Type, size and
// time are read from the open descriptor, not from the path, so they describe the very file being
// sent even if the path is replaced meanwhile.
Response send_file(const fs::path& path, const SendFileOptions& options) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
  struct stat st {};
  // Opening a directory read-only succeeds, so the type has to be checked here.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int err = S_ISREG(st.st_mode) ? errno : EISDIR;
    ::close(fd);
    throw std::system_error(err, std::generic_category(), "cannot send " + path.string());
  }
  auto body = std::make_shared<FileBody>(fd, static_cast<std::uint64_t>(st.st_size));
  std::string name = name_of(path, options);
  Response r(std::string(), 200, content_type_for(options.mimetype.empty() ? guess_mimetype(name) : options.mimetype));
  r.file = body;
  r.headers.set("Content-Length", std::to_string(body->size()));
  if (options.as_attachment || !options.download_name.empty())
    r.headers.set("Content-Disposition", content_disposition(options.as_attachment ? "attachment" : "inline", name));
  set_cache_control(r, options);
  if (!options.conditional) return r;

  // Whole seconds only, because HTTP dates carry no fractions; with the nanoseconds kept, a client
  // returning our own Last-Modified would look out of date.
  auto mtime = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec));
  char etag[64];
  // Modification time in nanoseconds and size, both in hex, so a rewrite within the same second
  // still changes the tag as far as the file system records finer times.
  std::snprintf(etag, sizeof etag, "\"%llx-%llx\"",
                static_cast<unsigned long long>(st.st_mtim.tv_sec) * 1000000000ull +
                    static_cast<unsigned long long>(st.st_mtim.tv_nsec),
                static_cast<unsigned long long>(st.st_size));
  r.headers.set("ETag", etag);
  r.headers.set("Last-Modified", http_date(mtime));
  // Outside a request there are no headers to compare, so the full answer goes out with its
  // validators.
  if (!has_request_context()) return r;
  const Request& req = current_request();
  if (req.method != "GET" && req.method != "HEAD") return r;
  bool not_modified = false;
  // If-None-Match, when present, decides alone; the date is not consulted even if no tag matches.
  if (const std::string* inm = req.headers.find("If-None-Match")) {
    not_modified = etag_matches(*inm, etag);
  } else if (const std::string* ims = req.headers.find("If-Modified-Since")) {
    auto since = parse_http_date(*ims);
    not_modified = since && mtime <= *since;
  }
  if (not_modified) {
    r.status = 304;
    // Only the answer lets go of the file. A 304 has no body, so the headers describing one go
    // too, while ETag, Last-Modified and Cache-Control stay.
    r.file.reset();
    r.headers.erase("Content-Length");
    r.headers.erase("Content-Type");
    r.headers.erase("Content-Disposition");
    return r;
  }
  r.headers.set("Accept-Ranges", "bytes");
  // Ranges apply to GET only; a HEAD request is answered with the headers of the whole file.
  const std::string* range = req.method == "GET" ? req.headers.find("Range") : nullptr;
  // If-Range: the range only while the client's copy is this one; otherwise the whole file.
  const std::string* if_range = req.headers.find("If-Range");
  if (range && (!if_range || etag_matches(*if_range, etag) || *if_range == r.headers.get("Last-Modified"))) {
    const auto wanted = byte_range(*range, body->size());
    if (wanted && wanted->second == 0) {
      r.status = 416;
      r.file.reset();
      r.headers.set("Content-Range", "bytes */" + std::to_string(body->size()));
      r.headers.set("Content-Length", "0");
    } else if (wanted) {
      // The partial body gets a descriptor of its own, as `body` still holds the first one. If
      // dup() fails, the answer simply stays the complete 200 prepared above.
      const int fd2 = ::dup(body->fd());
      if (fd2 >= 0) {
        r.file = std::make_shared<FileBody>(fd2, wanted->first, wanted->second);
        r.status = 206;
        // Content-Range names the last byte inclusively: first byte 900 and count 100 of 1000 read
        // "bytes 900-999/1000".
        r.headers.set("Content-Range", "bytes " + std::to_string(wanted->first) + "-" +
                                           std::to_string(wanted->first + wanted->second - 1) + "/" +
                                           std::to_string(body->size()));
        r.headers.set("Content-Length", std::to_string(wanted->second));
      }
    }
  }
  return r;
}

Response send_bytes(std::string data, const SendFileOptions& options) {
  const std::string& name = options.download_name;
  Response r(std::move(data), 200,
             content_type_for(options.mimetype.empty() ? guess_mimetype(name) : options.mimetype));
  if (!name.empty())
    r.headers.set("Content-Disposition", content_disposition(options.as_attachment ? "attachment" : "inline", name));
  set_cache_control(r, options);
  return r;
}

// Works on the text alone and never looks at the disk, so symbolic links are not resolved;
// send_from_directory() does that afterwards. An absolute path must be refused before joining,
// because fs::path's `/=` would replace `directory` with it.
std::optional<fs::path> safe_join(const fs::path& directory, std::string_view relative) {
  if (relative.empty() || relative.front() == '/') return std::nullopt;
  if (relative.find('\\') != std::string_view::npos || relative.find('\0') != std::string_view::npos)
    return std::nullopt;
  const std::vector<std::string_view> segments = os::path_segments(relative);
  if (segments.empty()) return std::nullopt;
  fs::path out = directory;
  for (std::string_view seg : segments) {
    if (seg == "..") return std::nullopt;
    out /= std::string(seg);
  }
  return out;
}

// Compares whole components, so "/srv/app-old" is not inside "/srv/app", as a plain string prefix
// would have it. Equal paths count as inside. Neither path is normalised here, so callers pass
// canonical ones.
bool is_inside(const fs::path& path, const fs::path& directory) {
  auto p = path.begin();
  for (auto d = directory.begin(); d != directory.end(); ++d, ++p) {
    if (d->empty() && std::next(d) == directory.end()) break;  // trailing separator
    if (p == path.end() || *p != *d) return false;
  }
  return true;
}

Response send_from_directory(const fs::path& directory, std::string_view relative, const SendFileOptions& options) {
  auto joined = safe_join(directory, relative);
  if (!joined) throw HttpError(404);
  std::error_code ec;
  fs::path root = fs::canonical(directory, ec);
  if (ec) throw HttpError(404);
  fs::path real = fs::canonical(*joined, ec);
  // Both sides are canonical here, so a link inside the directory that leads out of it gives 404,
  // like a missing file.
  if (ec || !is_inside(real, root) || !fs::is_regular_file(real, ec)) throw HttpError(404);
  SendFileOptions opts = options;
  // The type comes from the requested name, since send_file() gets the resolved path and would
  // guess from a link's target instead.
  if (opts.download_name.empty() && opts.mimetype.empty()) opts.mimetype = guess_mimetype(joined->filename().string());
  try {
    return send_file(real, opts);
  } catch (const std::system_error&) {
    throw HttpError(404);
  }
}

// NFKD splits an accented letter into base letter and mark, and dropping non-ASCII bytes then
// leaves the base: "é" becomes "e". Letters without such a decomposition, such as "ß", vanish. If
// ICU fails, the undecomposed name is filtered the same way.
std::string ascii_fold(std::string_view name) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
  std::string decomposed;
  if (U_SUCCESS(status)) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    icu::UnicodeString n = nfkd->normalize(u, status);
    if (U_SUCCESS(status)) n.toUTF8String(decomposed);
  }
  if (!U_SUCCESS(status)) decomposed = std::string(name);
  std::string out;
  for (char c : decomposed)
    if (static_cast<unsigned char>(c) < 0x80) out.push_back(c);
  return out;
}

// "../../My file.txt" becomes ".. .. My file.txt", then ".._.._My_file.txt", and ends as
// "My_file.txt". The result can be empty, for instance for ".." or a name with no ASCII letters,
// so callers must handle that.
std::string secure_filename(std::string_view name) {
  std::string ascii = ascii_fold(name);
  for (char& c : ascii)
    if (c == '/') c = ' ';
  auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1c && c <= 0x1f); };
  std::string joined;
  std::size_t i = 0;
  while (i < ascii.size()) {
    while (i < ascii.size() && is_space(ascii[i])) ++i;
    std::size_t start = i;
    while (i < ascii.size() && !is_space(ascii[i])) ++i;
    if (i > start) {
      if (!joined.empty()) joined.push_back('_');
      joined.append(ascii, start, i - start);
    }
  }
  std::string kept;
  for (char c : joined)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-')
      kept.push_back(c);
  // Trimming comes last because the joining above can itself put underscores at the front; it also
  // removes leading dots, so no hidden file name results.
  std::size_t b = kept.find_first_not_of("._");
  if (b == std::string::npos) return {};
  std::size_t e = kept.find_last_not_of("._");
  return kept.substr(b, e - b + 1);
}

std::string content_disposition(std::string_view disposition, std::string_view filename) {
  std::string clean(filename);
  bool ascii = true;
  for (char& c : clean) {
    // These characters would end the header line or the quoted string, or start an escape in it,
    // so they are replaced before either form of the name is built.
    if (c == '\r' || c == '\n' || c == '\0' || c == '"' || c == '\\') c = '_';
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
  }
  std::string out(disposition);
  if (ascii) return out + "; filename=\"" + clean + "\"";
  // The ASCII form folds each letter to its base letter, the Turkish dotless "ı" to "i" included.
  std::string fallback = text::fold_ascii(to_valid_utf8(clean));
  for (char& c : fallback)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  // Non-ASCII names go out twice: a folded form for clients that read only `filename`, and the
  // exact name, percent-encoded as UTF-8, in `filename*`.
  return out + "; filename=\"" + fallback + "\"; filename*=UTF-8''" + percent_encode(clean, "!#$&+^`|");
}

}  // namespace vx::web
