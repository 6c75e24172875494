// Limits shared by all connections of a server: how many connections one client address may
// hold open, and how many request-body bytes all requests together may hold in memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace vx::web {

// Open connections per peer address. A slot is held for the connection's life.
class AddressConnections {
 public:
  class Slot {
   public:
    Slot(AddressConnections* owner, std::string address) : owner_(owner), address_(std::move(address)) {}
    Slot(Slot&& other) noexcept : owner_(other.owner_), address_(std::move(other.address_)) { other.owner_ = nullptr; }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    Slot& operator=(Slot&&) = delete;
    ~Slot() {
      if (owner_) owner_->release(address_);
    }

   private:
    AddressConnections* owner_;
    std::string address_;
  };

  // A slot for `address`, or nullopt when it already holds `cap` connections.
  std::optional<Slot> try_acquire(const std::string& address, std::size_t cap);
  std::size_t open(const std::string& address) const;

 private:
  void release(const std::string& address);

  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::size_t> counts_;
};

// Bytes of request bodies held in memory by all requests in flight. A reservation is given back
// when it goes.
class BodyBudget {
 public:
  explicit BodyBudget(std::uint64_t capacity) : capacity_(capacity) {}

  class Reservation {
   public:
    explicit Reservation(BodyBudget* budget = nullptr) : budget_(budget) {}
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;
    ~Reservation() {
      if (budget_ && bytes_) budget_->used_.fetch_sub(bytes_);
    }
    // Takes `bytes` more; false (and nothing taken) when the budget has not that much left.
    bool grow(std::uint64_t bytes) {
      if (!budget_) return true;
      if (!budget_->take(bytes)) return false;
      bytes_ += bytes;
      return true;
    }
    std::uint64_t bytes() const { return bytes_; }

   private:
    BodyBudget* budget_;
    std::uint64_t bytes_ = 0;
  };

  std::uint64_t used() const { return used_.load(); }
  std::uint64_t capacity() const { return capacity_; }

 private:
  bool take(std::uint64_t bytes);

  std::uint64_t capacity_;
  std::atomic<std::uint64_t> used_{0};
};

}  // namespace vx::web
