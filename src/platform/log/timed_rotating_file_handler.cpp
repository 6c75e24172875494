// The log file, rotated weekly into dated files of which only the newest few are kept.
#include "platform/log/timed_rotating_file_handler.h"

#include "platform/py/errors.h"

#include <algorithm>
#include <cerrno>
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

// "YYYY-MM-DD": exactly the names rotation gives.
bool is_date_suffix(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

}  // namespace

TimedRotatingFileHandler::TimedRotatingFileHandler(fs::path file, std::string_view when, int backup_count,
                                                   Clock clock)
    : path_(std::move(file)), backup_count_(backup_count), clock_(std::move(clock)) {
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
  fd_ = fd;
}

void TimedRotatingFileHandler::emit(std::string_view line) {
  system_clock::time_point now = clock_();
  if (now >= rollover_at_) do_rollover(now);
  if (fd_ < 0) open_file();  // an earlier reopen failed: try again for this record
  write_all(fd_, line);
}

void TimedRotatingFileHandler::do_rollover(system_clock::time_point now) {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  // Named after the day the finished week began.
  std::tm began = local_tm(rollover_at_);
  began.tm_mday -= 7;
  began.tm_hour = 12;  // noon keeps the date clear of daylight-saving shifts
  began.tm_isdst = -1;
  std::mktime(&began);
  char date[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &began);
  fs::path dated = path_;
  dated += std::string(".") + date;

  rollover_at_ = next_rollover(now, weekday_);
  std::error_code ec;
  fs::remove(dated, ec);
  if (fs::exists(path_, ec)) fs::rename(path_, dated, ec);
  if (backup_count_ > 0) delete_old_files();
  open_file();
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
