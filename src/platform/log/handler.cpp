// Log handlers: where records are written. Each writes a record whole; the file and the console
// write the lines of threads logging at once in batches, outside the lock that queues them.
#include "platform/log/handler.h"

#include <cerrno>
#include <system_error>

#include <unistd.h>

namespace vx::log {

Handler::Handler() : formatter_(std::make_shared<Formatter>()) {}

Handler::Handler(Batched) : formatter_(std::make_shared<Formatter>()), batched_(true) {}

void Handler::set_formatter(std::shared_ptr<const Formatter> formatter) {
  std::lock_guard lock(mutex_);
  formatter_ = formatter ? std::move(formatter) : std::make_shared<Formatter>();
}

void Handler::handle(const Record& record) noexcept {
  if (static_cast<int>(record.level) < static_cast<int>(level_)) return;
  try {
    // The line is formatted before the lock is taken: threads logging at once wait only for
    // each other's writes.
    std::shared_ptr<const Formatter> formatter;
    {
      std::lock_guard lock(mutex_);
      formatter = formatter_;
    }
    thread_local std::string line;
    line.clear();
    formatter->format(record, line);
    line.push_back('\n');
    if (!batched_) {
      std::lock_guard lock(mutex_);
      emit(line);
    } else {
      std::unique_lock lock(mutex_);
      room_.wait(lock, [&] { return queued_.size() < kMaxQueuedBytes; });
      queued_.append(line);
      if (!writing_) {
        // This thread writes: its own line and whatever the others queue while it writes.
        writing_ = true;
        thread_local std::string batch;
        while (!queued_.empty()) {
          batch.clear();
          batch.swap(queued_);
          room_.notify_all();
          lock.unlock();
          try {
            emit(batch);
          } catch (...) {
            // These lines are lost; the next batch is tried all the same.
          }
          lock.lock();
        }
        writing_ = false;
        if (batch.capacity() > 64 * 1024) std::string().swap(batch);
      }
    }
    if (line.capacity() > 64 * 1024) std::string().swap(line);  // do not keep a huge line's memory
  } catch (...) {
    // A lost record must not break the code that logged it.
  }
}

void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "write");
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

void StreamHandler::emit(std::string_view lines) { write_all(fd_, lines); }

}  // namespace vx::log
