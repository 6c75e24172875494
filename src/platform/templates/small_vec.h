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

 private:
  std::array<T, N> fixed_{};
  std::size_t size_ = 0;
  std::vector<T> more_;
};

}  // namespace vx::templates::detail
