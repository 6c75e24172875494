/*
 * Renders figures to PNG and HTML to PDF in a pool of headless Chromium processes driven over a
 * DevTools pipe. A job waits in a fair queue for a child, holds that child's mutex, starts the
 * process if needed and sends commands; the loop that waits for a reply also answers the page's
 * intercepted requests. Pages stay open between jobs, and their session ids are cleared when the
 * process goes. A closed pipe earns the job one retry, while a timeout or page crash ends both job
 * and child. A deadline must be set before any command, as every read waits against it.
 */
#include "platform/browser/browser.h"

#include "platform/browser/devtools_pipe.h"

#include <algorithm>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

extern char** environ;

namespace vx::browser {

namespace {

using json::Json;
using Clock = std::chrono::steady_clock;

// The top-level domain "invalid" is reserved and never resolves, so a page at this origin can load
// only what resource_for() supplies.
constexpr std::string_view kOrigin = "https://render.invalid";

std::string base64_encode(std::string_view bytes) {
  // Four characters for each started group of three bytes: 5 bytes give 4 * ((5 + 2) / 3) = 8.
  // EVP_EncodeBlock also writes a closing NUL, which lands on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) throw BrowserError("Chromium answered malformed base64 data");
  std::string out(3 * (text.size() / 4), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) throw BrowserError("Chromium answered malformed base64 data");
  // EVP_DecodeBlock counts padding as decoded zero bytes, so each "=" takes one off: "TQ=="
  // reports 3 bytes, of which 1 is data.
  std::size_t size = static_cast<std::size_t>(n);
  if (!text.empty() && text.back() == '=') --size;
  if (text.size() >= 2 && text[text.size() - 2] == '=') --size;
  out.resize(size);
  return out;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw BrowserError("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A loopback port on which nothing listens: bound to an ephemeral port, then released.
int closed_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 9;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int port = 9;
  // The zeroed address asks for port 0, which lets the kernel pick a free one; getsockname then
  // tells which. If either call fails, port 9 stands.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    socklen_t len = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

// Admits plain file names only. With no slash allowed, the name cannot lead out of the fonts
// folder; "a.ttf" passes, while ".ttf" is too short and "a..ttf" fails on the double dot.
bool safe_font_name(std::string_view name) {
  if (name.size() < 5 || name.substr(name.size() - 4) != ".ttf") return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.';
    if (!ok) return false;
  }
  return name.find("..") == std::string_view::npos;
}

// Keeps only images embedded as "data:" URIs. Entries that are no object or have no string source
// are dropped too; a layout without an `images` array is left as it is.
void drop_remote_images(Json& layout) {
  if (!layout.is_object()) return;
  auto it = layout.find("images");
  if (it == layout.end() || !it->is_array()) return;
  Json kept = Json::array();
  for (const Json& image : *it) {
    if (!image.is_object()) continue;
    auto source = image.find("source");
    if (source != image.end() && source->is_string() && source->get_ref<const std::string&>().rfind("data:", 0) == 0)
      kept.push_back(image);
  }
  *it = std::move(kept);
}

// A PDF point is 1/72 inch and Page.printToPDF takes inches: 612 points become 8.5.
double inches(double points) { return points / 72.0; }

}  // namespace

// Overwrites the page boxes in place without changing the file's length, because a PDF's
// cross-reference table holds byte offsets that a shift would invalidate. For 595.28 by 841.89 the
// wanted text "[0 0 595.28 841.89" has 18 bytes; over "[0 0 595.91998 842.88", which has 21, it is
// written with three spaces behind it.
std::string with_exact_page_size(std::string pdf, double width, double height) {
  char wanted[64];
  const int n = std::snprintf(wanted, sizeof wanted, "[0 0 %.2f %.2f", width, height);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof wanted) return pdf;
  static constexpr std::string_view kKey = "/MediaBox";
  for (std::size_t at = pdf.find(kKey); at != std::string::npos; at = pdf.find(kKey, at + kKey.size())) {
    std::size_t open = at + kKey.size();
    while (open < pdf.size() && pdf[open] == ' ') ++open;
    if (open >= pdf.size() || pdf[open] != '[') continue;
    const std::size_t close = pdf.find(']', open);
    // A box is a short list of numbers; a bracket that closes more than 80 bytes on is taken for
    // something else and skipped.
    if (close == std::string::npos || close - open > 80) continue;
    double box[4];
    const std::string text = pdf.substr(open + 1, close - open - 1);
    if (std::sscanf(text.c_str(), "%lf %lf %lf %lf", &box[0], &box[1], &box[2], &box[3]) != 4) continue;
    // Only a box within Chromium's rounding of the size asked for, rewritten in as many bytes.
    const bool rounded = box[0] == 0 && box[1] == 0 && std::fabs(box[2] - width) < 1.5 && std::fabs(box[3] - height) < 1.5;
    // A box with too little room is left alone: "[0 0 595 842" has 12 bytes and cannot take 18.
    if (!rounded || static_cast<std::size_t>(n) > close - open) continue;
    std::string replacement(wanted, static_cast<std::size_t>(n));
    replacement.append(close - open - replacement.size(), ' ');
    // The replaced range stops before the closing bracket, which stays where it was.
    pdf.replace(open, close - open, replacement);
  }
  return pdf;
}

// Works on a copy and cleans two places, since a figure's template carries a layout of its own
// that may hold images as well. A figure without an object as layout comes back unchanged.
Json without_remote_images(const Json& figure) {
  Json out = figure;
  if (!out.is_object()) return out;
  auto layout = out.find("layout");
  if (layout == out.end() || !layout->is_object()) return out;
  drop_remote_images(*layout);
  auto tmpl = layout->find("template");
  if (tmpl != layout->end() && tmpl->is_object()) {
    auto tl = tmpl->find("layout");
    if (tl != tmpl->end()) drop_remote_images(*tl);
  }
  return out;
}

// A resource a page may load: answered from memory, read from a file at first request.
struct Resource {
  std::string content_type;
  // Kept encoded because Fetch.fulfillRequest takes its body as base64; a cached file is thus
  // encoded once.
  std::string body_base64;
  int status = 200;
};

// One Chromium process with its pages, profile folder and pipe. The methods take no lock
// themselves: the caller must hold `lock` throughout.
struct Browser::State {
  BrowserOptions options;
  pid_t pid = -1;
  std::filesystem::path profile_dir;
  std::unique_ptr<DevtoolsPipe> pipe;
  BrowserStats stats;

  // Pages: the figure page stays loaded between jobs (plotly.js parsed once).
  std::string figure_session;
  std::string figure_target;
  std::string bare_session;
  std::string bare_target;
  std::string document_session;
  std::string document_target;

  // What the current page navigation serves beside the file resources.
  std::string document_html;
  std::uint64_t documents = 0;  // each document its own address, so no cache answers for it
  // Cleared by navigate() before it sends its command and set by on_event().
  bool load_fired = false;
  // Empty while no crash is pending. on_event() sets it; call() and navigate() clear it as they
  // throw.
  std::string crashed_session;
  // Survives a restart of the child, as cleanup() leaves it alone. A file replaced on disk is
  // therefore not noticed once it has been served.
  std::map<std::string, Resource> file_cache;  // by path

  // A fixed point in time shared by all reads of a job, so a job of many commands does not get
  // fresh time for each.
  Clock::time_point deadline;

  std::mutex lock;  // held by the job running on this child, and by start, stop and the probes

  explicit State(BrowserOptions o) : options(std::move(o)) {}

  // The option wins over the environment, and an empty variable counts as unset.
  std::string executable() const {
    if (!options.executable.empty()) return options.executable;
    if (const char* env = std::getenv("VEXORANT_CHROMIUM"); env != nullptr && *env != '\0') return env;
    return "/usr/bin/chromium";
  }

  // More than a question: when the child has ended, this reaps it, kills what is left of its
  // process group and clears the state, so that launch() may follow directly on a false.
  bool alive() {
    if (pid <= 0) return false;
    int status = 0;
    // With WNOHANG, 0 means the child is still running, its own pid means it has just been reaped,
    // and a negative result is an error.
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == 0) return true;
    // Reaped elsewhere (SIGCHLD ignored): the process itself tells.
    if (r < 0 && errno == ECHILD && ::kill(pid, 0) == 0) return true;
    ::kill(-pid, SIGKILL);  // its helpers (renderers, zygote) go with it
    pid = -1;
    cleanup();
    return false;
  }

  // The session ids belong to the ended process; emptying them makes the next job open its page
  // anew. Statistics, file cache and document counter are kept. Calling it twice does no harm.
  void cleanup() {
    pipe.reset();
    figure_session.clear();
    figure_target.clear();
    bare_session.clear();
    bare_target.clear();
    document_session.clear();
    document_target.clear();
    if (!profile_dir.empty()) {
      // The error code keeps a failed removal from throwing, which matters because ~Browser()
      // comes through here.
      std::error_code ec;
      std::filesystem::remove_all(profile_dir, ec);
      profile_dir.clear();
    }
  }

  void kill_child() {
    if (pid > 0) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      int status = 0;
      ::waitpid(pid, &status, 0);
      // Its helpers may still be writing into the profile folder for a moment: the folder is
      // removed once the whole group is gone (bounded; a helper nobody reaps stays a zombie).
      const auto give_up = Clock::now() + std::chrono::seconds(1);
      while (::kill(-pid, 0) == 0 && Clock::now() < give_up) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // Forgotten only now, because the wait above still needs the number to address the group.
      pid = -1;
    }
    // Runs without a child as well, so kill_child() may be called in any state.
    cleanup();
  }

  // Expects no live child and a deadline already set, because the first command below waits
  // against it. Failures to start are reported as BrowserUnavailable, which run_job() does not
  // retry.
  void launch() {
    const std::string exe = executable();
    if (::access(exe.c_str(), X_OK) != 0)
      throw BrowserUnavailable("Chromium is not available: " + exe +
                               " not found (install the Debian package chromium)");
    const auto started = Clock::now();
    // mkdtemp replaces the X's inside this string. The process id in the name lets
    // remove_profiles_of_ended_runs() tell later whose folder it was.
    std::string pattern = (std::filesystem::temp_directory_path() / profile_folder_pattern()).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw BrowserUnavailable("cannot make a Chromium profile folder");
    profile_dir = pattern;

    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
      throw BrowserUnavailable("cannot make the DevTools pipe");
    // The child's end above the descriptors it is given, so the dup2s below never alias it.
    const int child_end = ::fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
    ::close(fds[1]);

    // A second barrier behind the request interception: traffic that got past it would go to a
    // proxy port where nothing listens. The "<-loopback>" rule takes away Chromium's built-in
    // exception for local addresses, and the resolver rule makes host names fail.
    const std::string proxy = "--proxy-server=http://127.0.0.1:" + std::to_string(closed_loopback_port());
    std::vector<std::string> args = {exe,
                                     "--headless",
                                     "--remote-debugging-pipe",
                                     "--user-data-dir=" + profile_dir.string(),
                                     "--no-first-run",
                                     "--no-default-browser-check",
                                     "--disable-gpu",
                                     "--disable-dev-shm-usage",
                                     "--disable-extensions",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--disable-default-apps",
                                     "--disable-domain-reliability",
                                     "--disable-breakpad",
                                     "--metrics-recording-only",
                                     "--mute-audio",
                                     "--hide-scrollbars",
                                     "--font-render-hinting=none",
                                     proxy,
                                     "--proxy-bypass-list=<-loopback>",
                                     "--host-resolver-rules=MAP * ~NOTFOUND",
                                     "about:blank"};
    // Chromium refuses to run as root with its sandbox on. The switch goes in at index 1 because
    // index 0 is the program's name.
    if (::geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");
    // The pointers lead into the strings of `args`, so that vector must not change from here until
    // the spawn.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // With --remote-debugging-pipe Chromium reads commands from descriptor 3 and writes answers to
    // 4. The socket works both ways, so one end serves as both. The duplicates made by dup2 do not
    // inherit close-on-exec and thus stay open.
    posix_spawn_file_actions_adddup2(&actions, child_end, 3);
    posix_spawn_file_actions_adddup2(&actions, child_end, 4);
    // Actions run in the order they were added, so this must follow the dup2s: it closes the
    // child's original end, numbered 10 or above, with every other inherited descriptor.
    posix_spawn_file_actions_addclosefrom_np(&actions, 5);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Group 0 makes the child the leader of a group numbered like its pid. The kills of -pid in
    // alive() and kill_child() depend on it.
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t defaults;
    // An ignored signal stays ignored across exec, so the child would inherit that from the
    // server; these three are put back to their default.
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    sigset_t none;
    sigemptyset(&none);
    // The signal mask is inherited too, and a signal blocked in the calling thread would stay
    // blocked in Chromium.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // Chromium's own temporary files (its singleton folder) go into the profile folder, so that
    // they go with it however the child ends.
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e)
      if (std::string_view(*e).rfind("TMPDIR=", 0) != 0) env_text.emplace_back(*e);
    // The loop above left out an inherited TMPDIR, so this is the only entry of that name.
    env_text.push_back("TMPDIR=" + profile_dir.string());
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t child = -1;
    const int rc = ::posix_spawn(&child, exe.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(child_end);
    if (rc != 0) {
      ::close(fds[0]);
      cleanup();
      throw BrowserUnavailable("Chromium could not be started: " + exe);
    }
    pid = child;
    // The parent has already closed its copy of the child's end, so the stream ends when the
    // child's copies are gone.
    pipe = std::make_unique<DevtoolsPipe>(fds[0]);
    try {
      // A successful spawn does not show that Chromium came up; its first answer does.
      call("Browser.getVersion", Json::object(), "");
    } catch (const PipeClosed&) {
      kill_child();
      throw BrowserUnavailable("Chromium exited at start-up: " + exe);
    } catch (const BrowserError& e) {
      kill_child();
      throw BrowserUnavailable(std::string("Chromium did not answer at start-up: ") + e.what());
    }
    // Counted only once the browser has answered, so failed starts do not appear in the
    // statistics.
    stats.starts += 1;
    stats.last_start_seconds = std::chrono::duration<double>(Clock::now() - started).count();
  }

  // --- messages ---------------------------------------------------------------------------

  Json read_until(const std::function<bool(const Json&)>& done) {
    for (;;) {
      std::optional<Json> msg = pipe->read(deadline);
      // run_job() searches the message for "time limit" to decide that the child must go, so the
      // wording is part of the logic.
      if (!msg) throw BrowserError("the rendering job ran past its time limit");
      if (msg->contains("method")) {
        // Handled before the predicate is asked, so a predicate may look at `load_fired` or
        // `crashed_session` as this event left them.
        on_event(*msg);
        if (done(*msg)) return *msg;
        continue;
      }
      // A reply that the predicate does not want is dropped. That happens to the replies for
      // answer_request(), whose ids nobody waits for.
      if (done(*msg)) return *msg;
    }
  }

  Json call(const std::string& method, Json params, const std::string& session) {
    const int id = pipe->send(method, std::move(params), session);
    Json reply = read_until([&](const Json& m) {
      // A crashed page sends no reply, so its crash event ends the wait. For a browser-level
      // command, with an empty session, any page's crash does.
      if (!crashed_session.empty() && (crashed_session == session || session.empty())) return true;
      auto it = m.find("id");
      return it != m.end() && it->is_number_integer() && it->get<int>() == id;
    });
    // Without an id the wait ended on an event and there is no result to read. The word "crashed"
    // in the message makes run_job() replace the child.
    if (!crashed_session.empty() && !reply.contains("id")) {
      crashed_session.clear();
      throw BrowserError("the Chromium page crashed while rendering");
    }
    if (auto err = reply.find("error"); err != reply.end()) {
      std::string text = err->is_object() && err->contains("message") && (*err)["message"].is_string()
                             ? (*err)["message"].get<std::string>()
                             : err->dump();
      throw BrowserError(method + " failed: " + text);
    }
    // A reply without a result becomes an empty object, so callers can look up keys without
    // checking first.
    auto result = reply.find("result");
    return result == reply.end() ? Json::object() : *result;
  }

  void on_event(const Json& msg) {
    const std::string& method = msg["method"].get_ref<const std::string&>();
    const std::string session = msg.contains("sessionId") ? msg["sessionId"].get<std::string>() : "";
    if (method == "Fetch.requestPaused") {
      // Has to be answered from within the read loop: the page is held until then, and a
      // navigation waiting for its own document would run into the deadline.
      answer_request(msg["params"], session);
    } else if (method == "Page.loadEventFired") {
      load_fired = true;
    } else if (method == "Inspector.targetCrashed") {
      crashed_session = session.empty() ? "*" : session;
    }
  }

  // An empty result means the request is to be blocked. Only addresses under kOrigin with a known
  // path get an answer.
  std::optional<Resource> resource_for(const std::string& url) {
    if (url.rfind(kOrigin, 0) != 0) return std::nullopt;
    std::string path = url.substr(kOrigin.size());
    // The query is cut off before the comparison: "/document.html?7" is served as
    // "/document.html".
    if (auto q = path.find_first_of("?#"); q != std::string::npos) path.resize(q);
    if (path == "/document.html")
      return Resource{"text/html; charset=utf-8", base64_encode(document_html)};
    if (path == "/figure.html" || path == "/bare.html")
      return Resource{"text/html; charset=utf-8",
                      base64_encode("<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                                    "<script src=\"/plotly.min.js\"></script></head><body></body></html>")};
    // Answered with 404 rather than blocked, so a browser's own request for an icon does not count
    // in `blocked_requests`.
    if (path == "/favicon.ico") return Resource{"text/plain", "", 404};
    if (auto hit = file_cache.find(path); hit != file_cache.end()) return hit->second;
    std::filesystem::path file;
    std::string type;
    if (path == "/plotly.min.js") {
      file = options.vendor_dir / "plotly" / "plotly.min.js";
      type = "text/javascript";
    } else if (path.rfind("/topojson/", 0) == 0) {
      const std::string name = path.substr(10);
      // The name is compared with two fixed ones, so no path chosen by the page reaches the file
      // system.
      if (name != "world_110m.json" && name != "world_50m.json") return std::nullopt;
      file = options.vendor_dir / "topojson" / name;
      type = "application/json";
    } else if (path.rfind("/fonts/", 0) == 0) {
      const std::string name = path.substr(7);
      if (!safe_font_name(name)) return std::nullopt;
      file = options.fonts_dir / name;
      type = "font/ttf";
    } else {
      return std::nullopt;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    Resource r{type, base64_encode(read_file(file))};
    // Only a file that was found is remembered; a missing one is looked for again at the next
    // request.
    file_cache.emplace(path, r);
    return r;
  }

  void answer_request(const Json& params, const std::string& session) {
    const std::string request_id = params.value("requestId", "");
    const std::string url = params.contains("request") ? params["request"].value("url", "") : "";
    if (std::optional<Resource> r = resource_for(url)) {
      Json headers = Json::array({Json{{"name", "Content-Type"}, {"value", r->content_type}},
                                  Json{{"name", "Access-Control-Allow-Origin"}, {"value", "*"}}});
      // Sent without waiting for the reply. Using call() here would start a second read loop
      // inside the first, and it could swallow the very reply the outer one waits for.
      pipe->send("Fetch.fulfillRequest",
                 Json{{"requestId", request_id}, {"responseCode", r->status}, {"responseHeaders", headers},
                      {"body", r->body_base64}},
                 session);
    } else {
      stats.blocked_requests += 1;
      pipe->send("Fetch.failRequest", Json{{"requestId", request_id}, {"errorReason", "BlockedByClient"}}, session);
    }
  }

  // --- pages ------------------------------------------------------------------------------

  // A new page target with its session, every request intercepted, navigated to `path`.
  std::pair<std::string, std::string> open_page(const std::string& path) {
    // Opened on about:blank so that interception is on before the page makes its first request.
    Json created = call("Target.createTarget", Json{{"url", "about:blank"}}, "");
    const std::string target = created.value("targetId", "");
    // With `flatten`, the page's messages travel over the same pipe and are told apart by their
    // `sessionId`.
    Json attached = call("Target.attachToTarget", Json{{"targetId", target}, {"flatten", true}}, "");
    const std::string session = attached.value("sessionId", "");
    call("Fetch.enable", Json{{"patterns", Json::array({Json{{"urlPattern", "*"}}})}}, session);
    // The load event that navigate() waits for is sent only while the Page domain is enabled, so
    // this must come before the navigation.
    call("Page.enable", Json::object(), session);
    call("Inspector.enable", Json::object(), session);
    navigate(session, path);
    return {target, session};
  }

  void navigate(const std::string& session, const std::string& path) {
    load_fired = false;
    Json nav = call("Page.navigate", Json{{"url", std::string(kOrigin) + path}}, session);
    if (nav.contains("errorText") && nav["errorText"].is_string() && !nav["errorText"].get<std::string>().empty())
      throw BrowserError("the page did not load: " + nav["errorText"].get<std::string>());
    // The load event may already have come in while call() waited for the navigation's reply;
    // waiting for it again would last until the deadline.
    if (!load_fired) read_until([&](const Json&) { return load_fired || !crashed_session.empty(); });
    if (!crashed_session.empty()) {
      crashed_session.clear();
      throw BrowserError("the Chromium page crashed while loading");
    }
  }

  Json evaluate(const std::string& session, const std::string& expression) {
    // `awaitPromise` holds the reply until an async script has finished, and `returnByValue`
    // brings back the value itself instead of a handle to an object in the page.
    Json r = call("Runtime.evaluate",
                  Json{{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}}, session);
    if (auto ex = r.find("exceptionDetails"); ex != r.end()) {
      std::string text = "script error";
      if (ex->contains("exception") && (*ex)["exception"].contains("description"))
        text = (*ex)["exception"]["description"].get<std::string>();
      else if (ex->contains("text"))
        text = (*ex)["text"].get<std::string>();
      throw BrowserError("the page script failed: " + text);
    }
    // A script that yields undefined has no value in the reply and returns JSON null.
    return r.contains("result") ? r["result"].value("value", Json()) : Json();
  }
};

// Who waits for a child, and which child runs whose job.
struct Browser::Queue {
  struct Waiter {
    std::uint64_t ticket;
    std::string owner;
  };
  // Guards the fields below. It is held for the bookkeeping only, not while a job renders.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<bool> busy;               // by child
  std::deque<Waiter> waiting;           // in arrival order
  std::map<std::string, int> running;   // jobs running, by owner
  // Raised before use, so the first ticket is 1, and next_served() can return 0 for an empty
  // queue.
  std::uint64_t next_ticket = 0;
  std::uint64_t jobs = 0;
  std::uint64_t waited_jobs = 0;

  // The ticket a free child goes to: the earliest waiter among the owners with the fewest jobs
  // running.
  std::uint64_t next_served() const {
    const Waiter* best = nullptr;
    int best_running = 0;
    for (const Waiter& w : waiting) {
      const auto it = running.find(w.owner);
      const int r = it == running.end() ? 0 : it->second;
      // The strict comparison keeps the earlier waiter on a tie. With owner A running two jobs and
      // B none, and tickets 5 (A) and 6 (B) waiting, 6 is served first.
      if (best == nullptr || r < best_running) {
        best = &w;
        best_running = r;
      }
    }
    return best == nullptr ? 0 : best->ticket;
  }

  // Returns -1 when all are busy. The caller must hold `mutex`, as for next_served().
  int free_child() const {
    for (std::size_t i = 0; i < busy.size(); ++i)
      if (!busy[i]) return static_cast<int>(i);
    return -1;
  }

  // Waits until a child is this job's, at most `limit`; the child's index.
  int acquire(const std::string& owner, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    const std::uint64_t ticket = ++next_ticket;
    waiting.push_back({ticket, owner});
    bool waited = false;
    // Fixed once, so being woken for somebody else's turn does not lengthen the wait.
    const auto until = Clock::now() + limit;
    for (;;) {
      const int child = free_child();
      // Both must hold: a waiter that wakes and finds a child free still leaves it to the ticket
      // whose turn it is.
      if (child >= 0 && next_served() == ticket) {
        waiting.erase(std::find_if(waiting.begin(), waiting.end(), [&](const Waiter& w) { return w.ticket == ticket; }));
        busy[static_cast<std::size_t>(child)] = true;
        running[owner] += 1;
        jobs += 1;
        if (waited) waited_jobs += 1;
        // Another child may be free for the next waiter.
        changed.notify_all();
        return child;
      }
      waited = true;
      if (changed.wait_until(lock, until) == std::cv_status::timeout && Clock::now() >= until) {
        // A last look, since a child may have come free just as the time ran out. The mutex stays
        // held, so the next pass finds the same state and takes the child.
        const int late = free_child();
        if (late >= 0 && next_served() == ticket) continue;
        waiting.erase(std::find_if(waiting.begin(), waiting.end(), [&](const Waiter& w) { return w.ticket == ticket; }));
        // Leaving the queue can change whose turn it is. Without this wake-up a free child could
        // stay idle while the next waiter sleeps.
        changed.notify_all();
        throw BrowserBusy("every renderer stayed busy past the job's time limit");
      }
    }
  }

  void release(int child, const std::string& owner) {
    std::lock_guard lock(mutex);
    busy[static_cast<std::size_t>(child)] = false;
    // An owner with nothing running is removed, which keeps the map from growing with every owner
    // ever seen; next_served() reads a missing one as 0.
    if (auto it = running.find(owner); it != running.end() && --it->second <= 0) running.erase(it);
    // Wakes all, because only one particular waiter may take the child and notify_one could pick
    // another.
    changed.notify_all();
  }
};

namespace {

// Lets a job's owner reach the queue without passing through the render calls. Threads that set
// none share the empty name and so count as one owner.
thread_local std::string current_owner;

}  // namespace

// The previous owner is kept and restored at the end of the scope, so scopes can nest. Both ends
// must run on the same thread.
JobOwner::JobOwner(std::string key) : previous_(std::exchange(current_owner, std::move(key))) {}
JobOwner::~JobOwner() { current_owner = std::move(previous_); }
const std::string& JobOwner::current() { return current_owner; }

Browser::Browser(BrowserOptions options) : queue_(std::make_unique<Queue>()), options_(std::move(options)) {
  // At least one child, so that children_.front() exists: 0 becomes 1, and 100 becomes 64.
  const int n = std::clamp(options_.children, 1, 64);
  // No process is started here; the first job on a child or start() does that.
  for (int i = 0; i < n; ++i) children_.push_back(std::make_unique<State>(options_));
  queue_->busy.assign(children_.size(), false);
}

Browser::~Browser() {
  for (auto& child : children_) {
    // Waits for a job still running on this child before its process is killed.
    std::lock_guard lock(child->lock);
    child->kill_child();
  }
}

namespace {

// A lower bound for starting: a job limit of 5 seconds still allows 30 for the launch, while one
// of 60 allows 60.
constexpr std::chrono::milliseconds kLaunchAllowance{30'000};

// Runs `job` on a live child; a job that meets a closed pipe (the child died under it) runs once
// more on a fresh child. A timed-out job kills the child, so the next job starts clean.
template <typename F>
auto run_job(Browser::State& s, F&& job) -> decltype(job()) {
  for (int attempt = 0;; ++attempt) {
    try {
      if (!s.alive()) {
        // Starting Chromium is bounded too, but is not the job's time: on a busy machine a
        // start can take seconds that a short job limit would otherwise spend.
        s.deadline = Clock::now() + std::max<std::chrono::milliseconds>(s.options.job_timeout, kLaunchAllowance);
        s.launch();
      }
      // Set anew on each attempt, after any launch, so the retry has the full time as well.
      s.deadline = Clock::now() + s.options.job_timeout;
      return job();
    } catch (const PipeClosed& e) {
      s.kill_child();
      // Attempts count from 0, so the second closed pipe ends the job. The child is already killed
      // by then.
      if (attempt >= 1) throw BrowserError(std::string("the rendering job failed twice: ") + e.what());
    } catch (const BrowserUnavailable&) {
      throw;
    } catch (const BrowserError& e) {
      // A time limit or a crashed page leaves the child in an unknown state: start afresh next time.
      if (std::string_view(e.what()).find("time limit") != std::string_view::npos ||
          std::string_view(e.what()).find("crashed") != std::string_view::npos)
        s.kill_child();
      // Other errors, such as a failed page script, leave the process and its open pages for the
      // next job.
      throw;
    }
  }
}

// A child of `browser`'s pool for the duration of one job, taken in the fair queue.
class ChildLease {
 public:
  // Members are initialised in the order they are declared, and index_ needs queue_ and owner_, so
  // that order must stay. The owner is copied because release() must count down the same name that
  // acquire() counted up.
  ChildLease(Browser::Queue& queue, std::vector<std::unique_ptr<Browser::State>>& children,
             std::chrono::milliseconds limit)
      : queue_(queue), owner_(JobOwner::current()), index_(queue.acquire(owner_, limit)) {
    state_ = children[static_cast<std::size_t>(index_)].get();
    // The queue gives a child to one job at a time, so this waits only for start(), stop() and the
    // probes.
    lock_ = std::unique_lock(state_->lock);
  }
  ~ChildLease() {
    // Unlocked before the child is handed back; otherwise the next job could be given it and then
    // wait for this mutex.
    lock_.unlock();
    queue_.release(index_, owner_);
  }
  ChildLease(const ChildLease&) = delete;
  ChildLease& operator=(const ChildLease&) = delete;
  Browser::State& state() { return *state_; }

 private:
  Browser::Queue& queue_;
  std::string owner_;
  int index_;
  Browser::State* state_ = nullptr;
  std::unique_lock<std::mutex> lock_;
};

}  // namespace

std::string Browser::figure_to_png(const Json& figure, const PngOptions& options) {
  // Input is checked before a child is leased, so a bad figure neither queues nor occupies a
  // renderer.
  if (!figure.is_object()) throw std::invalid_argument("a figure must be a JSON object");
  // Pictures up to 8000 pixels a side (a report figure is 2100 x 1050).
  if (options.width <= 0 || options.height <= 0 || !(options.scale > 0) || options.scale > 10 ||
      options.width * options.scale > 8000 || options.height * options.scale > 8000)
    throw std::invalid_argument("figure size out of range");
  if (std::error_code ec; !std::filesystem::is_regular_file(options_.vendor_dir / "plotly" / "plotly.min.js", ec))
    throw BrowserUnavailable("plotly.js is not available: " +
                             (options_.vendor_dir / "plotly" / "plotly.min.js").string() + " not found");
  Json clean = without_remote_images(figure);
  // Only data and layout go to the page. A missing one, or one of the wrong type, becomes an empty
  // array or object.
  Json fig{{"data", clean.contains("data") && clean["data"].is_array() ? clean["data"] : Json::array()},
           {"layout", clean.contains("layout") && clean["layout"].is_object() ? clean["layout"] : Json::object()}};
  json::DumpOptions dump;
  dump.ensure_ascii = false;
  dump.allow_nan = false;
  dump.html_safe = true;  // also writes U+2028/U+2029 as escapes
  std::string fig_text;
  try {
    fig_text = json::dumps(fig, dump);
  } catch (const json::DumpError&) {
    dump.allow_nan = true;
    fig_text = json::dumps(fig, dump);
    // NaN and Infinity are no JSON but are JavaScript: plotly.js reads them as gaps.
  }
  std::ostringstream expr;
  // Seventeen significant digits reproduce a double exactly, so the scale reaches the script
  // unrounded.
  expr.precision(17);
  // A locale of its own name, registered again for each figure: plotly.js's own "en" keeps its
  // full format.
  std::string locale;
  if (options.locale_format.is_object() && !options.locale_format.empty()) {
    json::DumpOptions plain;
    plain.ensure_ascii = false;
    plain.html_safe = true;
    locale = "Plotly.register({moduleType: 'locale', name: 'figure', dictionary: {}, format: " +
             json::dumps(options.locale_format, plain) + "});";
  }
  // The figure is pasted in as a JavaScript literal. Map shapes are requested under kOrigin and so
  // arrive through resource_for(). The script cuts the data URL after its first comma: of
  // "data:image/png;base64,AAAA" only "AAAA" comes back.
  expr << "(async () => { const fig = " << fig_text << ";" << locale
       << "const url = await Plotly.toImage({data: fig.data, layout: fig.layout, config: {topojsonURL: '"
       << kOrigin << "/topojson/', staticPlot: true" << (locale.empty() ? "" : ", locale: 'figure'")
       << "}}, {format: 'png', width: " << options.width
       << ", height: " << options.height << ", scale: " << options.scale << "});"
       << "return url.slice(url.indexOf(',') + 1); })()";
  // The limit bounds the wait for a child; run_job() then gives the job its full time again, so a
  // call may take longer than one `job_timeout`.
  ChildLease lease(*queue_, children_, options_.job_timeout);
  State& s = lease.state();
  return run_job(s, [&] {
    // Stays inside the job because a retry runs on a new child, whose session ids are empty, and
    // must open the page again.
    if (s.figure_session.empty()) std::tie(s.figure_target, s.figure_session) = s.open_page("/figure.html");
    Json value = s.evaluate(s.figure_session, expr.str());
    if (!value.is_string()) throw BrowserError("plotly.js gave no picture");
    return base64_decode(value.get_ref<const std::string&>());
  });
}

// The page is not reloaded between calls, so what one expression leaves in it is there for the
// next one on the same child.
Json Browser::evaluate_in_bare_page(std::string_view expression) {
  ChildLease lease(*queue_, children_, options_.job_timeout);
  State& s = lease.state();
  return run_job(s, [&] {
    if (s.bare_session.empty()) std::tie(s.bare_target, s.bare_session) = s.open_page("/bare.html");
    return s.evaluate(s.bare_session, std::string(expression));
  });
}

std::string Browser::html_to_pdf(std::string_view html, const PdfOptions& o) {
  // The negated comparison also refuses a NaN page size, which `<= 0` would let through. Sizes are
  // in points, so the upper limit of 14400 is 200 inches.
  if (!(o.page_width > 0) || !(o.page_height > 0) || o.page_width > 14400 || o.page_height > 14400 ||
      o.margin_top < 0 || o.margin_bottom < 0 || o.margin_left < 0 || o.margin_right < 0 ||
      o.margin_top + o.margin_bottom >= o.page_height || o.margin_left + o.margin_right >= o.page_width)
    throw std::invalid_argument("page size or margins out of range");
  ChildLease lease(*queue_, children_, options_.job_timeout);
  State& s = lease.state();
  return run_job(s, [&] {
    // Must be set before the navigation, which fetches it through resource_for(), and inside the
    // job, so that a retry has it too.
    s.document_html.assign(html);
    const std::string path = "/document.html?" + std::to_string(++s.documents);
    // The document page stays open between jobs; each document is a fresh navigation.
    if (s.document_session.empty()) {
      std::tie(s.document_target, s.document_session) = s.open_page(path);
    } else {
      s.navigate(s.document_session, path);
    }
    const std::string& session = s.document_session;
    // Fonts may still be loading after the load event; printing then could use fallback glyphs.
    s.evaluate(session, "document.fonts.ready.then(() => true)");
    const bool header_footer = !o.header_template.empty() || !o.footer_template.empty();
    Json params{{"paperWidth", inches(o.page_width)},
                {"paperHeight", inches(o.page_height)},
                {"marginTop", inches(o.margin_top)},
                {"marginBottom", inches(o.margin_bottom)},
                {"marginLeft", inches(o.margin_left)},
                {"marginRight", inches(o.margin_right)},
                {"printBackground", o.print_background},
                {"preferCSSPageSize", false},
                {"displayHeaderFooter", header_footer}};
    if (header_footer) {
      // When only one template is given, the other gets an empty element, because Chromium prints
      // its own default text for an empty one.
      params["headerTemplate"] = o.header_template.empty() ? "<span></span>" : o.header_template;
      params["footerTemplate"] = o.footer_template.empty() ? "<span></span>" : o.footer_template;
    }
    Json r = s.call("Page.printToPDF", params, session);
    // Dropped once printed, so an idle child does not hold on to a large document.
    s.document_html.clear();
    if (!r.contains("data") || !r["data"].is_string()) throw BrowserError("Chromium gave no PDF");
    return with_exact_page_size(base64_decode(r["data"].get_ref<const std::string&>()), o.page_width, o.page_height);
  });
}

void Browser::start() {
  for (auto& child : children_) {
    std::lock_guard lock(child->lock);
    State& s = *child;
    // launch() waits against this deadline. The children start one after another, and the first
    // failure is thrown with the rest not started.
    s.deadline = Clock::now() + std::max<std::chrono::milliseconds>(s.options.job_timeout, kLaunchAllowance);
    if (!s.alive()) s.launch();
  }
}

// Not final: a later job finds its child gone and launches a new one.
void Browser::stop() {
  for (auto& child : children_) {
    std::lock_guard lock(child->lock);
    child->kill_child();
  }
}

// Waits for a job running on the first child. The result is -1 when there is no process; one that
// ended unnoticed still shows its old pid until alive() or kill_child() runs.
pid_t Browser::child_pid() const {
  std::lock_guard lock(children_.front()->lock);
  return children_.front()->pid;
}

std::vector<pid_t> Browser::child_pids() const {
  std::vector<pid_t> out;
  for (const auto& child : children_) {
    std::lock_guard lock(child->lock);
    out.push_back(child->pid);
  }
  return out;
}

BrowserStats Browser::stats() const {
  BrowserStats sum;
  for (const auto& child : children_) {
    std::lock_guard lock(child->lock);
    sum.starts += child->stats.starts;
    // The longest among the children's latest starts, whereas the counters around it are sums.
    sum.last_start_seconds = std::max(sum.last_start_seconds, child->stats.last_start_seconds);
    sum.blocked_requests += child->stats.blocked_requests;
  }
  std::lock_guard lock(queue_->mutex);
  // Counted once for each leased child, so a job that run_job() repeats still counts as one.
  sum.jobs = queue_->jobs;
  sum.waited_jobs = queue_->waited_jobs;
  return sum;
}

namespace {

constexpr std::string_view kProfilePrefix = "vx-chromium-";

// /proc/<pid>/cmdline of every process, each argument on its own.
bool some_process_names(const std::string& argument) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    std::ifstream in(it->path() / "cmdline", std::ios::binary);
    std::string arg;
    // The arguments in cmdline are separated by NUL bytes. Whole arguments are compared, so a
    // folder whose name merely begins alike does not match.
    while (in && std::getline(in, arg, '\0'))
      if (arg == argument) return true;
  }
  return false;
}

// Signal 0 only tests for existence; EPERM means that the process exists but belongs to another
// user.
bool process_lives(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

// For process 4321 this gives "vx-chromium-4321-XXXXXX", the form that
// remove_profiles_of_ended_runs() takes apart again.
std::string profile_folder_pattern() { return std::string(kProfilePrefix) + std::to_string(::getpid()) + "-XXXXXX"; }

// Must run before this process launches a child, because folders bearing its own pid are taken for
// leftovers. The result lists only folders that were fully removed.
std::vector<std::filesystem::path> remove_profiles_of_ended_runs() {
  namespace fs = std::filesystem;
  std::vector<fs::path> removed;
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  if (ec) return removed;
  for (fs::directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code kind_ec;
    // A symbolic link is passed over even if it leads to a folder, as is anything without the
    // prefix.
    if (!name.starts_with(kProfilePrefix) || !it->is_directory(kind_ec) || it->is_symlink(kind_ec)) continue;
    const std::string rest = name.substr(kProfilePrefix.size());
    const std::size_t dash = rest.find('-');
    bool ended;
    // True when the text before the first dash is all digits: in "4321-aB3xYz" the first non-digit
    // is the dash at 4, so the owner is 4321.
    if (dash != std::string::npos && dash > 0 && rest.find_first_not_of("0123456789") == dash) {
      const pid_t owner = static_cast<pid_t>(std::stol(rest.substr(0, dash)));
      // Pids are reused, for instance when a container restarts, so a folder with this process's
      // own number comes from an earlier holder of it.
      ended = owner == ::getpid() || !process_lives(owner);
    } else {
      // Named without its owner (older runs): gone once no Chromium uses it and it is not one
      // being set up this moment.
      const auto age = fs::file_time_type::clock::now() - fs::last_write_time(it->path(), kind_ec);
      // A folder whose age cannot be read is kept.
      ended = !kind_ec && age > std::chrono::minutes(1) && !some_process_names("--user-data-dir=" + it->path().string());
    }
    if (!ended) continue;
    std::error_code rm_ec;
    fs::remove_all(it->path(), rm_ec);
    if (!rm_ec) removed.push_back(it->path());
  }
  return removed;
}

// The options count at the first call only; later calls get the same browser whatever they pass.
// Its destructor kills the children at normal process exit.
Browser& shared_browser(const BrowserOptions& options) {
  static Browser browser(options);
  return browser;
}

}  // namespace vx::browser
