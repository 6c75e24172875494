// BIFF workbooks through libfreexl: its cells already carry number, text and date kinds.
//
// libfreexl (1.0.6) frees memory twice and reads past its buffers on some damaged files, found
// by fuzzing: a 6 KB file ends the process. So the library only ever runs in a child process
// forked for the read, which sends the sheet names and cells back through a pipe; a child that
// dies, fails or takes too long becomes an error of this read, and the server lives on.
#include "platform/frame/xls_reader.h"

#include "platform/py/errors.h"

#include <freexl.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#include <cerrno>
#include <cstdint>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vx::frame {

namespace {

std::vector<std::string> names_of(const void* h) {
  unsigned int count = 0;
  if (freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK) count = 0;
  std::vector<std::string> names;
  for (unsigned short i = 0; i < count; ++i) {
    const char* name = nullptr;
    if (freexl_get_worksheet_name(h, i, &name) != FREEXL_OK || !name) name = "";
    names.emplace_back(name);
  }
  return names;
}

// libfreexl gives dates as "YYYY-MM-DD", date-times as "YYYY-MM-DD HH:MM:SS".
std::int64_t parse_date_text(const char* s) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
  if (std::sscanf(s, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &se) < 3) return kNaT;
  y -= mo <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const std::int64_t days = static_cast<std::int64_t>(era) * 146097 + doe - 719468;
  return ((days * 86400) + h * 3600 + mi * 60 + se) * 1000000000LL;
}

std::int64_t parse_time_text(const char* s) {
  int h = 0, mi = 0, se = 0;
  if (std::sscanf(s, "%d:%d:%d", &h, &mi, &se) < 2) return kNaT;
  // A time of day alone lands on the 1900 system's day 0.
  return (static_cast<std::int64_t>(-25569) * 86400 + h * 3600 + mi * 60 + se) * 1000000000LL;
}

// --- the child: libfreexl, and the answer in a simple stream -------------------------------
//   'N' len name           a sheet name, in workbook order
//   'S'                    the cells of the next sheet follow
//   'c' row col kind value  a cell: row u32, column u16, kind u8, then f64 (number), i64
//                           (datetime) or u32 length and bytes (text)
//   'E' len message         the library's refusal
//   'Z'                     the end

class Writer {
 public:
  explicit Writer(int fd) : fd_(fd) {}
  void byte(char c) { buf_.push_back(c); }
  template <class T>
  void raw(T v) {
    buf_.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  void text(std::string_view t) {
    raw(static_cast<std::uint32_t>(t.size()));
    buf_.append(t);
  }
  void flush_if_full() {
    if (buf_.size() >= (1u << 20)) flush();
  }
  void flush() {
    std::size_t done = 0;
    while (done < buf_.size()) {
      const ssize_t n = ::write(fd_, buf_.data() + done, buf_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ::_exit(3);
      done += static_cast<std::size_t>(n);
    }
    buf_.clear();
  }

 private:
  int fd_;
  std::string buf_;
};

[[noreturn]] void child_read(const std::string& path, bool names_only, int fd) {
#if defined(__SANITIZE_ADDRESS__)
  // A sanitizer build stops the child at libfreexl's first fault on a damaged file, as a plain
  // build's child dies of it: the parent answers either as an unreadable workbook. The report
  // would name libfreexl's code, not this program's, so the child writes none.
  if (const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC); null_fd >= 0)
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(null_fd)));
#endif
  Writer w(fd);
  const void* h = nullptr;
  const int rc = freexl_open(path.c_str(), &h);
  if (rc != FREEXL_OK) {
    w.byte('E');
    w.text("Unsupported format, or corrupt file: cannot read the .xls workbook (code " + std::to_string(rc) + ")");
    w.flush();
    ::_exit(2);
  }
  const std::vector<std::string> names = names_of(h);
  for (const auto& n : names) {
    w.byte('N');
    w.text(n);
  }
  for (unsigned short i = 0; !names_only && i < names.size(); ++i) {
    unsigned int rows = 0;
    unsigned short cols = 0;
    if (freexl_select_active_worksheet(h, i) != FREEXL_OK || freexl_worksheet_dimensions(h, &rows, &cols) != FREEXL_OK) {
      w.byte('E');
      w.text("cannot read worksheet " + names[i]);
      w.flush();
      ::_exit(2);
    }
    w.byte('S');
    for (unsigned int r = 0; r < rows; ++r) {
      for (unsigned short c = 0; c < cols; ++c) {
        FreeXL_CellValue v;
        if (freexl_get_cell_value(h, r, c, &v) != FREEXL_OK) continue;
        auto head = [&](SheetCell::Kind kind) {
          w.byte('c');
          w.raw(static_cast<std::uint32_t>(r));
          w.raw(static_cast<std::uint16_t>(c));
          w.raw(static_cast<std::uint8_t>(kind));
        };
        switch (v.type) {
          case FREEXL_CELL_INT:
            head(SheetCell::number);
            w.raw(static_cast<double>(v.value.int_value));
            break;
          case FREEXL_CELL_DOUBLE:
            head(SheetCell::number);
            w.raw(v.value.double_value);
            break;
          case FREEXL_CELL_TEXT:
          case FREEXL_CELL_SST_TEXT:
            if (!v.value.text_value || !*v.value.text_value) break;
            head(SheetCell::text);
            w.text(v.value.text_value);
            break;
          case FREEXL_CELL_DATE:
          case FREEXL_CELL_DATETIME:
            head(SheetCell::datetime);
            w.raw(parse_date_text(v.value.text_value ? v.value.text_value : ""));
            break;
          case FREEXL_CELL_TIME:
            head(SheetCell::datetime);
            w.raw(parse_time_text(v.value.text_value ? v.value.text_value : ""));
            break;
          default: break;
        }
        w.flush_if_full();
      }
    }
  }
  w.byte('Z');
  w.flush();
  freexl_close(h);
  ::_exit(0);
}

// --- the parent -----------------------------------------------------------------------------

constexpr int kTimeLimitSeconds = 300;

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The child's stream when it ended well; the reason otherwise.
std::string run_child(const std::filesystem::path& path, bool names_only) {
  if (::access(path.c_str(), R_OK) != 0)
    throw std::runtime_error(py::errno_message(ENOENT, path.string()));
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error(std::string("cannot start the .xls reader: ") + std::strerror(errno));
  Fd in{p[0]}, out{p[1]};
  const std::string file = path.string();
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error(std::string("cannot start the .xls reader: ") + std::strerror(errno));
  if (pid == 0) {
    // The server's signal handlers are not the child's, and the child dies with the server. A
    // child stuck on a lock that another thread of the server held at the fork is killed at
    // the time limit.
    for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGPIPE, SIGTERM, SIGINT}) std::signal(sig, SIG_DFL);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(4);
    ::close(p[0]);
    child_read(file, names_only, p[1]);
  }
  ::close(out.fd);
  out.fd = -1;
  std::string data;
  char buf[1 << 16];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeLimitSeconds);
  bool timed_out = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd pfd{in.fd, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    const ssize_t n = ::read(in.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  if (timed_out) ::kill(pid, SIGKILL);
  int status = 0;
  pid_t reaped;
  while ((reaped = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (timed_out) throw std::runtime_error("cannot read the .xls workbook: no answer within " + std::to_string(kTimeLimitSeconds) + " seconds");
  if (reaped == pid && WIFSIGNALED(status))
    throw std::runtime_error("Unsupported format, or corrupt file: the .xls workbook stopped its reader (signal " +
                             std::to_string(WTERMSIG(status)) + ")");
  // Children reaped elsewhere (SIGCHLD ignored) leave only the stream to judge by.
  const int code = reaped != pid ? (!data.empty() && data[0] == 'E' ? 2 : 0) : WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == 2 && data.size() >= 5 && data[0] == 'E') {
    std::uint32_t len;
    std::memcpy(&len, data.data() + 1, 4);
    throw std::runtime_error(data.substr(5, len));
  }
  if (code != 0 || data.empty() || data.back() != 'Z')
    throw std::runtime_error("Unsupported format, or corrupt file: cannot read the .xls workbook (reader status " +
                             std::to_string(code) + ")");
  return data;
}

class Reader {
 public:
  explicit Reader(const std::string& data) : p_(data.data()), end_(data.data() + data.size()) {}
  bool done() const noexcept { return p_ >= end_; }
  char peek() const { need(1); return *p_; }
  char byte() { need(1); return *p_++; }
  template <class T>
  T raw() {
    need(sizeof(T));
    T v;
    std::memcpy(&v, p_, sizeof v);
    p_ += sizeof v;
    return v;
  }
  std::string text() {
    const auto n = raw<std::uint32_t>();
    need(n);
    std::string s(p_, n);
    p_ += n;
    return s;
  }

 private:
  void need(std::size_t n) const {
    if (static_cast<std::size_t>(end_ - p_) < n) throw std::runtime_error("cannot read the .xls workbook: answer cut short");
  }
  const char* p_;
  const char* end_;
};

}  // namespace

std::vector<std::string> xls_sheet_names(const std::filesystem::path& path) {
  const std::string data = run_child(path, true);
  Reader in(data);
  std::vector<std::string> names;
  while (in.peek() == 'N') {
    in.byte();
    names.push_back(in.text());
  }
  return names;
}

std::vector<Worksheet> read_xls(const std::filesystem::path& path) {
  const std::string data = run_child(path, false);
  Reader in(data);
  std::vector<std::string> names;
  while (in.peek() == 'N') {
    in.byte();
    names.push_back(in.text());
  }
  std::vector<Worksheet> out;
  for (const std::string& name : names) {
    if (in.byte() != 'S') throw std::runtime_error("cannot read the .xls workbook: unexpected answer");
    SheetBuilder builder(nullptr);
    while (in.peek() == 'c') {
      in.byte();
      const auto row = in.raw<std::uint32_t>();
      const auto col = in.raw<std::uint16_t>();
      SheetCell cell;
      cell.kind = static_cast<SheetCell::Kind>(in.raw<std::uint8_t>());
      switch (cell.kind) {
        case SheetCell::number: cell.num = in.raw<double>(); break;
        case SheetCell::datetime: cell.ns = in.raw<std::int64_t>(); break;
        case SheetCell::text: cell.text_id = builder.add_text(in.text()); break;
        default: throw std::runtime_error("cannot read the .xls workbook: unexpected answer");
      }
      builder.set(row, col, cell);
    }
    out.push_back({name, builder.finish(name)});
  }
  return out;
}

}  // namespace vx::frame
