// One member of a JSON text written from text made beforehand: a large constant part of an
// answer (a figure's template, say) is written once and kept, rather than copied into every
// answer's tree and written again.
#pragma once

#include "platform/json/json.h"

#include <string>
#include <string_view>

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

}  // namespace vx::json
