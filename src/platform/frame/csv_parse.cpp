// Sources of the CSV reader: text in memory, or a file read with pread into per-thread windows
// (several threads read one file at different offsets without sharing a file position).
#include "platform/frame/csv_parse.h"

#include "platform/py/errors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx::frame::csv_detail {

// Keeps a view, not a copy, so the caller's bytes must outlive the source; `fd_` stays -1, which
// marks it as in memory.
Source Source::memory(std::string_view text) {
  Source s;
  s.text_ = text;
  s.size_ = text.size();
  return s;
}

Source Source::file(const std::filesystem::path& path) {
  Source s;
  s.path_ = path.string();
  s.fd_ = ::open(s.path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (s.fd_ < 0) throw std::runtime_error(py::errno_message(ENOENT, s.path_));
  struct stat st {};
  // The size is only meaningful for a regular file. On this throw the destructor of `s` closes the
  // descriptor.
  if (::fstat(s.fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    throw std::runtime_error("could not read '" + s.path_ + "'");
  }
  s.size_ = static_cast<std::uint64_t>(st.st_size);
  return s;
}

Source::~Source() {
  if (fd_ >= 0) ::close(fd_);
}

Source::Source(Source&& other) noexcept
    : text_(other.text_), fd_(other.fd_), size_(other.size_), path_(std::move(other.path_)) {
  // Leaves one owner of the descriptor, or both destructors would close it.
  other.fd_ = -1;
}

std::size_t Source::read(std::uint64_t offset, char* out, std::size_t n) const {
  if (fd_ < 0) {
    if (offset >= size_) return 0;
    const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset));
    std::memcpy(out, text_.data() + offset, k);
    return k;
  }
  std::size_t done = 0;
  // pread may return fewer bytes than asked, so the rest is requested until `n` are in or the file
  // ends.
  while (done < n) {
    const ssize_t r = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("could not read '" + path_ + "': " + std::strerror(errno));
    }
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
  }
  return done;
}

void Window::load(std::uint64_t offset, std::size_t min_length) {
  if (source_.in_memory()) {
    data_ = source_.text().data();
    base_ = 0;
    length_ = source_.text().size();
    return;
  }
  // Past the end this gives 0 instead of wrapping round. With 1 MiB blocks, offset 2097152 of a
  // 2500000-byte file leaves 402848, so `want` is 402848.
  const std::uint64_t left = offset < source_.size() ? source_.size() - offset : 0;
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(std::max(min_length, kBlock), left));
  // The buffer is reused and never shrinks; each load overwrites or replaces it, so pointers into
  // the earlier window no longer hold.
  if (want > capacity_ || !buffer_) {
    capacity_ = std::max(want, kBlock);
    buffer_.reset(new char[capacity_]);
  }
  const std::size_t got = source_.read(offset, buffer_.get(), want);
  data_ = buffer_.get();
  base_ = offset;
  length_ = got;
  // `want` was capped by the size taken at opening, so a short read means the file has shrunk
  // since.
  if (got < want) throw std::runtime_error("the file changed while it was being read");
}

}  // namespace vx::frame::csv_detail
