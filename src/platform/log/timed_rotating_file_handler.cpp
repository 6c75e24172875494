// The log file, rotated weekly into dated files of which only the newest few are kept.
#include "platform/log/timed_rotating_file_handler.h"

#include "platform/py/errors.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx::log {

namespace fs = std::filesystem;
using std::chrono::system_clock;

namespace {

std::string os_error(int err, const fs::path& path) { return py::errno_message(err, path.string()); }

std::tm local_tm(system_clock::time_point t) {
  std::time_t tt = system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return tm;
}

// Local midnight of the day `days` after the day of `tm`, through mktime so that daylight-saving
// changes in between are taken into account.
system_clock::time_point local_midnight(std::tm tm, int days) {
  tm.tm_mday += days;
  tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
  tm.tm_isdst = -1;
  return system_clock::from_time_t(std::mktime(&tm));
}

bool all_digits(std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos; }

// "YYYY-MM-DD" or "YYYY-MM-DD.NNNNNN": exactly the names rotation gives.
bool is_date_suffix(std::string_view s) {
  if (s.size() == 17) {
    if (s[10] != '.' || !all_digits(s.substr(11))) return false;
    s = s.substr(0, 10);
  }
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// "YYYY-MM-DD" of the day a week ending at `end` began.
std::string week_began(system_clock::time_point end) {
  std::tm began = local_tm(end);
  began.tm_mday -= 7;
  began.tm_hour = 12;  // noon keeps the date clear of daylight-saving shifts
  began.tm_isdst = -1;
  std::mktime(&began);
  char date[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &began);
  return date;
}

}  // namespace

TimedRotatingFileHandler::TimedRotatingFileHandler(fs::path file, std::string_view when, int backup_count,
                                                   Clock clock, std::uint64_t max_bytes)
    : Handler(Batched{}), path_(std::move(file)), backup_count_(backup_count), clock_(std::move(clock)), max_bytes_(max_bytes) {
  if (when.size() != 2 || when[0] != 'W' || when[1] < '0' || when[1] > '6')
    throw std::invalid_argument("rotation must be W0..W6, not " + std::string(when));
  weekday_ = when[1] - '0';
  if (!clock_) clock_ = [] { return system_clock::now(); };
  // A file left from an earlier run is dated by its last write, so a week that ended while the
  // server was down is rotated at the first record.
  system_clock::time_point start = clock_();
  struct stat st {};
  if (::stat(path_.c_str(), &st) == 0) start = system_clock::from_time_t(st.st_mtime);
  open_file();
  rollover_at_ = next_rollover(start, weekday_);
}

TimedRotatingFileHandler::~TimedRotatingFileHandler() {
  if (fd_ >= 0) ::close(fd_);
}

system_clock::time_point TimedRotatingFileHandler::rollover_at() const { return rollover_at_; }

system_clock::time_point TimedRotatingFileHandler::next_rollover(system_clock::time_point t, int weekday) {
  std::tm tm = local_tm(t);
  int today = (tm.tm_wday + 6) % 7;  // Monday 0
  int days = (weekday - today + 7) % 7;
  system_clock::time_point r = local_midnight(tm, days);
  if (r <= t) r = local_midnight(tm, days + 7);
  return r;
}

void TimedRotatingFileHandler::open_file() {
  // The log names users, addresses and paths: only the server's own account reads it.
  int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error(os_error(errno, path_));
  ::fchmod(fd, 0600);  // a file left by an older run keeps no wider mode
  struct stat st {};
  size_ = ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  fd_ = fd;
}

namespace {

// The longest run of whole lines at the start of `lines` within `room` bytes (maybe none).
std::string_view lines_within(std::string_view lines, std::uint64_t room) {
  std::size_t end = 0;
  while (end < lines.size()) {
    const std::size_t nl = lines.find('\n', end);
    const std::size_t next = nl == std::string_view::npos ? lines.size() : nl + 1;
    if (next > room) break;
    end = next;
  }
  return lines.substr(0, end);
}

}  // namespace

void TimedRotatingFileHandler::emit(std::string_view lines) {
  system_clock::time_point now = clock_();
  if (now >= rollover_at_) do_rollover(now);
  // A batch of lines goes in whole lines, each file within the size limit; a single line larger
  // than the limit is written whole into a file of its own.
  while (!lines.empty()) {
    std::string_view part = lines;
    if (max_bytes_ > 0) {
      part = lines_within(lines, size_ < max_bytes_ ? max_bytes_ - size_ : 0);
      if (part.empty()) {
        if (fd_ >= 0 && size_ > 0) {
          rotate_into(week_began(rollover_at_));
          if (backup_count_ > 0) delete_old_files();
          open_file();
        }
        part = lines_within(lines, max_bytes_);
        if (part.empty()) part = lines.substr(0, std::min(lines.size(), lines.find('\n') + 1));
      }
    }
    if (fd_ < 0) open_file();  // an earlier reopen failed: try again for this record
    write_all(fd_, part);
    size_ += part.size();
    lines.remove_prefix(part.size());
  }
}

void TimedRotatingFileHandler::do_rollover(system_clock::time_point now) {
  // Named after the day the finished week began.
  const std::string date = week_began(rollover_at_);
  rollover_at_ = next_rollover(now, weekday_);
  rotate_into(date);
  if (backup_count_ > 0) delete_old_files();
  open_file();
}

void TimedRotatingFileHandler::rotate_into(const std::string& date) {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  size_ = 0;
  // After the week's newest part, even when older parts were already removed, so that the
  // names keep the order the parts were written in.
  const std::string week = path_.filename().string() + "." + date;
  long newest = -1;  // -1: no part of the week yet; 0: the plain dated name
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(path_.parent_path().empty() ? "." : path_.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name == week) newest = std::max(newest, 0L);
    else if (name.size() == week.size() + 7 && name.starts_with(week) && name[week.size()] == '.' &&
             all_digits(std::string_view(name).substr(week.size() + 1)))
      newest = std::max(newest, std::stol(name.substr(week.size() + 1)));
  }
  fs::path dated = path_;
  dated += "." + date;
  if (newest >= 0) {
    char part[16];
    std::snprintf(part, sizeof part, ".%06ld", std::min(newest + 1, 999999L));
    dated += part;
  }
  ec.clear();
  if (fs::exists(path_, ec)) fs::rename(path_, dated, ec);
}

void TimedRotatingFileHandler::delete_old_files() const {
  const std::string prefix = path_.filename().string() + ".";
  std::vector<fs::path> dated;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(path_.parent_path().empty() ? "." : path_.parent_path(), ec)) {
    std::string name = entry.path().filename().string();
    if (name.size() > prefix.size() && name.starts_with(prefix) && is_date_suffix(name.substr(prefix.size())))
      dated.push_back(entry.path());
  }
  if (dated.size() <= static_cast<std::size_t>(backup_count_)) return;
  std::sort(dated.begin(), dated.end());
  for (std::size_t i = 0; i + backup_count_ < dated.size(); ++i) fs::remove(dated[i], ec);
}

}  // namespace vx::log
