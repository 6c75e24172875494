// Media types of files by their name's extension.
#include "platform/web/mime_types.h"

#include "platform/web/header_values.h"

#include <unordered_map>

namespace vx::web {

// Maps a file name to a media type and a media type to a Content-Type value. The extension of the
// last path segment is lower-cased and looked up in a table that is built on the first call and
// shared afterwards. The file's bytes are not examined, so an unknown or missing extension gives
// application/octet-stream. content_type_for is a separate step: the guess carries no charset
// until it is passed there.
std::string guess_mimetype(std::string_view filename) {
  // Keys are written in lower case and without the dot; one with a capital letter would never
  // match the lower-cased lookup.
  static const std::unordered_map<std::string, std::string> types = {
      {"html", "text/html"}, {"htm", "text/html"}, {"css", "text/css"}, {"js", "text/javascript"},
      {"mjs", "text/javascript"}, {"json", "application/json"}, {"map", "application/json"},
      {"txt", "text/plain"}, {"md", "text/markdown"}, {"csv", "text/csv"}, {"tsv", "text/tab-separated-values"},
      {"xml", "text/xml"}, {"svg", "image/svg+xml"}, {"png", "image/png"}, {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"}, {"gif", "image/gif"}, {"webp", "image/webp"}, {"bmp", "image/bmp"},
      {"ico", "image/vnd.microsoft.icon"}, {"tif", "image/tiff"}, {"tiff", "image/tiff"},
      {"woff", "font/woff"}, {"woff2", "font/woff2"}, {"ttf", "font/ttf"}, {"otf", "font/otf"},
      {"eot", "application/vnd.ms-fontobject"}, {"pdf", "application/pdf"}, {"zip", "application/zip"},
      {"gz", "application/gzip"}, {"tar", "application/x-tar"}, {"wasm", "application/wasm"},
      {"xls", "application/vnd.ms-excel"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"mp3", "audio/mpeg"}, {"wav", "audio/x-wav"}, {"ogg", "audio/ogg"}, {"mp4", "video/mp4"},
      {"webm", "video/webm"}, {"webmanifest", "application/manifest+json"}, {"yaml", "application/yaml"},
      {"yml", "application/yaml"}, {"sql", "application/sql"}, {"py", "text/x-python"},
      {"db", "application/octet-stream"}, {"duckdb", "application/octet-stream"}, {"parquet", "application/octet-stream"},
  };
  std::size_t slash = filename.find_last_of('/');
  // Without this cut, "v1.2/readme" would have the extension "2/readme".
  std::string_view base = slash == std::string_view::npos ? filename : filename.substr(slash + 1);
  std::size_t dot = base.rfind('.');
  // Names such as "README" and "notes." end here.
  if (dot == std::string_view::npos || dot + 1 == base.size()) return "application/octet-stream";
  // archive.tar.gz is looked up as gz alone, and Photo.JPG as jpg.
  auto it = types.find(ascii_lower(base.substr(dot + 1)));
  return it == types.end() ? "application/octet-stream" : it->second;
}

// application/json and the image types, image/svg+xml included, pass unchanged. Expects a bare
// type, as the charset is appended without looking for one already there.
std::string content_type_for(std::string_view mimetype) {
  bool charset = mimetype.starts_with("text/") || mimetype == "application/javascript" ||
                 mimetype == "application/xml" || mimetype == "application/sql" ||
                 mimetype == "application/ecmascript";
  return charset ? std::string(mimetype) + "; charset=utf-8" : std::string(mimetype);
}

}  // namespace vx::web
