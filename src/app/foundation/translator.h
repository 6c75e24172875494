// The translation function bound to one language's tree: dotted keys, the key itself when
// nothing is found.
#pragma once

#include "platform/json/json.h"

#include <memory>
#include <string_view>

namespace vx::foundation {

class Translator {
 public:
  // Shares ownership of `tree`, so a translator outlives any reload of the language files.
  explicit Translator(std::shared_ptr<const json::Json> tree);

  // The value under the dotted `key` (normally a text, but equally a number, list or whole
  // section), or `key` as text when a step is missing or runs into a value that is not an object.
  // The texts of a failed save or dataset write ("common.save_failed",
  // "progress_modal.db_write_error", "progress_modal.upsert_failed") are "limits.save_no_space"
  // when the calling thread's last write failed for want of disk space (write_failure.h).
  json::Json operator()(std::string_view key) const;
  json::Json t(std::string_view key) const { return (*this)(key); }

  // The value under `key` without copying it; nullptr when not found.
  const json::Json* find(std::string_view key) const;

  const json::Json& translations() const { return *tree_; }

 private:
  std::shared_ptr<const json::Json> tree_;
};

}  // namespace vx::foundation
