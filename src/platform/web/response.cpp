// The answer of a request and the plain answer builders.
#include "platform/web/response.h"
#include "platform/web/answer_json.h"

#include "platform/web/json_list.h"
#include "platform/web/stream.h"

#include <unistd.h>

#include <chrono>
#include <system_error>

namespace vx::web {

FileBody::~FileBody() {
  if (fd_ >= 0) ::close(fd_);
}

// Reads with pread at explicit offsets, so the descriptor's own position is neither used nor
// moved. One call may return fewer bytes than asked, hence the loop.
std::string FileBody::read_all() const {
  std::string out(size_, '\0');
  std::uint64_t done = 0;
  while (done < size_) {
    ssize_t n = ::pread(fd_, out.data() + done, size_ - done, static_cast<off_t>(start_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::system_error(errno, std::generic_category(), "reading the file of an answer");
    // The file ended before size_ bytes were read; the result is then cut to what was there,
    // without the zero padding.
    if (n == 0) break;
    done += static_cast<std::uint64_t>(n);
  }
  out.resize(done);
  return out;
}

std::string Response::mimetype() const { return parse_options_header(content_type()).value; }

void Response::set_cookie(std::string_view name, std::string_view value, const CookieOptions& options) {
  headers.add("Set-Cookie", format_set_cookie(name, value, options));
}

// A browser has no delete request for cookies: it drops one when an expired cookie of the same
// name, path and domain arrives. Both arguments must therefore match those the cookie was set
// with. Expiry is given twice, as an age of zero and as a date at the clock's epoch.
void Response::delete_cookie(std::string_view name, std::string_view path, std::string_view domain) {
  CookieOptions options;
  options.path = std::string(path);
  options.domain = std::string(domain);
  options.max_age = std::chrono::seconds(0);
  options.expires = std::chrono::system_clock::time_point{};
  set_cookie(name, "", options);
}

void Response::run_close_callbacks() {
  // The list is taken out first, so a callback that registers another does not change the list
  // being walked, and a second call does not run the same callbacks again.
  auto callbacks = std::move(on_close_);
  on_close_.clear();
  for (auto& fn : callbacks) {
    try {
      fn();
    } catch (...) {
    }
  }
}

Response text(std::string body, int status) { return Response(std::move(body), status, kTextType); }

Response html(std::string body, int status) { return Response(std::move(body), status, kHtmlType); }

namespace {

// Shared by the JSON builders here so that their answers have one format. Built on first use, then
// read only.
const vx::json::DumpOptions& answer_json_options() {
  static const vx::json::DumpOptions options = [] {
    vx::json::DumpOptions o;
    o.item_separator = ",";
    o.key_separator = ":";
    o.ensure_ascii = true;
    o.sort_keys = true;
    o.non_finite_as_null = true;
    return o;
  }();
  return options;
}

}  // namespace

std::string json_text(const Json& value) {
  std::string out = vx::json::dumps(value, answer_json_options());
  out.push_back('\n');
  return out;
}

// Writes the array by hand from pointers, so the items need not be copied into one Json array. The
// separators and line feed repeat those of json_text: items 1 and 2 give "[1,2]" and a line feed,
// no items give "[]" and a line feed. No pointer may be null.
Response jsonify_list(const std::vector<const Json*>& items, int status) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_back(',');
    out += vx::json::dumps(*items[i], answer_json_options());
  }
  out += "]\n";
  return Response(std::move(out), status, kJsonType);
}

Response jsonify(const Json& value, int status) { return Response(json_text(value), status, kJsonType); }

std::string json_text(const Json& value, const vx::json::Splice& splice) {
  std::string out = vx::json::dumps(value, answer_json_options(), splice);
  out.push_back('\n');
  return out;
}

std::string json_text(const Json& value, const vx::json::Splice& splice, const std::vector<vx::json::SameText>& same,
                      std::size_t expected_size) {
  // One byte more for the line feed.
  std::string out = vx::json::dumps(value, answer_json_options(), splice, same, expected_size + 1);
  out.push_back('\n');
  return out;
}

// Works in a single pass, so the "&" of an entity just written is not escaped again. Both quotes
// are covered, which lets the result stand inside a quoted attribute as well as in text.
std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

Response redirect(std::string_view location, int status) {
  static const char* digits = "0123456789ABCDEF";
  std::string target;
  // The unsigned type matters: bytes from 0x80 up must compare as large and give a valid index
  // into digits. Byte 0xE9 becomes "%E9" (14 is "E", 9 is "9").
  for (unsigned char c : location) {
    // Control characters are escaped too, so a line break in the location cannot end the header
    // early. "%" passes through, so an encoded "/a%20b" stays as it is, and "/a b" becomes the
    // same.
    if (c <= 0x20 || c >= 0x7F || std::string_view("\"<>\\^`{|}").find(char(c)) != std::string_view::npos) {
      target.push_back('%');
      target.push_back(digits[c >> 4]);
      target.push_back(digits[c & 15]);
    } else {
      target.push_back(char(c));
    }
  }
  // The target may still hold "&" or "'", so the page needs the HTML form; the Location header
  // takes the target without it.
  std::string escaped = escape_html(target);
  Response r("<!doctype html>\n<html lang=en>\n<title>Redirecting...</title>\n<h1>Redirecting...</h1>\n"
             "<p>The page has moved to <a href=\"" + escaped + "\">" + escaped + "</a>.\n",
             status);
  r.headers.set("Location", target);
  return r;
}

}  // namespace vx::web
