// multipart/form-data bodies: uploaded files and fields, read and written.
#pragma once

#include "platform/web/multidict.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx::web {

// One uploaded file of a form.
struct FileStorage {
  std::string name;          // the form field
  std::string filename;      // the client's file name, as sent (may be empty)
  std::string content_type;  // as sent; empty when the part had none
  Headers headers;           // all headers of the part
  std::string data;

  std::size_t size() const { return data.size(); }
  // Writes the bytes to `destination` (replacing it). Throws std::system_error on failure.
  void save(const std::filesystem::path& destination) const;
};

// Uploaded files by field name, in arrival order.
class Files {
 public:
  void add(FileStorage file) { items_.push_back(std::move(file)); }
  const FileStorage* find(std::string_view field) const {
    for (const auto& f : items_)
      if (f.name == field) return &f;
    return nullptr;
  }
  bool contains(std::string_view field) const { return find(field) != nullptr; }
  std::vector<const FileStorage*> get_all(std::string_view field) const {
    std::vector<const FileStorage*> out;
    for (const auto& f : items_)
      if (f.name == field) out.push_back(&f);
    return out;
  }
  const std::vector<FileStorage>& items() const { return items_; }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }

 private:
  std::vector<FileStorage> items_;
};

struct MultipartForm {
  MultiDict fields;
  Files files;
};

struct MultipartLimits {
  std::size_t max_parts = 1000;
  std::size_t max_part_header_bytes = 16 * 1024;
};

// Parses a body with the given boundary. A part with a `filename` parameter (even empty) is a
// file, any other named part a field (decoded as UTF-8, invalid bytes replaced); unnamed parts
// are skipped. Throws HttpError 400 for a malformed body, 413 for too many parts.
MultipartForm parse_multipart(std::string_view body, std::string_view boundary,
                              const MultipartLimits& limits = {});

// Writes fields then files as one body with `boundary`.
std::string build_multipart(const MultiDict& fields, const std::vector<FileStorage>& files,
                            std::string_view boundary);

}  // namespace vx::web
