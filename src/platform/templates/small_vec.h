// Internal: a vector that keeps its first N elements inline, so short argument lists and frames
// of variables cost no allocation.
#pragma once

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

namespace vx::templates::detail {

template <class T, std::size_t N>
class SmallVec {
 public:
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  T& operator[](std::size_t i) { return i < N ? fixed_[i] : more_[i - N]; }
  const T& operator[](std::size_t i) const { return i < N ? fixed_[i] : more_[i - N]; }
  T& back() { return (*this)[size_ - 1]; }
  void push_back(T value) {
    if (size_ < N) {
      fixed_[size_] = std::move(value);
    } else {
      more_.push_back(std::move(value));
    }
    ++size_;
  }
  // Drops the elements from position n on.
  void truncate(std::size_t n) {
    for (std::size_t i = n; i < size_ && i < N; ++i) fixed_[i] = T{};
    if (n < N) {
      more_.clear();
    } else if (n - N < more_.size()) {
      more_.erase(more_.begin() + static_cast<std::ptrdiff_t>(n - N), more_.end());
    }
    if (n < size_) size_ = n;
  }

 private:
  std::array<T, N> fixed_{};
  std::size_t size_ = 0;
  std::vector<T> more_;
};

}  // namespace vx::templates::detail
