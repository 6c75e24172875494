// One member of a JSON text written from text made beforehand: a large constant part of an
// answer (a figure's template, say) is written once and kept, rather than copied into every
// answer's tree and written again.
#pragma once

#include "platform/json/json.h"

#include <string>
#include <string_view>
#include <vector>

namespace vx::json {

// When the writer meets the object `into` (by address, anywhere in the value written), it writes
// the member `key` with `text` (JSON written with the same options, on one line) among that
// object's members: in its sorted place under sort_keys, else after them. `into` must not hold
// `key` itself.
struct Splice {
  const Json* into = nullptr;
  std::string key;
  std::string_view text;
};

// dumps(value, options) with the member of `splice` added.
std::string dumps(const Json& value, const DumpOptions& options, const Splice& splice);

// Two arrays inside the value written whose texts are the same (one made as a copy of the
// other, as a trace's hover data of its x values): the writer writes whichever it meets first
// and copies those bytes for the other, when both stand at the same depth. Callers check the
// pair with same_text first. Where the copy was never made, `second` is an empty array standing
// in for it (`second_stands_in`): it is written with the text of `first`.
struct SameText {
  const Json* first = nullptr;
  const Json* second = nullptr;
  bool second_stands_in = false;
};

// Whether `a` and `b` are written alike under any options: the same kinds all the way down
// (an integer is not the float of the same value), floats of the same bits (0.0 is not -0.0),
// the same texts and keys in the same order.
bool same_text(const Json& a, const Json& b);

// dumps(value, options, splice) with the arrays of each pair in `same` written once, into a
// buffer made `expected_size` bytes at first (a large text is then not copied as it grows).
std::string dumps(const Json& value, const DumpOptions& options, const Splice& splice,
                  const std::vector<SameText>& same, std::size_t expected_size = 0);

}  // namespace vx::json
