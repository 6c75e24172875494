// multipart/form-data bodies: uploaded files and fields, read and written.
#include "platform/web/multipart.h"

#include "platform/os/random.h"
#include "platform/web/header_values.h"
#include "platform/web/http_error.h"
#include "platform/web/url.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

namespace vx::web {

namespace {
// Reads multipart/form-data from chunks of any size and writes such bodies. MultipartReader::feed
// appends to a buffer and runs step, a state machine that goes from the preamble through
// delimiter, part headers and content, then back to the delimiter until the closing one. emit
// sends content to a field, a file in memory or a SpooledFile, and finish hands over the collected
// form. FileStorage::save later puts a file in place, by hard link where possible and by copy
// otherwise. Broken syntax ends in error 400, exceeded part or memory limits in 413.
[[noreturn]] void malformed(std::string what) { throw HttpError(400, "Malformed multipart body: " + what + "."); }

// The block comes without its closing blank line, so the last header runs to the end of the text.
// Continuation lines are dropped, not joined to the header before them.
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
    out.add(std::string(trim_header_space(line.substr(0, colon))), std::string(trim_header_space(line.substr(colon + 1))));
  }
  return out;
}

// Bytes a spooled file grows by between two starts of its disk writes.
constexpr std::uint64_t kWritebackBytes = 8u << 20;

// The process's file mode creation mask, as the system reports it (none where it does not).
std::optional<mode_t> process_umask() {
  // Read from /proc because umask() reports the mask only by changing it, which would affect files
  // other threads create meanwhile. The first result is kept, so a later change of the mask goes
  // unnoticed.
  static const std::optional<mode_t> mask = []() -> std::optional<mode_t> {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    return std::nullopt;
  }();
  return mask;
}

// A quote or line break would end the parameter or the header line early, so these take the
// percent form browsers use; a '%' already there is left alone.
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

// ---- Spooled files

SpooledFile::SpooledFile(const std::filesystem::path& folder) {
  std::filesystem::path dir = folder.empty() ? std::filesystem::temp_directory_path() : folder;
  std::string pattern = (dir / "vx-upload-XXXXXX").string();
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);  // created 0600: nobody else reads an upload
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "cannot create a file in " + dir.string());
  path_ = pattern;
}

// Removes just the temporary name; a file made by link_as is a second name for the same content
// and outlives it.
SpooledFile::~SpooledFile() {
  if (fd_ >= 0) ::close(fd_);
  ::unlink(path_.c_str());
}

void SpooledFile::write(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "cannot write " + path_.string());
    }
    data.remove_prefix(static_cast<std::size_t>(n));
    size_ += static_cast<std::uint64_t>(n);
  }
  // An upload is most often kept (FileStorage::save): its bytes go to the disk while the rest
  // arrives, and the sync of the saved file finds little left to write. A hint only.
  if (size_ - written_back_ >= kWritebackBytes) {
    (void)::sync_file_range(fd_, static_cast<off_t>(written_back_), static_cast<off_t>(size_ - written_back_),
                            SYNC_FILE_RANGE_WRITE);
    // Advanced whether or not the hint worked, as only the timing of disk writes depends on it.
    written_back_ = size_;
  }
}

bool SpooledFile::link_as(const std::filesystem::path& target) {
  // One link at most: two saved files made this way would share their content, and a change to one
  // would show in the other. The caller copies when the answer is false.
  if (linked_ || fd_ < 0) return false;
  const std::optional<mode_t> mask = process_umask();
  if (!mask) return false;
  if (::link(path_.c_str(), target.c_str()) != 0) return false;
  // The temporary file has mode 0600; with a mask of 022 the saved one gets 0644, as a file
  // created by the copying path would.
  if (::fchmod(fd_, 0666 & ~*mask) != 0) {
    ::unlink(target.c_str());
    return false;
  }
  linked_ = true;
  return true;
}

// Starts at the beginning on every call. pread leaves the file position alone, so a following
// write still appends.
std::string SpooledFile::read(std::size_t max) const {
  std::string out(static_cast<std::size_t>(std::min<std::uint64_t>(max, size_)), '\0');
  std::size_t got = 0;
  while (got < out.size()) {
    ssize_t n = ::pread(fd_, out.data() + got, out.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    // A file that ends before size_ bytes sets no errno, so EIO is reported for it.
    if (n <= 0) throw std::system_error(n < 0 ? errno : EIO, std::generic_category(), "cannot read " + path_.string());
    got += static_cast<std::size_t>(n);
  }
  return out;
}

std::string FileStorage::read(std::size_t max) const {
  if (spooled) return spooled->read(max);
  return data.substr(0, max);
}

void FileStorage::save(const std::filesystem::path& destination) const {
  // Written beside the destination and renamed over it once whole and synced, so that a failure
  // (a full disk) or a crash never leaves a partial file under the destination's name. A spooled
  // upload on the same file system becomes that file itself, without a copy.
  std::filesystem::path dir = destination.parent_path();
  // A bare file name has an empty parent, which could not be opened for the sync at the end.
  if (dir.empty()) dir = ".";
  const std::filesystem::path tmp = dir / ("." + destination.filename().string() + ".tmp-" + os::random_hex(8));
  const bool linked = spooled && spooled->link_as(tmp);
  // The linked file has its content already, and fsync works on a read-only descriptor. O_EXCL
  // makes the other open fail instead of writing into an existing file.
  int out = linked ? ::open(tmp.c_str(), O_RDONLY | O_CLOEXEC)
                   : ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0) {
    const int e = errno;
    if (linked) ::unlink(tmp.c_str());
    throw std::system_error(e, std::generic_category(), "cannot open " + destination.string());
  }
  int in = -1;
  auto fail = [&](const char* what) {
    // Saved first, as close and unlink may overwrite errno.
    const int e = errno;
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
    ::unlink(tmp.c_str());
    throw std::system_error(e, std::generic_category(), what + destination.string());
  };
  auto write_all = [&](std::string_view chunk) {
    while (!chunk.empty()) {
      ssize_t w = ::write(out, chunk.data(), chunk.size());
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) fail("cannot write ");
      chunk.remove_prefix(static_cast<std::size_t>(w));
    }
  };
  if (linked) {
    // The content is there already.
  } else if (spooled) {
    in = ::open(spooled->path().c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) fail("cannot read the upload for ");
    std::vector<char> buf(1 << 20);
    for (;;) {
      ssize_t n = ::read(in, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail("cannot read the upload for ");
      if (n == 0) break;
      write_all(std::string_view(buf.data(), static_cast<std::size_t>(n)));
    }
    ::close(in);
    in = -1;
  } else {
    write_all(data);
  }
  // Synced before the rename, so that after a crash the destination's name does not lead to
  // content that never reached the disk.
  if (::fsync(out) != 0) fail("cannot write ");
  const int closed = ::close(out);
  // Cleared before the check, so that fail does not close the descriptor a second time.
  out = -1;
  if (closed != 0) fail("cannot write ");
  if (::rename(tmp.c_str(), destination.c_str()) != 0) fail("cannot replace ");
  // The new name is an entry of the folder, so the folder is synced too. A failure here is
  // ignored, as the file is already in place.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

// ---- Reading

MultipartReader::MultipartReader(std::string_view boundary, Options options) : options_(std::move(options)) {
  if (boundary.empty() || boundary.size() > 200) malformed("missing or invalid boundary");
  delimiter_ = "--" + std::string(boundary);
  // For the boundary "abc" the delimiter has 5 bytes and the separator 7. The line break belongs
  // to the separator, so it does not count as content of the part before it.
  separator_ = "\r\n" + delimiter_;
}

void MultipartReader::feed(std::string_view bytes) {
  if (bytes.empty() || state_ == State::done) return;
  any_bytes_ = true;
  buffer_.append(bytes);
  step();
}

// Loops until the buffer holds too little to decide, then returns; the next feed resumes in the
// same state. Consumed bytes are erased, so each round looks at the front of buffer_.
void MultipartReader::step() {
  for (;;) {
    switch (state_) {
      case State::preamble: {
        if (!started_) {
          // The body may begin with the delimiter itself (no preamble, no line break before it).
          std::size_t n = std::min(buffer_.size(), delimiter_.size());
          if (buffer_.compare(0, n, delimiter_, 0, n) == 0) {
            if (buffer_.size() < delimiter_.size()) return;
            buffer_.erase(0, delimiter_.size());
            started_ = true;
            state_ = State::after_delimiter;
            checked_close_ = false;
            continue;
          }
          started_ = true;
        }
        std::size_t at = buffer_.find(separator_);
        if (at == std::string::npos) {
          // The tail stays because it may be the start of a separator cut between two chunks; the
          // preamble before it is dropped.
          if (buffer_.size() >= separator_.size()) buffer_.erase(0, buffer_.size() - (separator_.size() - 1));
          return;
        }
        buffer_.erase(0, at + separator_.size());
        state_ = State::after_delimiter;
        checked_close_ = false;
        continue;
      }
      case State::after_delimiter: {
        if (!checked_close_) {
          // A single '-' may be the first half of the closing "--", so it waits for the next byte.
          if (buffer_.empty() || (buffer_.size() < 2 && buffer_[0] == '-')) return;
          if (buffer_.compare(0, 2, "--") == 0) {
            state_ = State::done;  // the closing delimiter; the epilogue is ignored
            buffer_.clear();
            return;
          }
          // Remembered because erasing blanks below can bring a later "--" to the front, which
          // must not pass for the closing delimiter.
          checked_close_ = true;
        }
        std::size_t blanks = 0;
        while (blanks < buffer_.size() && (buffer_[blanks] == ' ' || buffer_[blanks] == '\t')) ++blanks;
        buffer_.erase(0, blanks);
        if (buffer_.empty() || (buffer_.size() == 1 && buffer_[0] == '\r')) return;
        if (buffer_.compare(0, 2, "\r\n") != 0) malformed("boundary not followed by a line break");
        buffer_.erase(0, 2);
        state_ = State::part_headers;
        continue;
      }
      case State::part_headers: {
        if (buffer_.size() < 2) return;
        // A blank line at once means a part without headers; it has no name, so its content is
        // skipped.
        if (buffer_.compare(0, 2, "\r\n") == 0) {
          buffer_.erase(0, 2);
          start_part(Headers());
          continue;
        }
        std::size_t end = buffer_.find("\r\n\r\n");
        if (end == std::string::npos) {
          // A block of exactly the allowed size may be followed by three of the four terminator
          // bytes, hence the 3.
          if (buffer_.size() > options_.limits.max_part_header_bytes + 3) malformed("part headers too large");
          return;
        }
        if (end > options_.limits.max_part_header_bytes) malformed("part headers too large");
        Headers headers = parse_part_headers(std::string_view(buffer_).substr(0, end));
        buffer_.erase(0, end + 4);
        start_part(std::move(headers));
        continue;
      }
      case State::content: {
        std::size_t at = buffer_.find(separator_);
        if (at == std::string::npos) {
          // With a 7-byte separator the last 6 bytes are held back, since the next chunk may
          // complete them to one.
          std::size_t keep = separator_.size() - 1;
          if (buffer_.size() > keep) {
            emit(std::string_view(buffer_).substr(0, buffer_.size() - keep));
            buffer_.erase(0, buffer_.size() - keep);
          }
          return;
        }
        emit(std::string_view(buffer_).substr(0, at));
        buffer_.erase(0, at + separator_.size());
        end_part();
        state_ = State::after_delimiter;
        checked_close_ = false;
        continue;
      }
      case State::done:
        buffer_.clear();
        return;
    }
  }
}

void MultipartReader::start_part(Headers headers) {
  state_ = State::content;
  // Parts without a name count as well, although their content is skipped.
  if (++parts_ > options_.limits.max_parts) throw HttpError(413, "The form has too many parts.");
  OptionsHeader disposition = parse_options_header(headers.get("Content-Disposition"));
  const std::string* name = disposition.params.find("name");
  sink_ = Sink::skip;
  if (!name) return;
  // An empty filename still makes a file, which is what browsers send for a file input left blank.
  if (const std::string* filename = disposition.params.find("filename")) {
    file_ = FileStorage();
    file_.name = to_valid_utf8(*name);
    file_.filename = to_valid_utf8(*filename);
    file_.content_type = headers.get("Content-Type");
    file_.headers = std::move(headers);
    if (options_.spool_files) file_.spooled = std::make_shared<SpooledFile>(options_.spool_folder);
    sink_ = Sink::file;
  } else {
    field_name_ = *name;
    field_value_.clear();
    sink_ = Sink::field;
  }
}

void MultipartReader::emit(std::string_view content) {
  if (content.empty() || sink_ == Sink::skip) return;
  if (sink_ == Sink::file && file_.spooled) {
    file_.spooled->write(content);
    return;
  }
  // Summed over the whole form, not per part, and files kept in memory count too; spooled content
  // has returned above. The check comes before the append, so the limit holds for what is stored.
  memory_bytes_ += content.size();
  if (memory_bytes_ > options_.max_memory_bytes) throw HttpError(413, "The form's fields are too large.");
  (sink_ == Sink::field ? field_value_ : file_.data).append(content);
}

void MultipartReader::end_part() {
  if (sink_ == Sink::field) {
    // Converted once the value is whole, since a chunk can end in the middle of a UTF-8 sequence.
    form_.fields.add(to_valid_utf8(field_name_), to_valid_utf8(field_value_));
    field_value_.clear();
  } else if (sink_ == Sink::file) {
    form_.files.add(std::move(file_));
    file_ = FileStorage();
  }
  sink_ = Sink::skip;
}

// Call once, after the last feed, as the form is moved out. A body of zero bytes gives an empty
// form. The cases without a break rely on malformed never returning.
MultipartForm MultipartReader::finish() {
  switch (state_) {
    case State::done:
      break;
    case State::preamble:
      if (any_bytes_) malformed("no boundary found");
      break;
    case State::after_delimiter:
      malformed("boundary not followed by a line break");
    case State::part_headers:
      malformed("unterminated part headers");
    case State::content:
      malformed("truncated body");
  }
  return std::move(form_);
}

MultipartForm parse_multipart(std::string_view body, std::string_view boundary, const MultipartLimits& limits) {
  MultipartReader::Options options;
  options.limits = limits;
  MultipartReader reader(boundary, std::move(options));
  reader.feed(body);
  return reader.finish();
}

// Writes the fields first, then the files, each in their given order. The boundary must not occur
// in a value or a file's content; the caller has to choose it so.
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
  // With no fields and no files this line is the whole body, which MultipartReader accepts as an
  // empty form.
  out += "--";
  out += boundary;
  out += "--\r\n";
  return out;
}

}  // namespace vx::web
