// The translation function bound to one language's tree: dotted keys, the key itself when
// nothing is found.
#pragma once

#include "platform/json/json.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vx::foundation {

// Every value of a translation tree by the dotted key that reaches it, made once per load of the
// language files: a page asks for some eighty texts, each a walk through ordered members
// otherwise. Points into the tree, which must outlive it.
class TranslationIndex {
 public:
  explicit TranslationIndex(const json::Json& tree);
  // What the walk of Translator::find gives for `key`.
  const json::Json* find(std::string_view key) const;
  // A number no other index of this process has: what gives the same answer for a key.
  std::uint64_t serial() const { return serial_; }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  using Values = std::unordered_map<std::string, const json::Json*, Hash, std::equal_to<>>;
  static void add_members(Values& values, const json::Json& object, const std::string* prefix);
  Values values_;
  std::uint64_t serial_;
};

class Translator {
 public:
  // Shares ownership of `tree`, so a translator outlives any reload of the language files.
  // `index`, when given, is the index of that tree and answers find.
  explicit Translator(std::shared_ptr<const json::Json> tree, std::shared_ptr<const TranslationIndex> index = nullptr);

  // The value under the dotted `key` (normally a text, but equally a number, list or whole
  // section), or `key` as text when a step is missing or runs into a value that is not an object.
  // The texts of a failed save or dataset write ("common.save_failed",
  // "progress_modal.db_write_error", "progress_modal.upsert_failed") name the cause of the
  // calling thread's last failed write when one is known (failed_write_cause).
  json::Json operator()(std::string_view key) const;
  json::Json t(std::string_view key) const { return (*this)(key); }

  // The value under `key` without copying it; nullptr when not found.
  const json::Json* find(std::string_view key) const;
  // Whether operator() answers `key` with find(key) whenever that finds a value (all keys but
  // the texts of a failed write, which answer the cause of the calling thread's last failure).
  static bool answers_as_found(std::string_view key);
  // Nonzero: find gives the same value for a key in every translator of this number while one
  // of them lives (the number of its index; 0 without one).
  std::uint64_t generation() const { return index_ ? index_->serial() : 0; }

  const json::Json& translations() const { return *tree_; }

 private:
  std::shared_ptr<const json::Json> tree_;
  std::shared_ptr<const TranslationIndex> index_;
};

// The cause of the calling thread's last failed write (write_failure.h) in `t`'s language: the
// full disk ("limits.save_no_space"), or the store's memory limit ("limits.store_out_of_memory",
// naming the limit); none when no cause is known.
std::optional<std::string> failed_write_cause(const Translator& t);

}  // namespace vx::foundation
