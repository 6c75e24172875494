// Several files replaced as one, across crashes.
#include "app/foundation/write_journal.h"

#include "platform/json/json.h"
#include "platform/os/effect_gate.h"
#include "platform/os/files.h"
#include "platform/os/random.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <string_view>
#include <system_error>

namespace vx::foundation {
namespace fs = std::filesystem;
using json::Json;

namespace {

// Replaces a group of files in stages: stage and keep, journal, rename, clean up. The staged and
// kept names of a target share one random hex and lie in the target's own folder, where a rename
// or hard link needs no second file system. replace_files_as_one writes the journal that
// finish_interrupted_replacements reads back, and the content hash in it tells whether a target
// already holds its new bytes. remove_write_leftovers goes by file names without reading journals,
// so it has to run after them: a pending journal may still need its staged files.
constexpr std::string_view kJournalPrefix = ".write-journal-";
constexpr std::string_view kJournalSuffix = ".json";
constexpr std::string_view kStaged = ".staged-";
constexpr std::string_view kBefore = ".before-";

// Reads errno, so it has to be called before anything else can change it.
[[noreturn]] void fail(const std::string& what, const fs::path& p) {
  throw std::system_error(errno, std::generic_category(), what + " " + p.string());
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("cannot hash a file's content");
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: the byte 0xAF gives index 10, then 15, so "af".
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 15]);
  }
  return out;
}

// The hash of the file's content; none when it cannot be read (missing included).
std::optional<std::string> content_hash(const fs::path& p) {
  try {
    return sha256_hex(os::read_file(p));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool entry_exists(const fs::path& p) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link also counts as an entry.
  return fs::exists(fs::symlink_status(p, ec));
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// Syncing a file does not cover its name in the folder; this does, as a best effort whose failures
// are ignored.
void sync_dir(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// A new file holding `data`, synced; removed again when any step fails.
void write_synced(const fs::path& path, std::string_view data, unsigned mode) {
  // O_EXCL refuses a name that is already there, links included. The umask may cut the mode given
  // here, so fchmod sets it again below.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) fail("cannot create", path);
  auto abandon = [&](const char* what) {
    // close and unlink may overwrite errno, which fail() reads for the exception.
    const int e = errno;
    ::close(fd);
    ::unlink(path.c_str());
    errno = e;
    fail(what, path);
  };
  ::fchmod(fd, mode);
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      // Interrupted before any byte was written, so the same range is tried again; a short write
      // just moves `p` forward.
      if (errno == EINTR) continue;
      abandon("cannot write");
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) abandon("cannot sync");
  if (::close(fd) != 0) {
    const int e = errno;
    ::unlink(path.c_str());
    errno = e;
    fail("cannot close", path);
  }
}

// Purely textual after making the path absolute: "a/../b" is folded, links are not resolved.
fs::path normal(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  return (ec ? p : abs).lexically_normal();
}

// "/d/a.json" with kStaged becomes "/d/.a.json.staged-<hex>"; is_replacement_leftover depends on
// this shape, leading dot included.
fs::path beside(const fs::path& target, std::string_view kind, const std::string& hex) {
  return target.parent_path() / ("." + target.filename().string() + std::string(kind) + hex);
}

struct Entry {
  fs::path target, staged;
  std::optional<fs::path> before;  // none: the target did not exist
  std::string hash;                // of the new content
};

std::string relative_text(const fs::path& dir, const fs::path& p) {
  const fs::path rel = p.lexically_relative(dir);
  // For the folder "/d", "/e/x" becomes "../e/x" and is refused. replace_files_as_one also calls
  // this just for the throw, before it creates anything for that target.
  if (rel.empty() || *rel.begin() == "..") throw std::logic_error(p.string() + " is not inside " + dir.string());
  return rel.string();
}

std::string journal_text(const fs::path& dir, const std::vector<Entry>& entries) {
  Json files = Json::array();
  for (const Entry& e : entries)
    files.push_back(Json{{"target", relative_text(dir, e.target)},
                         {"staged", relative_text(dir, e.staged)},
                         {"before", e.before ? Json(relative_text(dir, *e.before)) : Json(nullptr)},
                         {"sha256", e.hash}});
  return json::dumps(Json{{"files", files}});
}

std::vector<Entry> journal_entries(const fs::path& dir, const fs::path& journal) {
  const Json doc = json::loads(os::read_file(journal));
  std::vector<Entry> out;
  for (const Json& f : doc.at("files")) {
    Entry e;
    e.target = dir / f.at("target").get<std::string>();
    e.staged = dir / f.at("staged").get<std::string>();
    // A null leaves `before` empty, which tells the undo to delete the target, not to restore it.
    if (f.at("before").is_string()) e.before = dir / f.at("before").get<std::string>();
    e.hash = f.at("sha256").get<std::string>();
    out.push_back(std::move(e));
  }
  return out;
}

// Staged and kept files share the target's folder, so syncing the parents covers all three names;
// the set syncs a shared folder once.
void sync_dirs_of(const std::vector<Entry>& entries) {
  std::set<fs::path> dirs;
  for (const Entry& e : entries) dirs.insert(e.target.parent_path());
  for (const fs::path& d : dirs) sync_dir(d);
}

void remove_kept_and_new(const std::vector<Entry>& entries) {
  for (const Entry& e : entries) {
    remove_quietly(e.staged);
    if (e.before) remove_quietly(*e.before);
  }
}

bool hex_run(std::string_view text) {
  return text.size() == 16 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// ".<name>.staged-<hex>" and ".<name>.before-<hex>".
bool is_replacement_leftover(const std::string& name) {
  if (name.size() < 2 || name[0] != '.') return false;
  for (std::string_view kind : {kStaged, kBefore}) {
    // The last match counts, since the file's own name may contain the marker. Position 2 is the
    // least that leaves a character after the leading dot, as in ".a.staged-<hex>".
    const std::size_t at = name.rfind(kind);
    if (at != std::string::npos && at >= 2 && hex_run(std::string_view(name).substr(at + kind.size()))) return true;
  }
  return false;
}

// "<name>.tmp-<pid>-<n>".
bool is_cache_build_leftover(const std::string& name) {
  // "x.tmp-12-3" leaves "12-3", split into "12" and "3". A further dash would fall into the second
  // part and fail the digit test.
  const std::size_t at = name.rfind(".tmp-");
  if (at == std::string::npos || at == 0) return false;
  const std::string_view rest = std::string_view(name).substr(at + 5);
  const std::size_t dash = rest.find('-');
  return dash != std::string_view::npos && digits(rest.substr(0, dash)) && digits(rest.substr(dash + 1));
}

}  // namespace

void replace_files_as_one(const std::string& journal_dir, const std::vector<FileReplacement>& files,
                          const ReplaceWatch& watch) {
  os::begin_lasting_effect();
  const fs::path dir = normal(journal_dir);
  fs::create_directories(dir);
  std::vector<Entry> entries;
  // 1. The new files beside their targets, and a second name for each old target (a hard link:
  //    the old content stays whatever happens to the target's name).
  try {
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (watch) watch(ReplaceStep::write, i);
      Entry e;
      e.target = normal(files[i].path);
      const std::string hex = os::random_hex(8);
      e.staged = beside(e.target, kStaged, hex);
      e.hash = sha256_hex(files[i].bytes);
      (void)relative_text(dir, e.target);
      if (entry_exists(e.target)) {
        std::error_code ec;
        // A link is refused as well: the rename would replace the link itself, not the file it
        // points to.
        if (!fs::is_regular_file(fs::symlink_status(e.target, ec)))
          throw std::runtime_error(e.target.string() + " is not a regular file");
        const fs::path before = beside(e.target, kBefore, hex);
        if (::link(e.target.c_str(), before.c_str()) != 0) fail("cannot keep", e.target);
        e.before = before;
      }
      // Listed before its staged file is written, so that the handler below also removes the kept
      // link when that write fails.
      entries.push_back(e);
      write_synced(e.staged, files[i].bytes, files[i].mode.value_or(0644));
    }
    // The staged and kept names should be on disk before a journal refers to them.
    sync_dirs_of(entries);
  } catch (...) {
    remove_kept_and_new(entries);
    throw;
  }
  // 2. The journal: from here on a start-up finishes the write.
  const fs::path journal = dir / (std::string(kJournalPrefix) + os::random_hex(8) + std::string(kJournalSuffix));
  try {
    os::atomic_write_file(journal, journal_text(dir, entries), 0600);
  } catch (...) {
    // A journal left behind with its staged files would make the next start-up carry out a write
    // already reported as failed.
    remove_quietly(journal);
    remove_kept_and_new(entries);
    throw;
  }
  // 3. The renames, in order. A failed one puts back the targets already replaced.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::exception_ptr failure;
    try {
      if (watch) watch(ReplaceStep::rename, i);
      if (::rename(entries[i].staged.c_str(), entries[i].target.c_str()) == 0) continue;
      // Throws into the handler just below, so a failed rename and a throw from `watch` take the
      // same way back.
      fail("cannot replace", entries[i].target);
    } catch (...) {
      failure = std::current_exception();
    }
    bool restored = true;
    // Only targets before `i` were replaced: a failure at 2 restores 1, then 0. The test comes
    // before the decrement, so the unsigned index stops at 0.
    for (std::size_t j = i; j-- > 0;) {
      const Entry& e = entries[j];
      const int rc = e.before ? ::rename(e.before->c_str(), e.target.c_str()) : ::unlink(e.target.c_str());
      // The loop goes on, so one failure does not keep the other targets from being put back.
      if (rc != 0) restored = false;
    }
    if (restored) {
      sync_dirs_of(entries);
      remove_quietly(journal);
      remove_kept_and_new(entries);
    }
    // Else the journal stays: the next start-up settles the files one way or the other.
    std::rethrow_exception(failure);
  }
  // 4. Done: the journal goes first, then the old contents.
  sync_dirs_of(entries);
  // The target folders were synced first, so the renames are on disk before the record that could
  // repeat them goes.
  remove_quietly(journal);
  sync_dir(dir);
  for (const Entry& e : entries)
    if (e.before) remove_quietly(*e.before);
}

std::vector<std::string> finish_interrupted_replacements(const std::string& journal_dir) {
  std::vector<std::string> lines;
  const fs::path dir = normal(journal_dir);
  std::vector<fs::path> journals;
  std::error_code ec;
  // A missing folder sets `ec`, which ends the loop at once: no journals, no lines.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(kJournalPrefix) && name.ends_with(kJournalSuffix)) journals.push_back(it->path());
  }
  std::sort(journals.begin(), journals.end());
  for (const fs::path& journal : journals) {
    std::vector<Entry> entries;
    try {
      entries = journal_entries(dir, journal);
    } catch (const std::exception& e) {
      // Written whole by a rename, so this is damage from outside: nothing can be settled.
      lines.push_back("[Startup] Write journal " + journal.string() + " cannot be read and was left as it is: " + e.what());
      continue;
    }
    std::string names;
    for (const Entry& e : entries) names += (names.empty() ? "" : ", ") + relative_text(dir, e.target);
    std::vector<std::string> missing;
    std::vector<bool> written(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // An unreadable or missing target has no hash and so never equals the recorded one.
      written[i] = content_hash(entries[i].target) == entries[i].hash;
      // A staged file is needed only while its target lacks the new bytes. After a crash between
      // two renames, `written` is {true, false}: the first staged file is gone without being
      // missed, and if the second still matches its hash, only that one is renamed. A staged file
      // with altered content counts as missing.
      if (!written[i] && content_hash(entries[i].staged) != entries[i].hash) missing.push_back(relative_text(dir, entries[i].staged));
    }
    bool settled = true;
    if (missing.empty()) {
      for (std::size_t i = 0; i < entries.size(); ++i)
        if (!written[i] && ::rename(entries[i].staged.c_str(), entries[i].target.c_str()) != 0) settled = false;
      lines.push_back("[Startup] Finished the interrupted write of " + std::to_string(entries.size()) + " files: " + names);
    } else {
      for (std::size_t i = entries.size(); i-- > 0;) {
        const Entry& e = entries[i];
        // A target not yet replaced is still the same file as its kept link; rename then does
        // nothing and reports success, and the kept name is removed further down.
        if (e.before && entry_exists(*e.before)) {
          if (::rename(e.before->c_str(), e.target.c_str()) != 0) settled = false;
        } else if (!e.before && written[i]) {
          // Deleted only while it holds the new bytes; other content at a target that did not
          // exist before is left alone.
          if (::unlink(e.target.c_str()) != 0) settled = false;
        } else if (e.before && written[i]) {
          settled = false;  // the old content is gone
        }
      }
      std::string gone;
      for (const std::string& m : missing) gone += (gone.empty() ? "" : ", ") + m;
      lines.push_back("[Startup] Undid the interrupted write of " + std::to_string(entries.size()) + " files (" + gone +
                      " missing): " + names);
    }
    sync_dirs_of(entries);
    // The staged and kept files are not cleaned up here either, since the journal still names
    // them.
    if (!settled) {
      lines.push_back("[Startup] Write journal " + journal.string() + " could not be settled and was left as it is");
      continue;
    }
    remove_quietly(journal);
    sync_dir(dir);
    remove_kept_and_new(entries);
  }
  return lines;
}

std::vector<fs::path> remove_write_leftovers(const fs::path& dir) {
  std::vector<fs::path> removed = os::remove_atomic_write_leftovers(dir);
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!is_replacement_leftover(name) && !is_cache_build_leftover(name)) continue;
    std::error_code kind_ec;
    // is_regular_file follows links, so a link to a regular file has to be ruled out separately.
    if (!it->is_regular_file(kind_ec) || it->is_symlink(kind_ec)) continue;
    std::error_code rm_ec;
    if (fs::remove(it->path(), rm_ec)) removed.push_back(it->path());
  }
  return removed;
}

}  // namespace vx::foundation
