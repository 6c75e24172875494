// A full disk for tests: a small tmpfs mounted on a folder for as long as the object lives, and a
// filler file that takes all of its room but a given amount. Mounting needs root and mount
// rights; a test skips with `why_not()` when the mount failed.
#pragma once

#include <sys/statvfs.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace vx::test_support {

class SmallDisk {
 public:
  // `size` as mount takes it: "1m", "64k".
  SmallDisk(const std::filesystem::path& dir, const std::string& size)
      : dir_(dir), command_("mount -t tmpfs -o size=" + size + " vx-full-disk " + dir.string() + " 2>&1") {
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    mounted_ = std::system(command_.c_str()) == 0;
  }
  // Detached even while a file on it is still open (a store the test has not closed yet).
  ~SmallDisk() {
    if (mounted_) (void)std::system(("umount -l " + dir_.string()).c_str());
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  std::string why_not() const { return "cannot mount a small tmpfs here (needs root and mount rights): " + command_; }

 private:
  std::filesystem::path dir_;
  std::string command_;
  bool mounted_ = false;
};

// Fills the file system of `dir` but for `left` bytes; the filler goes with the object.
class DiskFiller {
 public:
  DiskFiller(const std::filesystem::path& dir, std::uint64_t left) : path_(dir / "filler") {
    struct statvfs info {};
    if (::statvfs(dir.c_str(), &info) != 0) return;
    const std::uint64_t free_bytes = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    const std::string block(1 << 16, 'x');
    for (std::uint64_t written = 0; f && written + left < free_bytes; written += block.size())
      if (std::fwrite(block.data(), 1, block.size(), f) != block.size()) break;
    if (f) std::fclose(f);
  }
  ~DiskFiller() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  DiskFiller(const DiskFiller&) = delete;
  DiskFiller& operator=(const DiskFiller&) = delete;

 private:
  std::filesystem::path path_;
};

}  // namespace vx::test_support
