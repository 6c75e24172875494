// Internal: dict keys that are not strings. A dict written in a template may have int, float,
// bool or None keys ({1: 'a'}[1]); a Json object has text keys only, so such a key is stored
// as "\x01" followed by its repr ("\x011", "\x01None"). Lookups, iteration and printing read it
// back as the key it was; C++ functions and tojson get the text json.dumps would write ("1",
// "null"). Python's rule that equal numbers are one key (1, 1.0, True) holds.
#pragma once

#include "platform/templates/value.h"

#include <optional>
#include <string>
#include <string_view>

namespace vx::templates::detail {

// The key a stored key text stands for: a string for plain texts.
Json decode_key(const std::string& stored);
// The stored text of a key: the string itself, or the private form for a number, bool or None.
// Throws TypeError for lists and dicts (unhashable).
std::string encode_key(const Json& key);
// The element of `object` under `key` (any type, Python equality), or nullptr.
const Json* find_key(const Json& object, const Json& key);
// The stored text of the existing key equal to `key`, or its own stored text.
std::string key_for_insert(const Json& object, const Json& key);
// Whether any object inside `j` (at any depth) has a private key.
bool has_private_keys(const Json& j);
// A copy with private keys written as json.dumps writes dict keys.
Json with_text_keys(const Json& j);
// The pair [key, value] of one entry of `dict` (a dict value), the value with its mark.
Value dict_pair(const Value& dict, Json::const_iterator entry);
inline Json plain(Json j) { return has_private_keys(j) ? with_text_keys(j) : std::move(j); }

}  // namespace vx::templates::detail
