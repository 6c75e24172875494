// Ordered multi-valued text maps: query arguments, form fields, cookies and headers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx::web {

namespace detail {
// Stores text pairs in one vector in arrival order and finds keys by scanning it. Lookups and
// removals go through same(), where the template flag picks exact or ASCII case-blind comparison
// at compile time. add keeps duplicates, while set leaves a single entry for its key. Pointers,
// references and iterators handed out lead into the vector, so a later change to the map can make
// them dangle.
inline bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
           return lower(x) == lower(y);
         });
}
}  // namespace detail

// Keys in arrival order; one key may have several values; lookups give the first value.
// CaseInsensitive compares keys without regard to ASCII case (HTTP header names).
template <bool CaseInsensitive>
class BasicMultiDict {
 public:
  using Item = std::pair<std::string, std::string>;

  BasicMultiDict() = default;
  BasicMultiDict(std::initializer_list<Item> items) : items_(items) {}

  void add(std::string key, std::string value) { items_.emplace_back(std::move(key), std::move(value)); }

  // Replaces every value of `key` by `value` (kept at the place of the first one).
  void set(std::string key, std::string value) {
    auto it = std::find_if(items_.begin(), items_.end(), [&](const Item& i) { return same(i.first, key); });
    if (it == items_.end()) {
      items_.emplace_back(std::move(key), std::move(value));
      return;
    }
    // key is not moved on this path because the removal below still compares against it.
    it->second = std::move(value);
    auto pos = it - items_.begin();
    // The search starts behind the kept entry: with a=1, b=2, a=3, setting a to 9 leaves a=9, b=2.
    items_.erase(std::remove_if(items_.begin() + pos + 1, items_.end(),
                                [&](const Item& i) { return same(i.first, key); }),
                 items_.end());
  }

  // Null means the key is absent; a key with an empty value gives a pointer to an empty string.
  const std::string* find(std::string_view key) const {
    for (const auto& i : items_)
      if (same(i.first, key)) return &i.second;
    return nullptr;
  }
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // With the default fallback an absent key and an empty value look alike; get_opt tells them
  // apart.
  std::string get(std::string_view key, std::string_view fallback = {}) const {
    const std::string* v = find(key);
    return v ? *v : std::string(fallback);
  }
  std::optional<std::string> get_opt(std::string_view key) const {
    const std::string* v = find(key);
    return v ? std::optional<std::string>(*v) : std::nullopt;
  }
  std::vector<std::string> get_all(std::string_view key) const {
    std::vector<std::string> out;
    for (const auto& i : items_)
      if (same(i.first, key)) out.push_back(i.second);
    return out;
  }
  // Removes each entry that matches and returns how many there were, 0 when none did.
  std::size_t erase(std::string_view key) {
    auto before = items_.size();
    items_.erase(std::remove_if(items_.begin(), items_.end(), [&](const Item& i) { return same(i.first, key); }),
                 items_.end());
    return before - items_.size();
  }
  void clear() { items_.clear(); }

  const std::vector<Item>& items() const { return items_; }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  static bool same(std::string_view a, std::string_view b) {
    if constexpr (CaseInsensitive) return detail::ascii_iequal(a, b);
    else return a == b;
  }
  std::vector<Item> items_;
};

using MultiDict = BasicMultiDict<false>;
using Headers = BasicMultiDict<true>;

}  // namespace vx::web
