// Preview sessions of the data studio: a whole frame kept in DataSet/temp/<id>.pkl under a
// server-issued UUID, written once and read by every later step preview of the page.
#pragma once

#include "platform/frame/frame.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vx::datastudio {

// BASE_DIR/DataSet/temp, created with its parents when absent.
std::filesystem::path temp_dir();

// True for the canonical form the loads issue: 36 characters, lower-case hexadecimal digits in
// groups of 8-4-4-4-12 joined by hyphens.
bool is_session_id(std::string_view id);

// The file of a session id inside `dir`; nullopt for an id not of the issued form, or for one
// whose resolved path would leave `dir`.
std::optional<std::filesystem::path> session_path(const std::filesystem::path& dir, std::string_view id);

// Writes the frame losslessly (names, order, types, every value with missing values and
// non-finite numbers, the row labels) to `path`: first to a neighbour file, then renamed, so a
// reader never sees a partial file. Throws std::runtime_error on a write failure.
void write_session_frame(const std::filesystem::path& path, const frame::Frame& df);

// The frame written by write_session_frame. Throws std::runtime_error for a file that is not
// one (wrong header, truncated, inconsistent sizes).
frame::Frame read_session_frame(const std::filesystem::path& path);

// A new session: a fresh UUID, the frame written to its file in temp_dir(). The id.
std::string open_session(const frame::Frame& df);

}  // namespace vx::datastudio
