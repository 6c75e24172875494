// Cryptographically strong random values and UUID4 texts.
#pragma once

#include <cstddef>
#include <string_view>
#include <string>

namespace vx::os {

// `n` random bytes from the operating system's cryptographic source. Throws on failure.
std::string random_bytes(std::size_t n);

// 2*n lower-case hexadecimal digits of `n` random bytes.
std::string random_hex(std::size_t n);

// `n` characters drawn uniformly from `alphabet`.
std::string random_text(std::size_t n, std::string_view alphabet);

// A random (version 4) UUID: "uuid4_hex" is 32 hex digits, "uuid4" the canonical 8-4-4-4-12 form.
std::string uuid4_hex();
std::string uuid4();

}  // namespace vx::os
