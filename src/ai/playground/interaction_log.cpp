/*
 * Builds the whole line in memory, then takes a process-wide lock and appends it to a file opened
 * and closed for that one line, so threads cannot mix their lines.
 */
#include "ai/playground/interaction_log.h"

#include "app/foundation/directories.h"
#include "platform/py/datetime.h"

#include <cstdio>
#include <filesystem>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace vx::playground {

void _log_pg_interaction(const std::string& event, const vx::json::Json& fields) {
  try {
    const py::DateTime t = py::utcnow();
    vx::json::Json line = vx::json::Json::object();
    char ts[32];
    std::snprintf(ts, sizeof ts, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.year, t.month, t.day, t.hour, t.minute, t.second);
    line["ts"] = ts;
    line["event"] = event;
    // A field named "ts" or "event" replaces the value set above; fields that are not an object
    // add nothing.
    if (fields.is_object())
      for (const auto& [key, value] : fields.items()) line[key] = value;
    json::DumpOptions o;
    o.item_separator = ", ";
    o.key_separator = ": ";
    o.ensure_ascii = false;
    const std::string text = json::dumps(line, o) + "\n";

    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    const std::filesystem::path dir = std::filesystem::path(foundation::directories().BASE_DIR) / "logs";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "playground_interactions.log").string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::size_t done = 0;
    // A write may take only part of the text: after 300 of 500 bytes the next one starts at byte
    // 300. Zero or an error ends the loop.
    while (done < text.size()) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  } catch (...) {
  }
}

}  // namespace vx::playground
