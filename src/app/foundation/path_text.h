// POSIX path texts formed the way the system's path functions form them (join, dirname,
// basename, normpath, abspath), so that printed and compared directory names are exact.
#pragma once

#include <string>
#include <string_view>

namespace vx::foundation {

// `b` appended to `a` with one "/"; an absolute `b` replaces `a`; an empty `b` leaves a
// trailing "/".
std::string join_path(std::string_view a, std::string_view b);

// Everything before the last "/", without trailing slashes unless only slashes remain.
std::string dirname(std::string_view p);

// Everything after the last "/".
std::string basename(std::string_view p);

// "." and ".." parts and doubled separators removed lexically; exactly two leading slashes
// are kept as two; an empty result is ".".
std::string normpath(std::string_view p);

// `p` made absolute against `working_dir`, then normalised.
std::string abspath(std::string_view p, std::string_view working_dir);

}  // namespace vx::foundation
