// Non-string dict keys stored in Json objects (see dict_keys.h).
#include "platform/templates/dict_keys.h"

#include "platform/json/json.h"
#include "platform/py/errors.h"
#include "platform/py/numbers.h"
#include "platform/templates/ops.h"

#include <charconv>

namespace vx::templates::detail {

namespace {

// Maps dict keys of any scalar type to the text keys of a Json object and back. encode_key puts
// this byte before the text of a number, bool or None, and decode_key reads the type back from
// that text. Searching and inserting compare decoded keys, so equal numbers meet in one entry
// although their stored texts differ. For output, with_text_keys rebuilds a value at every depth
// without the prefix.
constexpr char kPrivate = '\x01';

// A lone prefix byte counts as ordinary text, because encode_key writes at least one character
// after it.
bool is_private(const std::string& stored) { return stored.size() > 1 && stored[0] == kPrivate; }

}  // namespace

Json decode_key(const std::string& stored) {
  if (!is_private(stored)) return stored;
  std::string_view t(stored);
  t.remove_prefix(1);
  if (t == "None") return nullptr;
  if (t == "True") return true;
  if (t == "False") return false;
  std::int64_t i = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), i);
  // The whole text must be consumed: for "1.5" the integer parse stops at the dot with i = 1, and
  // the text goes on to parse_float.
  if (ec == std::errc() && end == t.data() + t.size()) return i;
  try {
    return vx::py::parse_float(t);
  } catch (const vx::py::Error&) {
    return stored;  // not a form this engine writes: an ordinary text
  }
}

std::string encode_key(const Json& key) {
  if (key.is_string()) return key.get<std::string>();
  if (key.is_structured()) throw vx::py::TypeError(std::string("unhashable type: '") + type_name(key) + "'");
  std::string out(1, kPrivate);
  if (key.is_null()) return out + "None";
  if (key.is_boolean()) return out + (key.get<bool>() ? "True" : "False");
  if (key.is_number_float()) return out + vx::py::float_str(key.get<double>());
  if (key.is_number_unsigned()) return out + std::to_string(key.get<std::uint64_t>());
  return out + std::to_string(key.get<std::int64_t>());
}

const Json* find_key(const Json& object, const Json& key) {
  if (key.is_string()) {
    auto it = object.find(key.get_ref<const std::string&>());
    return it == object.end() ? nullptr : &*it;
  }
  if (key.is_structured()) throw vx::py::TypeError(std::string("unhashable type: '") + type_name(key) + "'");
  // A scan is needed because equal keys can have different texts: 1 is stored with "1" and 1.0
  // with "1.0", so a direct search for the encoded key would miss the entry.
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (is_private(it.key()) && equal(decode_key(it.key()), key)) return &*it;
  }
  return nullptr;
}

std::string key_for_insert(const Json& object, const Json& key) {
  if (!key.is_string()) {
    // Reusing the stored text makes an assignment under 1.0 overwrite the entry of 1 and keep the
    // key as first written, instead of adding a second one.
    for (auto it = object.begin(); it != object.end(); ++it)
      if (is_private(it.key()) && equal(decode_key(it.key()), key)) return it.key();
  }
  return encode_key(key);
}

bool has_private_keys(const Json& j) {
  if (j.is_object()) {
    for (auto it = j.begin(); it != j.end(); ++it)
      if (is_private(it.key()) || has_private_keys(*it)) return true;
    return false;
  }
  if (j.is_array()) {
    for (const auto& e : j)
      if (has_private_keys(e)) return true;
  }
  return false;
}

Json with_text_keys(const Json& j) {
  if (j.is_array()) {
    Json out = Json::array();
    for (const auto& e : j) out.push_back(with_text_keys(e));
    return out;
  }
  if (!j.is_object()) return j;
  Json out = Json::object();
  for (auto it = j.begin(); it != j.end(); ++it) {
    std::string key = it.key();
    if (is_private(key)) {
      Json k = decode_key(key);
      // json.dumps: True -> "true", None -> "null", floats as their JSON text.
      key = k.is_string() ? k.get<std::string>() : vx::json::dumps(k);
    }
    // Keys that become the same text, such as 1 and "1", share one entry, and the one iterated
    // last gives the value.
    out[key] = with_text_keys(*it);
  }
  return out;
}

Value dict_pair(const Value& dict, Json::const_iterator entry) {
  ContainerBuilder pair = ContainerBuilder::list();
  pair.push(Value::owned(decode_key(entry.key())));
  pair.push(dict.element(*entry));
  return std::move(pair).finish();
}

}  // namespace vx::templates::detail
