// Several files replaced as one, across crashes: every new file is written and synced beside its
// target, the old targets are kept under a second name, a small journal naming them all is
// written, then the new files are renamed over their targets in order and the journal removed.
// A start-up that finds a journal finishes the renames; when a new file it names is gone (and its
// target does not hold it), every target is put back as it was instead.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vx::foundation {

struct FileReplacement {
  std::string path;  // the target, inside the journal's folder or below it
  std::string bytes;
  std::optional<unsigned> mode;  // permission bits of the new file; 0644 when none
};

// The moments of a replacement a caller may watch: before a file's new content is written, and
// (once the journal stands) before it is renamed over its target.
enum class ReplaceStep { write, rename };
using ReplaceWatch = std::function<void(ReplaceStep, std::size_t file_index)>;

// Replaces every target with its bytes, or none: a failure before the renames removes what was
// written, a failed rename puts the targets already replaced back; then it throws
// (std::system_error for the system's failures). A throw from `watch` fails the replacement the
// same way (tests). The journal goes into `journal_dir` (created when missing).
void replace_files_as_one(const std::string& journal_dir, const std::vector<FileReplacement>& files,
                          const ReplaceWatch& watch = {});

// Start-up, before any writer runs: every journal of `journal_dir` is finished or undone and
// removed, with its kept and new files. One line per journal, for the log.
std::vector<std::string> finish_interrupted_replacements(const std::string& journal_dir);

// The temporary files that writers killed mid-write left directly in `dir` (regular files only):
// those of atomic writes and uploads (".<name>.tmp-<hex>"), of the file source caches
// ("<name>.tmp-<pid>-<n>") and the new and kept files of a replacement that never reached its
// journal (".<name>.staged-<hex>", ".<name>.before-<hex>"). Call it only where no writer runs
// yet, after finish_interrupted_replacements. The removed paths; failures are skipped.
std::vector<std::filesystem::path> remove_write_leftovers(const std::filesystem::path& dir);

}  // namespace vx::foundation
