// Reading the text forms of dates, times and numbers that the client libraries hand out
// (internal to the drivers of client.h).
#pragma once

#include "platform/frame/civil_time.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vx::sql::client::detail {

// Days since 1970-01-01 of a proleptic Gregorian date: the frame's own (inline, so nothing is linked).
using vx::frame::civil::days_from_civil;

// "YYYY-MM-DD" (four or more year digits). False for anything else, "0000-00-00" included.
bool parse_iso_date(std::string_view text, std::int64_t& days);
// "YYYY-MM-DD[ T]HH:MM[:SS[.f...]]" with an optional zone offset "+HH", "+HH:MM" or
// "+HH:MM:SS" (or "Z"), which is taken off so the value is in UTC. Fractions past
// microseconds are cut.
bool parse_iso_timestamp(std::string_view text, std::int64_t& micros);

// Whole text as a signed 64-bit integer / a double (inf, nan and exponents included).
bool parse_int64(std::string_view text, std::int64_t& out) noexcept;
bool parse_double(std::string_view text, double& out) noexcept;

// The message without its trailing line breaks and blanks.
std::string trim_message(std::string_view message);

}  // namespace vx::sql::client::detail
