// Whole-file reads and crash-safe whole-file writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::os {

// Reads a whole file as bytes. Throws std::system_error (with the system's reason) on failure.
std::string read_file(const std::filesystem::path& path);

// Replaces `path` with `data` atomically: a temporary file with a random suffix in the same folder,
// written, flushed and fsync'ed, then renamed over the target; the folder is synced afterwards.
// A reader sees the old or the new content, never a half-written file. `mode` sets the permission
// bits of the new file (0600 for secrets). Throws std::system_error on failure and leaves the
// target untouched; os::EffectRefused when the thread's effect gate is closed (effect_gate.h).
void atomic_write_file(const std::filesystem::path& path, std::string_view data,
                       std::optional<unsigned> mode = std::nullopt);

// Removes the temporary files atomic_write_file leaves in `dir` when its process dies mid-write
// (".<name>.tmp-<16 hex digits>", or 8 as older runs named them; regular files only; nothing
// below `dir`). Call it only where no
// writer of this process runs yet. The removed paths; failures are skipped.
std::vector<std::filesystem::path> remove_atomic_write_leftovers(const std::filesystem::path& dir);

// Text of an environment variable; nullopt when unset.
std::optional<std::string> getenv(const char* name);

// A size setting in whole MiB, as bytes: the variable's value when it is a whole number from 1
// to 1,048,576, else `default_mib` (unset, 0, negative or unreadable).
std::uint64_t env_megabytes(const char* name, std::uint64_t default_mib);

// Path of the running executable.
std::filesystem::path executable_path();

}  // namespace vx::os
