// multipart/form-data bodies: uploaded files and fields, read and written.
#pragma once

#include "platform/web/multidict.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx::web {

// An uploaded file's content kept on disk while its request lasts: an owner-only temporary file
// that is removed when the last holder lets go.
class SpooledFile {
 public:
  // Creates an empty file in `folder` (the system's temporary folder when empty). Throws
  // std::system_error on failure.
  explicit SpooledFile(const std::filesystem::path& folder);
  SpooledFile(const SpooledFile&) = delete;
  SpooledFile& operator=(const SpooledFile&) = delete;
  ~SpooledFile();

  // Appends bytes; the disk writes of what has been written start as it grows. Throws
  // std::system_error on failure.
  void write(std::string_view data);
  std::uint64_t size() const { return size_; }
  const std::filesystem::path& path() const { return path_; }
  // Up to `max` bytes from the start.
  std::string read(std::size_t max) const;
  // Gives the content the further name `target` (a new file on the same file system), with the
  // mode a file the process creates gets, in place of a copy. Once only: a second name would
  // share its content with the first. False, with nothing created, when it cannot.
  bool link_as(const std::filesystem::path& target);

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::uint64_t written_back_ = 0;  // bytes whose disk writes have been started
  bool linked_ = false;
};

// One uploaded file of a form. Its content is `data`, or the spooled file of a streamed upload.
struct FileStorage {
  std::string name;          // the form field
  std::string filename;      // the client's file name, as sent (may be empty)
  std::string content_type;  // as sent; empty when the part had none
  Headers headers;           // all headers of the part
  std::string data;          // the content when it is held in memory
  std::shared_ptr<SpooledFile> spooled;  // the content on disk (then `data` is empty)

  std::uint64_t size() const { return spooled ? spooled->size() : data.size(); }
  // Up to `max` bytes from the start of the content (all of it by default).
  std::string read(std::size_t max = std::string::npos) const;
  // Writes the content to `destination` (replacing it). Throws std::system_error on failure.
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

// Reads a multipart body as its bytes arrive, so that a large upload never has to be held whole:
// fields are kept in memory (at most `max_memory_bytes` of them), files in memory too or, with
// `spool_files`, each in a SpooledFile of `spool_folder`. Throws HttpError 400 for a malformed
// body and 413 for too many parts or fields too large, as soon as the bytes show it.
class MultipartReader {
 public:
  struct Options {
    MultipartLimits limits;
    bool spool_files = false;
    std::filesystem::path spool_folder;  // the system's temporary folder when empty
    std::size_t max_memory_bytes = std::size_t(-1);
  };
  MultipartReader(std::string_view boundary, Options options);
  void feed(std::string_view bytes);
  // The form; throws HttpError 400 when the body ended early.
  MultipartForm finish();

 private:
  enum class State { preamble, after_delimiter, part_headers, content, done };
  void start_part(Headers headers);
  void emit(std::string_view content);
  void end_part();
  void step();

  Options options_;
  std::string delimiter_, separator_;
  State state_ = State::preamble;
  bool any_bytes_ = false;
  bool started_ = false;        // the start of the body has been looked at
  bool checked_close_ = false;  // the bytes after a delimiter are not "--"
  std::string buffer_;
  std::size_t parts_ = 0;
  std::size_t memory_bytes_ = 0;
  MultipartForm form_;
  // The part being read: a field, a file, or an unnamed part that is skipped.
  enum class Sink { skip, field, file } sink_ = Sink::skip;
  std::string field_name_, field_value_;
  FileStorage file_;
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
