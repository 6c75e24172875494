// Whole-file reads and crash-safe whole-file writes.
#include "platform/os/files.h"

#include "platform/os/effect_gate.h"

#include "platform/os/random.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vx::os {
namespace fs = std::filesystem;

namespace {
// Reads and replaces whole files through POSIX calls, and turns their failures into system_error
// by way of errno. A write goes to a temporary sibling that is synced and then renamed; the sweep
// for leftovers recognises such files by the same name pattern. Because fail() reads errno itself,
// a caller that closes or unlinks first has to save the value and put it back. The other helpers
// read environment settings and the running program's path.
[[noreturn]] void fail(const std::string& what, const fs::path& p) {
  throw std::system_error(errno, std::generic_category(), what + " " + p.string());
}
}  // namespace

std::string read_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot open", path);
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      errno = e;
      fail("cannot read", path);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

void atomic_write_file(const fs::path& path, std::string_view data, std::optional<unsigned> mode) {
  // Asked before the temporary file exists, so a refused write leaves nothing on disk.
  begin_lasting_effect();
  fs::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  // It sits in the target's folder because rename cannot cross file systems.
  fs::path tmp = dir / ("." + path.filename().string() + ".tmp-" + random_hex(8));
  unsigned m = mode.value_or(0644);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, m);
  if (fd < 0) fail("cannot create", tmp);
  auto abandon = [&](const char* what) {
    int e = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    errno = e;
    fail(what, path);
  };
  if (mode) ::fchmod(fd, m);  // umask must not widen or narrow an explicit mode
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      abandon("cannot write");
    }
    // write may take fewer bytes than asked for; the loop goes on from there.
    p += n;
    left -= static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the target's name on
  // incomplete content.
  if (::fsync(fd) != 0) abandon("cannot sync");
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    errno = e;
    fail("cannot close", path);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    errno = e;
    fail("cannot replace", path);
  }
  // Syncing the folder makes the rename itself durable. A failure here is not reported, as the
  // target is already replaced.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

std::optional<std::string> getenv(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::uint64_t env_megabytes(const char* name, std::uint64_t default_mib) {
  std::uint64_t mib = default_mib;
  if (const char* text = std::getenv(name)) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    // errno tells of overflow, `end` of missing digits or trailing text: "64" gives 67,108,864
    // bytes, "64MB" the default.
    if (errno == 0 && end != text && *end == '\0' && v > 0 && v <= 1024 * 1024) mib = static_cast<std::uint64_t>(v);
  }
  return mib * 1024 * 1024;
}

fs::path executable_path() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : p;
}

std::vector<fs::path> remove_atomic_write_leftovers(const fs::path& dir) {
  std::vector<fs::path> removed;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::size_t at = name.rfind(".tmp-");
    // 16 hex digits now, 8 in files of older runs.
    const std::size_t digits = at == std::string::npos ? 0 : name.size() - at - 5;
    // For ".a.tmp-0123abcd", `at` is 2 and 15 - 2 - 5 leaves 8 digits; `at` below 2 would mean no
    // name between the dot and the suffix.
    if (name.size() < 2 || name[0] != '.' || at == std::string::npos || at < 2 || (digits != 8 && digits != 16)) continue;
    if (name.find_first_not_of("0123456789abcdef", at + 5) != std::string::npos) continue;
    std::error_code kind_ec;
    // is_regular_file follows links, so a link to a regular file needs the second test.
    if (!it->is_regular_file(kind_ec) || it->is_symlink(kind_ec)) continue;
    std::error_code rm_ec;
    if (fs::remove(it->path(), rm_ec)) removed.push_back(it->path());
  }
  return removed;
}

}  // namespace vx::os
