// Values derived from shared configuration documents (the kept parses of the configuration
// store), kept while the store hands out those same documents: a menu, an index or a list that
// every request would otherwise build again from the whole file.
#pragma once

#include "platform/json/json.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vx::foundation {

// The documents a value is derived from, in a fixed order. They are held with the kept values, so
// that no other document can take the address of one while it is part of the key.
using SourceDocuments = std::vector<std::shared_ptr<const json::Json>>;

// Values of type V, one per key (the rights of a user, a language, ...) of one set of source
// documents. A look-up with other documents than the kept ones drops every kept value. Shared
// by every thread; the values are never changed once built.
template <class V>
class KeptByDocuments {
 public:
  explicit KeptByDocuments(std::size_t max_keys = 256) : max_keys_(max_keys) {}

  // The value of `key` for `documents`: the kept one, or the one `build` makes (then kept).
  // `build` runs without the lock; two threads may build the same value once each.
  std::shared_ptr<const V> get(const SourceDocuments& documents, const std::string& key,
                               const std::function<V()>& build) {
    {
      std::lock_guard guard(lock_);
      if (documents == documents_) {
        auto found = by_key_.find(key);
        if (found != by_key_.end()) return found->second;
      }
    }
    auto value = std::make_shared<const V>(build());
    std::lock_guard guard(lock_);
    if (documents != documents_ || by_key_.size() >= max_keys_) {
      documents_ = documents;
      by_key_.clear();
    }
    by_key_.emplace(key, value);
    return value;
  }

 private:
  const std::size_t max_keys_;
  std::mutex lock_;
  SourceDocuments documents_;
  std::unordered_map<std::string, std::shared_ptr<const V>> by_key_;
};

}  // namespace vx::foundation
