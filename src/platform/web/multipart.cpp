// multipart/form-data bodies: uploaded files and fields, read and written.
#include "platform/web/multipart.h"

#include "platform/web/header_values.h"
#include "platform/web/http_error.h"
#include "platform/web/url.h"

#include <cerrno>
#include <fstream>
#include <system_error>

namespace vx::web {

namespace {
[[noreturn]] void malformed(std::string what) { throw HttpError(400, "Malformed multipart body: " + what + "."); }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

Headers parse_part_headers(std::string_view block) {
  Headers out;
  std::size_t i = 0;
  while (i < block.size()) {
    std::size_t end = block.find("\r\n", i);
    if (end == std::string_view::npos) end = block.size();
    std::string_view line = block.substr(i, end - i);
    i = end + 2;
    if (line.empty()) continue;
    if ((line.front() == ' ' || line.front() == '\t') && !out.empty()) continue;  // folded line
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) malformed("part header without a name");
    out.add(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
  }
  return out;
}

std::string quote_param(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c == '"') out += "%22";
    else if (c == '\r') out += "%0D";
    else if (c == '\n') out += "%0A";
    else out.push_back(c);
  }
  return out;
}
}  // namespace

void FileStorage::save(const std::filesystem::path& destination) const {
  std::ofstream out(destination, std::ios::binary | std::ios::trunc);
  if (!out) throw std::system_error(errno, std::generic_category(), "cannot open " + destination.string());
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  out.close();
  if (!out) throw std::system_error(errno, std::generic_category(), "cannot write " + destination.string());
}

MultipartForm parse_multipart(std::string_view body, std::string_view boundary, const MultipartLimits& limits) {
  if (boundary.empty() || boundary.size() > 200) malformed("missing or invalid boundary");
  const std::string delimiter = "--" + std::string(boundary);
  const std::string separator = "\r\n" + delimiter;
  MultipartForm form;
  if (body.empty()) return form;

  std::size_t pos;
  if (body.substr(0, delimiter.size()) == delimiter) {
    pos = delimiter.size();
  } else {
    pos = body.find(separator);
    if (pos == std::string_view::npos) malformed("no boundary found");
    pos += separator.size();
  }
  std::size_t parts = 0;
  for (;;) {
    if (body.substr(pos, 2) == "--") return form;  // closing delimiter; the epilogue is ignored
    while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t')) ++pos;
    if (body.substr(pos, 2) != "\r\n") malformed("boundary not followed by a line break");
    pos += 2;

    std::size_t content_start;
    Headers headers;
    if (body.substr(pos, 2) == "\r\n") {
      content_start = pos + 2;
    } else {
      std::size_t header_end = body.find("\r\n\r\n", pos);
      if (header_end == std::string_view::npos) malformed("unterminated part headers");
      if (header_end - pos > limits.max_part_header_bytes) malformed("part headers too large");
      headers = parse_part_headers(body.substr(pos, header_end - pos));
      content_start = header_end + 4;
    }
    std::size_t next = body.find(separator, content_start);
    if (next == std::string_view::npos) malformed("truncated body");
    std::string_view content = body.substr(content_start, next - content_start);
    pos = next + separator.size();

    if (++parts > limits.max_parts) throw HttpError(413, "The form has too many parts.");
    OptionsHeader disposition = parse_options_header(headers.get("Content-Disposition"));
    const std::string* name = disposition.params.find("name");
    if (!name) continue;
    if (const std::string* filename = disposition.params.find("filename")) {
      FileStorage file;
      file.name = to_valid_utf8(*name);
      file.filename = to_valid_utf8(*filename);
      file.content_type = headers.get("Content-Type");
      file.headers = std::move(headers);
      file.data = std::string(content);
      form.files.add(std::move(file));
    } else {
      form.fields.add(to_valid_utf8(*name), to_valid_utf8(content));
    }
  }
}

std::string build_multipart(const MultiDict& fields, const std::vector<FileStorage>& files,
                            std::string_view boundary) {
  std::string out;
  for (const auto& [k, v] : fields) {
    out += "--";
    out += boundary;
    out += "\r\nContent-Disposition: form-data; name=\"" + quote_param(k) + "\"\r\n\r\n";
    out += v;
    out += "\r\n";
  }
  for (const auto& f : files) {
    out += "--";
    out += boundary;
    out += "\r\nContent-Disposition: form-data; name=\"" + quote_param(f.name) + "\"; filename=\"" +
           quote_param(f.filename) + "\"\r\n";
    out += "Content-Type: " + (f.content_type.empty() ? std::string("application/octet-stream") : f.content_type) +
           "\r\n\r\n";
    out += f.data;
    out += "\r\n";
  }
  out += "--";
  out += boundary;
  out += "--\r\n";
  return out;
}

}  // namespace vx::web
