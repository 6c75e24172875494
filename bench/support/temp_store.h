// A store on a temporary base directory for a benchmark binary: made on first use, its database
// released and its folder removed at exit.
#pragma once

#include "data/store/store.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace vx::bench {

class TempStore {
 public:
  explicit TempStore(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
    dir_ = pattern;
    store::set_store_base_dir(dir_.string());
  }
  ~TempStore() {
    store::close_thread_connection();
    store::release_store_database();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TempStore(const TempStore&) = delete;
  TempStore& operator=(const TempStore&) = delete;

  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

}  // namespace vx::bench
